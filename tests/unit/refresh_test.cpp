#include "core/http/http_client.h"
#include "core/widget/refresh.h"

#include "core/text/error.h"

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
    int code = 200;
    std::string location;
    std::string body;
    std::string failure; // thrown as a tov::Error when not empty
    bool foreignError = false;
};

class FakeHttp final : public HttpGetter {
public:
    void Get(const std::string& url, MemoryStream& stream) override {
        requests.push_back(url);
        referers.push_back(referer_);
        emptiedBeforeGet.push_back(stream.Size() == 0 && stream.Capacity() == 0);
        // Past the script the last answer repeats.
        const Answer answer = answers.size() > 1 ? Pop() : answers.front();
        if (answer.foreignError) {
            throw std::runtime_error("not ours");
        }
        code_ = answer.code;
        location_ = answer.location;
        stream.Write(answer.body.data(), answer.body.size());
        if (!answer.failure.empty()) {
            throw Error(answer.failure);
        }
    }
    std::string& Location() override { return location_; }
    std::string& Referer() override { return referer_; }
    int ResponseCode() const override { return code_; }

    std::deque<Answer> answers{Answer{}};
    std::vector<std::string> requests;
    std::vector<std::string> referers;
    std::vector<bool> emptiedBeforeGet;

private:
    Answer Pop() {
        Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::string location_ = "http://left.over/";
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
             {"convert C:\\Tov\\42_.bmp C:\\Tov\\42.bmp", "load C:\\Tov\\42_.bmp",
              "delete C:\\Tov\\42_.bmp", "delete C:\\Tov\\42.bmp", "size"}) {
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
    http.answers = {Answer{200, "", "picture bytes", ""}};
    buffer.Write("old body", 8);
    Run();
    EXPECT_EQ(http.requests, std::vector<std::string>{kSource.ImageUrl});
    EXPECT_EQ(http.referers, std::vector<std::string>{kSource.PageUrl});
    EXPECT_EQ(http.emptiedBeforeGet, std::vector<bool>{true});
    EXPECT_EQ(log, Tail({"write C:\\Tov\\42.bmp picture bytes"}));
    EXPECT_TRUE(writtenFromBuffer) << "the body goes to the file without a second copy";
}

TEST_F(RefreshTest, Http10FoundIsFollowedWithTheSameReferer) {
    http.answers = {Answer{302, "http://img.test/b.jpg", "moved", "HTTP/1.0 302 Found"},
                    Answer{302, "http://cdn.test/c.jpg", "", "HTTP/1.0 302"},
                    Answer{200, "", "image", ""}};
    Run();
    EXPECT_EQ(http.requests, (std::vector<std::string>{kSource.ImageUrl, "http://img.test/b.jpg",
                                                       "http://cdn.test/c.jpg"}));
    EXPECT_EQ(http.referers, std::vector<std::string>(3, kSource.PageUrl));
    EXPECT_EQ(http.emptiedBeforeGet, std::vector<bool>(3, true));
    EXPECT_EQ(log, Tail({"write C:\\Tov\\42.bmp image"}));
}

TEST_F(RefreshTest, ChainIsCutAfterElevenAttempts) {
    http.answers = {Answer{302, "http://img.test/again", "", "HTTP/1.0 302 Found"}};
    Run();
    EXPECT_EQ(http.requests.size(), 11u);
    EXPECT_EQ(log, Tail({})) << "status 302: nothing written, the rest still runs";
}

struct StopCase {
    const char* failure;
    std::size_t attempts; // when every answer fails the same way
};

class RefreshStops : public RefreshTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RefreshStops, OnlyOnTheExactPrefix) {
    http.answers = {Answer{302, "http://img.test/next", "", GetParam().failure}};
    Run();
    EXPECT_EQ(http.requests.size(), GetParam().attempts) << GetParam().failure;
    EXPECT_EQ(log, Tail({}));
}

INSTANTIATE_TEST_SUITE_P(
    Refresh, RefreshStops,
    ::testing::Values(StopCase{"HTTP/1.0 302", 11}, StopCase{"HTTP/1.0 3020 Odd", 11},
                      StopCase{"HTTP/1.0 302Found", 11}, StopCase{"HTTP/1.1 302 Found", 1},
                      StopCase{"http/1.0 302 Found", 1}, StopCase{"HTTP/1.0 301 Moved", 1},
                      StopCase{"HTTP/1.0 303 See Other", 1}, StopCase{"HTTP/1.0 307 Temporary", 1},
                      StopCase{" HTTP/1.0 302", 1}, StopCase{"HTTP/1.0 30", 1},
                      StopCase{"Read timed out", 1}));

