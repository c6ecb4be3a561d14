#include "core/http/http_client.h"
#include "core/widget/refresh.h"

#include "core/text/error.h"

#include "fake_tls.h"
#include "loopback_server.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace tov {
namespace {

// One scripted answer of the fake client.
struct Answer {
    int code = 200; // outside 200-299 the GET fails with an HttpStatusError
    std::string location{};
    std::string body{};
    std::string version = "HTTP/1.1";
    std::string transportFailure{}; // thrown as a plain tov::Error when not empty
    bool foreignError = false;
};

Answer Status(const std::string& version, int code) {
    return Answer{.code = code, .location = "http://img.test/next", .version = version};
}

Answer Found(const std::string& version) {
    return Status(version, 302);
}

Answer TransportFailure(const std::string& message) {
    Answer answer = Found("HTTP/1.0");
    answer.transportFailure = message;
    return answer;
}

class FakeHttp final : public HttpGetter {
public:
    void Get(const std::string& url, MemoryStream& stream) override {
        requests.push_back(url);
        referers.push_back(referer_);
        emptiedBeforeGet.push_back(stream.Size() == 0);
        capacityBeforeGet.push_back(stream.Capacity());
        // Past the script the last answer repeats.
        const Answer answer = answers.size() > 1 ? Pop() : answers.front();
        if (answer.foreignError) {
            throw std::runtime_error("not ours");
        }
        code_ = answer.code;
        location_ = answer.location;
        stream.Write(answer.body.data(), answer.body.size());
        if (!answer.transportFailure.empty()) {
            throw Error(answer.transportFailure);
        }
        if (answer.code < 200 || answer.code > 299) {
            throw HttpStatusError(answer.version + " " + std::to_string(answer.code),
                                  HttpStatus{answer.version, answer.code});
        }
    }
    const std::string& Location() const override { return location_; }
    std::string& Referer() override { return referer_; }
    int ResponseCode() const override { return code_; }
    bool HttpsEnabled() const override { return https; }

    bool https = false;
    std::deque<Answer> answers{Answer{}};
    std::vector<std::string> requests;
    std::vector<std::string> referers;
    std::vector<bool> emptiedBeforeGet;
    std::vector<std::size_t> capacityBeforeGet;

private:
    Answer Pop() {
        Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::string location_ = "http://left.over/"; // never asked for: a refresh starts at ImageUrl
    std::string referer_ = "left over";
    int code_ = 200;
};

const RefreshSource kSource{"http://img.test/a.jpg", "http://page.test/", "C:\\Tov", "42"};

class RefreshTest : public ::testing::Test {
protected:
    RefreshTest() {
        actions.WriteFile = [this](const std::string& path, const char* data, std::size_t size) {
            log.push_back("write " + path + " " + std::string(data == nullptr ? "" : data, size));
            writtenFromBuffer = data == buffer.Data();
            Fail("write");
        };
        actions.Convert = [this](const std::string& converted, const std::string& download) {
            log.push_back("convert " + converted + " " + download);
            Fail("convert");
        };
        actions.LoadPicture = [this](const std::string& path) {
            log.push_back("load " + path);
            Fail("load");
        };
        actions.DeleteFile = [this](const std::string& path) {
            log.push_back("delete " + path);
            Fail("delete " + path);
        };
        actions.SizeToPicture = [this] { log.push_back("size"); };
    }

    void Fail(const std::string& step) {
        if (step == failingStep) {
            if (foreign) {
                throw std::logic_error("not ours");
            }
            throw Error(step + " failed");
        }
    }

    void Run() { RunRefresh(http, buffer, kSource, actions); }

    static std::vector<std::string> Tail(const std::vector<std::string>& head) {
        std::vector<std::string> all = head;
        for (const char* entry :
             {"delete C:\\Tov\\42_.bmp", "convert C:\\Tov\\42_.bmp C:\\Tov\\42.bmp",
              "load C:\\Tov\\42_.bmp", "delete C:\\Tov\\42_.bmp", "delete C:\\Tov\\42.bmp",
              "size"}) {
            all.push_back(entry);
        }
        return all;
    }

    FakeHttp http;
    MemoryStream buffer;
    RefreshActions actions;
    std::vector<std::string> log;
    std::string failingStep;
    bool foreign = false;
    bool writtenFromBuffer = false;
};

TEST_F(RefreshTest, SuccessWritesConvertsLoadsDeletesAndSizes) {
    http.answers = {Answer{.body = "picture bytes"}};
    buffer.Write("old body", 8);
    Run();
    EXPECT_EQ(http.requests, std::vector<std::string>{kSource.ImageUrl});
    EXPECT_EQ(http.referers, std::vector<std::string>{kSource.PageUrl});
    EXPECT_EQ(http.emptiedBeforeGet, std::vector<bool>{true});
    EXPECT_EQ(log, Tail({"write C:\\Tov\\42.bmp picture bytes"}));
    EXPECT_TRUE(writtenFromBuffer) << "the body goes to the file without a second copy";
}

// The buffer's memory stays for the next refresh up to the bound and is given back beyond it.
struct KeptBufferCase {
    const char* name;
    std::size_t bodySize;
    bool kept;
};

class RefreshBuffer : public RefreshTest, public ::testing::WithParamInterface<KeptBufferCase> {};

TEST_P(RefreshBuffer, KeepsItsMemoryOnlyUpToTheBound) {
    http.answers = {Answer{.body = std::string(GetParam().bodySize, 'x')}};
    Run();
    EXPECT_EQ(buffer.Size(), 0u) << "no body is held between refreshes";
    EXPECT_EQ(buffer.Capacity() >= GetParam().bodySize, GetParam().kept);
    EXPECT_LE(buffer.Capacity(), kKeptDownloadCapacity);
    const char* memory = buffer.Data();

    Run(); // the same body again
    EXPECT_EQ(http.emptiedBeforeGet, std::vector<bool>(2, true));
    if (GetParam().kept) {
        EXPECT_GE(http.capacityBeforeGet[1], GetParam().bodySize);
        EXPECT_EQ(buffer.Data(), memory) << "the second refresh wrote into the same memory";
    } else {
        EXPECT_EQ(http.capacityBeforeGet[1], 0u);
    }
    EXPECT_EQ(log.front(), "write C:\\Tov\\42.bmp " + std::string(GetParam().bodySize, 'x'));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RefreshBuffer,
    ::testing::Values(KeptBufferCase{"Small", 300 * 1024, true},
                      KeptBufferCase{"AtTheBound", kKeptDownloadCapacity, true},
                      KeptBufferCase{"PastTheBound", kKeptDownloadCapacity + 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RefreshTest, Http10FoundIsFollowedWithTheSameReferer) {
    http.answers = {Answer{.code = 302,
                           .location = "http://img.test/b.jpg",
                           .body = "moved",
                           .version = "HTTP/1.0"},
                    Answer{.code = 302, .location = "http://cdn.test/c.jpg", .version = "HTTP/1.0"},
                    Answer{.body = "image"}};
    Run();
    EXPECT_EQ(http.requests, (std::vector<std::string>{kSource.ImageUrl, "http://img.test/b.jpg",
                                                       "http://cdn.test/c.jpg"}));
    EXPECT_EQ(http.referers, std::vector<std::string>(3, kSource.PageUrl));
    EXPECT_EQ(http.emptiedBeforeGet, std::vector<bool>(3, true));
    EXPECT_EQ(log, Tail({"write C:\\Tov\\42.bmp image"}));
}

TEST_F(RefreshTest, ChainIsCutAfterElevenAttempts) {
    http.answers = {Found("HTTP/1.0")};
    Run();
    EXPECT_EQ(http.requests.size(), 11u);
    EXPECT_EQ(log, Tail({})) << "status 302: nothing written, the rest still runs";
}

struct StopCase {
    const char* name;
    Answer answer; // every answer
    std::size_t attempts;
    std::size_t attemptsWithHttps;
};

class RefreshStops : public RefreshTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RefreshStops, FollowsTheRedirectsTheSwitchAllows) {
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "https on" : "https off");
        http.requests.clear();
        http.https = https;
        http.answers = {GetParam().answer};
        log.clear();
        Run();
        EXPECT_EQ(http.requests.size(), https ? GetParam().attemptsWithHttps : GetParam().attempts);
        EXPECT_EQ(log, Tail({}));
    }
}

// A redirect that is followed repeats here until the eleventh attempt ends the chain.
INSTANTIATE_TEST_SUITE_P(
    Refresh, RefreshStops,
    ::testing::Values(StopCase{"Http10Found", Found("HTTP/1.0"), 11, 11},
                      StopCase{"Http11Found", Found("HTTP/1.1"), 1, 11},
                      StopCase{"Http10Moved", Status("HTTP/1.0", 301), 1, 11},
                      StopCase{"Http11Moved", Status("HTTP/1.1", 301), 1, 11},
                      StopCase{"Http10SeeOther", Status("HTTP/1.0", 303), 1, 11},
                      StopCase{"Http10Temporary", Status("HTTP/1.0", 307), 1, 11},
                      StopCase{"Http11Permanent", Status("HTTP/1.1", 308), 1, 11},
                      StopCase{"Http2Moved", Status("HTTP/2.0", 301), 1, 11},
                      StopCase{"MultipleChoices", Status("HTTP/1.1", 300), 1, 1},
                      StopCase{"NotModified", Status("HTTP/1.1", 304), 1, 1},
                      StopCase{"UseProxy", Status("HTTP/1.1", 305), 1, 1},
                      StopCase{"Unused306", Status("HTTP/1.0", 306), 1, 1},
                      StopCase{"NotFoundWithLocation", Status("HTTP/1.0", 404), 1, 1},
                      StopCase{"VersionOtherwiseSpelt", Found("HTTP/1.00"), 1, 11},
                      StopCase{"ExtraBlankBeforeTheCode", Found("HTTP/1.0 "), 1, 11},
                      StopCase{"TimeOut", TransportFailure("Read timed out"), 1, 1},
                      StopCase{"MessageNotStatusDecides", TransportFailure("HTTP/1.0 302 Found"), 1,
                               1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RefreshTest, WithHttpsAChainToHttpsEndsOnThePicture) {
    http.https = true;
    http.answers = {
        Answer{.code = 301, .location = "https://img.test/a.jpg"},
        Answer{.code = 308, .location = "https://cdn.test/a.jpg", .version = "HTTP/1.1"},
        Answer{.code = 302, .location = "http://old.test/a.jpg", .version = "HTTP/1.1"},
        Answer{.code = 307, .location = "https://cdn.test/b.jpg"},
        Answer{.code = 303, .location = "https://cdn.test/c.jpg"},
        Answer{.body = "image"}};
    Run();
    EXPECT_EQ(http.requests,
              (std::vector<std::string>{kSource.ImageUrl, "https://img.test/a.jpg",
                                        "https://cdn.test/a.jpg", "http://old.test/a.jpg",
                                        "https://cdn.test/b.jpg", "https://cdn.test/c.jpg"}));
    EXPECT_EQ(http.referers, std::vector<std::string>(6, kSource.PageUrl));
    EXPECT_EQ(log, Tail({"write C:\\Tov\\42.bmp image"}));
}

TEST_F(RefreshTest, WithHttpsTheEleventhAttemptIsStillTheLast) {
    http.https = true;
    std::deque<Answer> chain(10, Status("HTTP/1.1", 301));
    chain.push_back(Answer{.body = "image"}); // the 11th answer, reached
    http.answers = chain;
    Run();
    EXPECT_EQ(http.requests.size(), 11u);
    EXPECT_EQ(log, Tail({"write C:\\Tov\\42.bmp image"}));

    http.requests.clear();
    log.clear();
    chain.front() = Status("HTTP/1.1", 308); // one redirect more: the picture is never asked for
    chain.push_front(Status("HTTP/1.1", 308));
    http.answers = chain;
    Run();
    EXPECT_EQ(http.requests.size(), 11u);
    EXPECT_EQ(log, Tail({}));
}

struct GateCase {
    const char* name;
    int code;
    const char* failure;
    bool written;
};

class RefreshGate : public RefreshTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(RefreshGate, WritesOnlyAfterStatus200) {
    http.answers = {
        Answer{.code = GetParam().code, .body = "body", .transportFailure = GetParam().failure}};
    Run();
    EXPECT_EQ(log, Tail(GetParam().written ? std::vector<std::string>{"write C:\\Tov\\42.bmp body"}
                                           : std::vector<std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(
    Refresh, RefreshGate,
    ::testing::Values(GateCase{"Ok", 200, "", true}, GateCase{"OtherSuccess", 203, "", false},
                      GateCase{"PartialContent", 206, "", false},
                      GateCase{"NotFound", 404, "", false},
                      GateCase{"TransportFailure", 0, "Connection refused", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct StepFailureCase {
    const char* name;
    const char* step;
    std::vector<std::string> log;
};

class RefreshStepFailure : public RefreshTest,
                           public ::testing::WithParamInterface<StepFailureCase> {};

TEST_P(RefreshStepFailure, IsCaughtAndTheRestRuns) {
    failingStep = GetParam().step;
    Run();
    EXPECT_EQ(log, GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(
    Refresh, RefreshStepFailure,
    ::testing::Values(
        StepFailureCase{"Write",
                        "write",
                        {"write C:\\Tov\\42.bmp ", "delete C:\\Tov\\42_.bmp",
                         "convert C:\\Tov\\42_.bmp C:\\Tov\\42.bmp", "load C:\\Tov\\42_.bmp",
                         "delete C:\\Tov\\42_.bmp", "delete C:\\Tov\\42.bmp", "size"}},
        // A converted file of an earlier run that will not go (read-only, held open) would be
        // loaded as new: neither conversion nor load runs.
        StepFailureCase{"ConvertedFileStays",
                        "delete C:\\Tov\\42_.bmp",
                        {"write C:\\Tov\\42.bmp ", "delete C:\\Tov\\42_.bmp",
                         "delete C:\\Tov\\42_.bmp", "delete C:\\Tov\\42.bmp", "size"}},
        // A failure the library reports skips the load, whatever lies at ConvertedFile.
        StepFailureCase{"Convert",
                        "convert",
                        {"write C:\\Tov\\42.bmp ", "delete C:\\Tov\\42_.bmp",
                         "convert C:\\Tov\\42_.bmp C:\\Tov\\42.bmp", "delete C:\\Tov\\42_.bmp",
                         "delete C:\\Tov\\42.bmp", "size"}},
        StepFailureCase{"Load",
                        "load",
                        {"write C:\\Tov\\42.bmp ", "delete C:\\Tov\\42_.bmp",
                         "convert C:\\Tov\\42_.bmp C:\\Tov\\42.bmp", "load C:\\Tov\\42_.bmp",
                         "delete C:\\Tov\\42_.bmp", "delete C:\\Tov\\42.bmp", "size"}},
        StepFailureCase{"DeleteDownload",
                        "delete C:\\Tov\\42.bmp",
                        {"write C:\\Tov\\42.bmp ", "delete C:\\Tov\\42_.bmp",
                         "convert C:\\Tov\\42_.bmp C:\\Tov\\42.bmp", "load C:\\Tov\\42_.bmp",
                         "delete C:\\Tov\\42_.bmp", "delete C:\\Tov\\42.bmp", "size"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RefreshTest, ForeignErrorInAnAttemptLeavesAtOnce) {
    http.answers = {Found("HTTP/1.0"), Answer{.foreignError = true}};
    EXPECT_THROW(Run(), std::runtime_error);
    EXPECT_EQ(http.requests.size(), 2u);
    EXPECT_TRUE(log.empty()) << "no later step runs";
}

TEST_F(RefreshTest, ForeignErrorInAStepIsNotSwallowed) {
    failingStep = "convert";
    foreign = true;
    EXPECT_THROW(Run(), std::logic_error);
    EXPECT_EQ(log, (std::vector<std::string>{"write C:\\Tov\\42.bmp ", "delete C:\\Tov\\42_.bmp",
                                             "convert C:\\Tov\\42_.bmp C:\\Tov\\42.bmp"}));
}

TEST(Refresh, WorkFilesAreNamedAfterTheInstance) {
    const WorkFiles files = MakeWorkFiles("C:\\Program Files\\Tov", "3141");
    EXPECT_EQ(files.DownloadFile, "C:\\Program Files\\Tov\\3141.bmp");
    EXPECT_EQ(files.ConvertedFile, "C:\\Program Files\\Tov\\3141_.bmp");
    const WorkFiles root = MakeWorkFiles("", "7");
    EXPECT_EQ(root.DownloadFile, "\\7.bmp");
    EXPECT_EQ(root.ConvertedFile, "\\7_.bmp");
}

struct RealRedirectCase {
    const char* name;
    const char* statusLine; // of the first answer, which points to "second"
    bool followed;
};

// A refresh's actions over the real client that only keep the body it writes.
RefreshActions KeepingTheBody(std::string& written) {
    RefreshActions actions;
    actions.WriteFile = [&written](const std::string&, const char* data, std::size_t size) {
        written.assign(data, size);
    };
    actions.Convert = [](const std::string&, const std::string&) {};
    actions.LoadPicture = [](const std::string&) {};
    actions.DeleteFile = [](const std::string&) {};
    actions.SizeToPicture = [] {};
    return actions;
}

class RefreshOverTheRealClient : public ::testing::TestWithParam<RealRedirectCase> {};

TEST_P(RefreshOverTheRealClient, FollowsOnlyAnHttp10Found) {
    const std::string image = "\x89PNG not really";
    const std::string first = std::string(GetParam().statusLine) +
                              "\r\nLocation: second\r\nConnection: keep-alive\r\n"
                              "Content-Length: 0\r\n\r\n";
    test::LoopbackServer server(
        [&image, &first](test::LoopbackServer& s, net::Connection& connection, int) {
            while (true) {
                const std::string request = s.Receive(connection);
                if (request.empty()) {
                    return;
                }
                if (request.rfind("GET /dir/first ", 0) == 0) {
                    test::Send(connection, first);
                    return; // a refused answer ends the client's connection
                }
                test::Send(connection, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                           std::to_string(image.size()) + "\r\n\r\n" + image);
            }
        });
    HttpClient client(HttpTimeouts{5000, 5000});
    MemoryStream buffer;
    std::string written;
    const RefreshActions actions = KeepingTheBody(written);
    RunRefresh(client, buffer,
               RefreshSource{server.Url("/dir/first"), "http://page.test/", "", "1"}, actions);
    const std::vector<std::string> requests = server.Requests();
    for (const std::string& request : requests) {
        EXPECT_NE(request.find("\r\nReferer: http://page.test/\r\n"), std::string::npos);
    }
    if (!GetParam().followed) {
        EXPECT_EQ(requests.size(), 1u);
        EXPECT_EQ(written, "");
        return;
    }
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].rfind("GET /dir/second HTTP/1.1\r\n", 0), 0u) << requests[1];
    EXPECT_EQ(written, image);
}

INSTANTIATE_TEST_SUITE_P(
    Refresh, RefreshOverTheRealClient,
    ::testing::Values(RealRedirectCase{"Http10Found", "HTTP/1.0 302 Found", true},
                      RealRedirectCase{"Http10FoundBare", "HTTP/1.0 302", true},
                      RealRedirectCase{"Http11Found", "HTTP/1.1 302 Found", false},
                      RealRedirectCase{"ExtraBlankBeforeTheCode", "HTTP/1.0  302 Found", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The Referer is decided for each request that goes out: an https page goes with the https
// picture, but not with the plain-http request its redirect leads to.
TEST(Refresh, RedirectToPlainHttpLeavesTheHttpsPageOut) {
    test::LoopbackServer server([](test::LoopbackServer& s, net::Connection& connection, int) {
        for (;;) {
            const std::string request = s.Receive(connection);
            if (request.empty()) {
                return;
            }
            if (request.rfind("GET /first ", 0) == 0) {
                test::Send(connection, "HTTP/1.1 302 Found\r\nLocation: http://" + s.HostAndPort() +
                                           "/second\r\nContent-Length: 0\r\n\r\n");
            } else if (request.rfind("GET ", 0) == 0) {
                test::Send(connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            }
        }
    });
    HttpClient client(HttpTimeouts{5000, 5000}, {}, test::FakeTls());
    client.HttpsEnabled() = true;
    MemoryStream buffer;
    std::string written;
    const RefreshActions actions = KeepingTheBody(written);
    RunRefresh(client, buffer,
               RefreshSource{"https://" + server.HostAndPort() + "/first",
                             "https://user:pw@page.test/a.html#top", "", "1"},
               actions);
    EXPECT_EQ(written, "ok");
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u); // the fake TLS hello, then the two GETs
    EXPECT_EQ(requests[0].rfind("FAKE-TLS ", 0), 0u) << requests[0];
    EXPECT_EQ(requests[1].rfind("GET /first HTTP/1.1\r\n", 0), 0u) << requests[1];
    EXPECT_NE(requests[1].find("\r\nReferer: https://page.test/a.html\r\n"), std::string::npos)
        << requests[1];
    EXPECT_EQ(requests[2].rfind("GET /second HTTP/1.1\r\n", 0), 0u) << requests[2];
    EXPECT_EQ(requests[2].find("Referer"), std::string::npos) << requests[2];
}

} // namespace
} // namespace tov