struct GateCase {
    int code;
    const char* failure;
    bool written;
};

class RefreshGate : public RefreshTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(RefreshGate, WritesOnlyAfterStatus200) {
    http.answers = {Answer{GetParam().code, "", "body", GetParam().failure}};
    Run();
    EXPECT_EQ(log, Tail(GetParam().written ? std::vector<std::string>{"write C:\\Tov\\42.bmp body"}
                                           : std::vector<std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(Refresh, RefreshGate,
                         ::testing::Values(GateCase{200, "", true}, GateCase{203, "", false},
                                           GateCase{206, "", false},
                                           GateCase{404, "HTTP/1.1 404 Not Found", false},
                                           GateCase{0, "Connection refused", false}));

struct StepFailureCase {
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
        StepFailureCase{"write",
                        {"write C:\\Tov\\42.bmp ", "convert C:\\Tov\\42_.bmp C:\\Tov\\42.bmp",
                         "load C:\\Tov\\42_.bmp", "delete C:\\Tov\\42_.bmp",
                         "delete C:\\Tov\\42.bmp", "size"}},
        StepFailureCase{"convert",
                        {"write C:\\Tov\\42.bmp ", "convert C:\\Tov\\42_.bmp C:\\Tov\\42.bmp",
                         "delete C:\\Tov\\42_.bmp", "delete C:\\Tov\\42.bmp", "size"}},
        StepFailureCase{"load",
                        {"write C:\\Tov\\42.bmp ", "convert C:\\Tov\\42_.bmp C:\\Tov\\42.bmp",
                         "load C:\\Tov\\42_.bmp", "delete C:\\Tov\\42_.bmp",
                         "delete C:\\Tov\\42.bmp", "size"}},
        StepFailureCase{"delete C:\\Tov\\42_.bmp",
                        {"write C:\\Tov\\42.bmp ", "convert C:\\Tov\\42_.bmp C:\\Tov\\42.bmp",
                         "load C:\\Tov\\42_.bmp", "delete C:\\Tov\\42_.bmp",
                         "delete C:\\Tov\\42.bmp", "size"}}));

TEST_F(RefreshTest, ForeignErrorInAnAttemptLeavesAtOnce) {
    http.answers = {Answer{302, "http://img.test/b", "", "HTTP/1.0 302 Found"},
                    Answer{200, "", "", "", true}};
    EXPECT_THROW(Run(), std::runtime_error);
    EXPECT_EQ(http.requests.size(), 2u);
    EXPECT_TRUE(log.empty()) << "no later step runs";
}

TEST_F(RefreshTest, ForeignErrorInAStepIsNotSwallowed) {
    failingStep = "convert";
    foreign = true;
    EXPECT_THROW(Run(), std::logic_error);
    EXPECT_EQ(log, (std::vector<std::string>{"write C:\\Tov\\42.bmp ",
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

TEST(Refresh, FollowsHttp10RedirectsOverTheRealClient) {
    const std::string image = "\x89PNG not really";
    test::LoopbackServer server(
        [&image](test::LoopbackServer& s, net::Connection& connection, int) {
            while (true) {
                const std::string request = s.Receive(connection);
                if (request.empty()) {
                    return;
                }
                if (request.rfind("GET /dir/first ", 0) == 0) {
                    test::Send(connection, "HTTP/1.0 302 Found\r\nLocation: second\r\n"
                                           "Connection: keep-alive\r\nContent-Length: 0\r\n\r\n");
                    return; // a refused answer ends the client's connection
                }
                test::Send(connection, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                           std::to_string(image.size()) + "\r\n\r\n" + image);
            }
        });
    HttpClient client(HttpTimeouts{5000, 5000});
    MemoryStream buffer;
    std::string written;
    RefreshActions actions;
    actions.WriteFile = [&written](const std::string&, const char* data, std::size_t size) {
        written.assign(data, size);
    };
    actions.Convert = [](const std::string&, const std::string&) {};
    actions.LoadPicture = [](const std::string&) {};
    actions.DeleteFile = [](const std::string&) {};
    actions.SizeToPicture = [] {};
    RunRefresh(client, buffer,
               RefreshSource{server.Url("/dir/first"), "http://page.test/", "", "1"}, actions);
    EXPECT_EQ(written, image);
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].rfind("GET /dir/second HTTP/1.1\r\n", 0), 0u) << requests[1];
    for (const std::string& request : requests) {
        EXPECT_NE(request.find("\r\nReferer: http://page.test/\r\n"), std::string::npos);
    }
}

} // namespace
} // namespace tov
