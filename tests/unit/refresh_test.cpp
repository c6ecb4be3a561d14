/*
 * Tests RunRefresh and RunFreshRefresh. Both fetch a picture through an HttpGetter into a
 * MemoryStream, then write, convert, load and clean up work files through RefreshActions. Most
 * tests pair FakeHttp, which plays scripted answers and records each request's URL, Referer, extra
 * header lines and buffer state, with RefreshTest, whose actions log each step and can throw at a
 * chosen one. They fix which redirects are followed with and without https, the eleven-attempt
 * limit, the file steps after a failure, which validators a request carries and keeps, and how
 * failures are named. The last tests run the same code over HttpClient against a loopback server.
 */
#include "core/http/http_client.h"
#include "core/widget/refresh.h"

#include "core/text/error.h"

#include "fake_tls.h"
#include "loopback_server.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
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
    // Throws a std::runtime_error, which is not a tov::Error, after the request is recorded but
    // before code, location and report are set.
    bool foreignError = false;
    // Handed back through LastAnswer; RunFreshRefresh takes its validators from these.
    std::optional<std::string> etag{};
    std::optional<std::string> lastModified{};
    std::optional<std::string> retryAfter{};
    // Become the report's End and Seconds. The failure tests expect them to decide the
    // RefreshFailure kind and WaitedSeconds.
    GetEnd end = GetEnd::Answered; // with a transport failure
    int seconds = 0;
};

// Adds a Location to any status, so only the refresh's redirect rule decides whether another
// attempt follows.
Answer Status(const std::string& version, int code) {
    return Answer{.code = code, .location = "http://img.test/next", .version = version};
}

Answer Found(const std::string& version) {
    return Status(version, 302);
}

// Keeps the 302 code and Location of an HTTP/1.0 Found but throws a plain Error. The RefreshStops
// cases expect a single attempt here, so what ResponseCode and Location hold after such a throw is
// not used.
Answer TransportFailure(const std::string& message) {
    Answer answer = Found("HTTP/1.0");
    answer.transportFailure = message;
    return answer;
}

// What a request carried beyond the client's own lines, as "Name: value" joined by " | ".
constexpr char kPlainGet[] = "(plain GET)";

// An HttpGetter that plays answers from a script. Get and GetWith record what went out, then serve
// the next answer.
class FakeHttp final : public HttpGetter {
public:
    void Get(const std::string& url, MemoryStream& stream) override {
        lines.push_back(kPlainGet);
        Serve(url, stream);
    }
    // Joins the extra lines in the order given, so tests also fix the order of the headers.
    void GetWith(const std::string& url, MemoryStream& stream,
                 const std::vector<HeaderLine>& extraLines) override {
        std::string joined;
        for (const HeaderLine& line : extraLines) {
            joined += (joined.empty() ? "" : " | ") + line.Name + ": " + line.Value;
        }
        lines.push_back(joined);
        Serve(url, stream);
    }
    const AnswerReport& LastAnswer() const override { return report_; }

    // Records the request before anything can throw, so failed attempts are counted too.
    void Serve(const std::string& url, MemoryStream& stream) {
        requests.push_back(url);
        referers.push_back(referer_);
        // True when the refresh emptied the buffer before this GET. The capacity shows whether
        // memory kept from the last refresh is still there.
        emptiedBeforeGet.push_back(stream.Size() == 0);
        capacityBeforeGet.push_back(stream.Capacity());
        // Past the script the last answer repeats.
        const Answer answer = answers.size() > 1 ? Pop() : answers.front();
        if (answer.foreignError) {
            throw std::runtime_error("not ours");
        }
        code_ = answer.code;
        location_ = answer.location;
        report_ = AnswerReport{.End = answer.end,
                               .Seconds = answer.seconds,
                               .ETag = answer.etag,
                               .LastModified = answer.lastModified,
                               .RetryAfter = answer.retryAfter,
                               .Date = std::nullopt};
        // The body is written before any failure is thrown. The gate tests then check that only a
        // 200 lets it reach a file.
        stream.Write(answer.body.data(), answer.body.size());
        if (!answer.transportFailure.empty()) {
            throw Error(answer.transportFailure);
        }
        if (answer.code < 200 || answer.code > 299) {
            // Any code outside 200-299 throws, 3xx included, so every redirect reaches the refresh
            // as an HttpStatusError carrying the version and code.
            throw HttpStatusError(answer.version + " " + std::to_string(answer.code),
                                  HttpStatus{answer.version, answer.code});
        }
    }
    const std::string& Location() const override { return location_; }
    std::string& Referer() override { return referer_; }
    int ResponseCode() const override { return code_; }
    bool HttpsEnabled() const override { return https; }

    bool https = false;
    // Starts with one default answer, a 200 with an empty body, so a test that sets no script
    // still gets a success.
    std::deque<Answer> answers{Answer{}};
    std::vector<std::string> requests;
    std::vector<std::string> lines; // of each request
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
    // Matches no PageUrl, so the recorded referers show that the refresh set the Referer itself.
    std::string referer_ = "left over";
    int code_ = 200;
    AnswerReport report_;
};

// Image URL, page URL, work directory and instance, which give the C:\Tov\42.bmp and
// C:\Tov\42_.bmp seen in the logs.
const RefreshSource kSource{"http://img.test/a.jpg", "http://page.test/", "C:\\Tov", "42"};

class RefreshTest : public ::testing::Test {
protected:
    RefreshTest() {
        // Logs the written bytes, with a null pointer logged as empty, and notes whether they came
        // straight from the buffer's memory.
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
            // The path is part of the step name, so a test can fail the delete of one file and not
            // the other.
            Fail("delete " + path);
        };
        // Sizing never throws, so "size" ends every log whose run got past the attempts.
        actions.SizeToPicture = [this] { log.push_back("size"); };
    }

    // Throws only for the named step. It throws a tov::Error the refresh is expected to catch, or,
    // with foreign set, a std::logic_error it must let through.
    void Fail(const std::string& step) {
        if (step == failingStep) {
            if (foreign) {
                throw std::logic_error("not ours");
            }
            throw Error(step + " failed");
        }
    }

    void Run() { RunRefresh(http, buffer, kSource, actions); }

    // Appends, in their usual order, the steps a run logs after the write: clear the converted
    // file, convert, load it, delete both files, then size.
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
    // These old bytes must be gone before the GET, which emptiedBeforeGet checks.
    buffer.Write("old body", 8);
    Run();
    EXPECT_EQ(http.requests, std::vector<std::string>{kSource.ImageUrl});
    // The fake's Referer started as "left over", so this shows the refresh set it to PageUrl.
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
    // Capacity is kept only when the body fits within kKeptDownloadCapacity; a body one byte over
    // gives it back. It never stays above the bound.
    EXPECT_EQ(buffer.Capacity() >= GetParam().bodySize, GetParam().kept);
    EXPECT_LE(buffer.Capacity(), kKeptDownloadCapacity);
    const char* memory = buffer.Data();

    Run(); // the same body again
    EXPECT_EQ(http.emptiedBeforeGet, std::vector<bool>(2, true));
    // With memory kept, the second GET starts with at least the body's capacity and writes at the
    // same address. Otherwise it starts from zero capacity.
    if (GetParam().kept) {
        EXPECT_GE(http.capacityBeforeGet[1], GetParam().bodySize);
        EXPECT_EQ(buffer.Data(), memory) << "the second refresh wrote into the same memory";
    } else {
        EXPECT_EQ(http.capacityBeforeGet[1], 0u);
    }
    EXPECT_EQ(log.front(), "write C:\\Tov\\42.bmp " + std::string(GetParam().bodySize, 'x'));
}

// Three body sizes: well under the bound, exactly at it, and one byte over.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RefreshBuffer,
    ::testing::Values(KeptBufferCase{"Small", 300 * 1024, true},
                      KeptBufferCase{"AtTheBound", kKeptDownloadCapacity, true},
                      KeptBufferCase{"PastTheBound", kKeptDownloadCapacity + 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RefreshTest, Http10FoundIsFollowedWithTheSameReferer) {
    // Both redirects are HTTP/1.0 302, which is followed even with https off. The "moved" body of
    // the first one must not reach the file.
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
    // Plain refreshes use Get, so no request carries lines of its own.
    EXPECT_EQ(http.lines, std::vector<std::string>(3, kPlainGet)) << "no line of its own";
}

TEST_F(RefreshTest, ChainIsCutAfterElevenAttempts) {
    // A single scripted answer repeats, so every attempt is a 302 and the chain stops at 11
    // requests.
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
    // Each case runs once with https off and once with it on, on the same fixture, so requests and
    // log are cleared between runs.
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "https on" : "https off");
        http.requests.clear();
        http.https = https;
        http.answers = {GetParam().answer};
        log.clear();
        Run();
        // 11 means the redirect was followed up to the limit; 1 means the first answer ended the
        // chain.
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
    // With https on, 301, 302, 303, 307 and 308 are all followed, including a 302 to plain http,
    // and every hop keeps PageUrl as the recorded Referer.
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
    // Ten 301s and then the picture: the picture arrives on the eleventh attempt and is still
    // written.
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
    // Only a 200 lets the body through. In the transport-failure case the body is in the buffer,
    // yet it must not reach the file.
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
    // The step throws a tov::Error, which the run must catch before going on with the steps the
    // log lists.
    failingStep = GetParam().step;
    Run();
    EXPECT_EQ(log, GetParam().log);
}

// The writes log an empty body because the default answer has none. A failed write skips nothing
// after it. A failed delete of the converted file skips both conversion and load, and a failed
// conversion skips the load. Every case ends with the deletes and "size".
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
    // The first answer is followed, so the foreign error arrives on the second attempt and must
    // leave RunRefresh at once.
    http.answers = {Found("HTTP/1.0"), Answer{.foreignError = true}};
    EXPECT_THROW(Run(), std::runtime_error);
    EXPECT_EQ(http.requests.size(), 2u);
    EXPECT_TRUE(log.empty()) << "no later step runs";
}

TEST_F(RefreshTest, ForeignErrorInAStepIsNotSwallowed) {
    // The logic_error from convert must pass through, so neither the load nor any delete after it
    // runs.
    failingStep = "convert";
    foreign = true;
    EXPECT_THROW(Run(), std::logic_error);
    EXPECT_EQ(log, (std::vector<std::string>{"write C:\\Tov\\42.bmp ", "delete C:\\Tov\\42_.bmp",
                                             "convert C:\\Tov\\42_.bmp C:\\Tov\\42.bmp"}));
}

// The refresh that asks for the current picture.
class FreshRefreshTest : public RefreshTest {
protected:
    // validators is passed in and out, so consecutive calls in one test see what the previous call
    // stored.
    RefreshOutcome Fresh(RefreshTrigger trigger = RefreshTrigger::Timed) {
        return RunFreshRefresh(http, buffer, kSource, actions, trigger, validators);
    }

    Validators validators;
};

// Two date spellings. The cases check that If-Modified-Since repeats the stored text unchanged.
constexpr char kDate1[] = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr char kDate2[] = "Sunday, 06-Nov-94 09:00:00 GMT";

struct LinesCase {
    const char* name;
    Validators validators;
    RefreshTrigger trigger;
    const char* lines; // of the request
};

class FreshRefreshLines : public FreshRefreshTest,
                          public ::testing::WithParamInterface<LinesCase> {};

TEST_P(FreshRefreshLines, AskWithTheValidatorsOfThatAddressOnly) {
    validators = GetParam().validators;
    // A 500 ends the run after one request, so exactly one set of lines is recorded.
    http.answers = {Answer{.code = 500}};
    Fresh(GetParam().trigger);
    EXPECT_EQ(http.lines, std::vector<std::string>{GetParam().lines});
}

// A timed refresh sends If-None-Match and If-Modified-Since before Cache-Control: max-age=0,
// leaving out empty ones. It sends them only when the stored URL equals ImageUrl. An asked refresh
// sends the no-cache lines and no validators.
INSTANTIATE_TEST_SUITE_P(
    Refresh, FreshRefreshLines,
    ::testing::Values(
        LinesCase{"FirstTimed", {}, RefreshTrigger::Timed, "Cache-Control: max-age=0"},
        LinesCase{"StrongETag",
                  {kSource.ImageUrl, "\"abc\"", ""},
                  RefreshTrigger::Timed,
                  "If-None-Match: \"abc\" | Cache-Control: max-age=0"},
        LinesCase{"WeakETagAndDateAsReceived",
                  {kSource.ImageUrl, "W/\"x 1\"", kDate2},
                  RefreshTrigger::Timed,
                  "If-None-Match: W/\"x 1\" | If-Modified-Since: Sunday, 06-Nov-94 09:00:00 GMT | "
                  "Cache-Control: max-age=0"},
        LinesCase{"DateOnly",
                  {kSource.ImageUrl, "", kDate1},
                  RefreshTrigger::Timed,
                  "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT | Cache-Control: max-age=0"},
        LinesCase{"AnotherAddresssValidators",
                  {"http://img.test/b.jpg", "\"abc\"", kDate1},
                  RefreshTrigger::Timed,
                  "Cache-Control: max-age=0"},
        LinesCase{"AskedGoesToTheServer",
                  {kSource.ImageUrl, "\"abc\"", kDate1},
                  RefreshTrigger::Asked,
                  "Cache-Control: no-cache | Pragma: no-cache"}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeptCase {
    const char* name;
    RefreshTrigger trigger;
    Answer answer;
    Validators after;
    RefreshEnd end;
    RefreshFailure failure;
    bool actionsRun;
};

class FreshRefreshKeeps : public FreshRefreshTest,
                          public ::testing::WithParamInterface<KeptCase> {};

TEST_P(FreshRefreshKeeps, TheValidatorsOfTheLastPicture) {
    // Each case starts with validators for ImageUrl, ETag "a" and kDate1.
    validators = Validators{kSource.ImageUrl, "\"a\"", kDate1};
    http.answers = {GetParam().answer};
    const RefreshOutcome outcome = Fresh(GetParam().trigger);
    EXPECT_EQ(validators, GetParam().after);
    EXPECT_EQ(outcome.End, GetParam().end);
    EXPECT_EQ(outcome.Failure, GetParam().failure);
    EXPECT_EQ(outcome.Status, GetParam().answer.code);
    // No body stays in the buffer, whatever the end.
    EXPECT_EQ(buffer.Size(), 0u);
    if (GetParam().actionsRun) {
        EXPECT_EQ(log.back(), "size");
    } else {
        EXPECT_EQ(log, std::vector<std::string>{}) << "nothing written, converted or painted";
    }
}

// A 304 keeps the stored validators, replaces only those the answer brings, and skips every
// action, size included. A 304 to an asked refresh, which sent no validators, is a status failure
// and runs the actions. A new picture takes the answer's validators, emptying the ones it lacks
// but keeping the URL. A 503 leaves them as they were.
INSTANTIATE_TEST_SUITE_P(
    Refresh, FreshRefreshKeeps,
    ::testing::Values(KeptCase{"NotModified", RefreshTrigger::Timed,
                               Answer{.code = 304, .body = ""},
                               Validators{kSource.ImageUrl, "\"a\"", kDate1},
                               RefreshEnd::NotModified, RefreshFailure::None, false},
                      KeptCase{"NotModifiedWithANewTag", RefreshTrigger::Timed,
                               Answer{.code = 304, .etag = "W/\"b\""},
                               Validators{kSource.ImageUrl, "W/\"b\"", kDate1},
                               RefreshEnd::NotModified, RefreshFailure::None, false},
                      KeptCase{"NotModifiedWithBoth", RefreshTrigger::Timed,
                               Answer{.code = 304, .etag = "\"b\"", .lastModified = kDate2},
                               Validators{kSource.ImageUrl, "\"b\"", kDate2},
                               RefreshEnd::NotModified, RefreshFailure::None, false},
                      // Nothing was asked for that a 304 could answer.
                      KeptCase{"UnaskedNotModified", RefreshTrigger::Asked, Answer{.code = 304},
                               Validators{kSource.ImageUrl, "\"a\"", kDate1}, RefreshEnd::Failed,
                               RefreshFailure::Status, true},
                      KeptCase{"NewPicture", RefreshTrigger::Asked,
                               Answer{.body = "image", .etag = "W/\"c\"", .lastModified = kDate2},
                               Validators{kSource.ImageUrl, "W/\"c\"", kDate2}, RefreshEnd::Updated,
                               RefreshFailure::None, true},
                      KeptCase{"NewPictureWithoutValidators", RefreshTrigger::Timed,
                               Answer{.body = "image"}, Validators{kSource.ImageUrl, "", ""},
                               RefreshEnd::Updated, RefreshFailure::None, true},
                      KeptCase{"ServerBusy", RefreshTrigger::Timed,
                               Answer{.code = 503, .retryAfter = "120"},
                               Validators{kSource.ImageUrl, "\"a\"", kDate1}, RefreshEnd::Failed,
                               RefreshFailure::Status, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    Answer answer;
    const char* failingStep;
    RefreshFailure failure;
};

class FreshRefreshFailure : public FreshRefreshTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FreshRefreshFailure, SaysWhy) {
    validators = Validators{kSource.ImageUrl, "\"a\"", kDate1};
    http.answers = {GetParam().answer};
    failingStep = GetParam().failingStep;
    const RefreshOutcome outcome = Fresh();
    EXPECT_EQ(outcome.End, RefreshEnd::Failed);
    EXPECT_EQ(outcome.Failure, GetParam().failure);
    // Copied from the report's Seconds: 60 in the time-out case and 3 in the broken-off one.
    EXPECT_EQ(outcome.WaitedSeconds, GetParam().answer.seconds);
    EXPECT_EQ(log.back(), "size") << "the steps after the attempts ran as ever";
    // A 200 whose picture could not be stored, converted or loaded leaves the validators empty.
    if (GetParam().answer.code == 200) {
        EXPECT_TRUE(validators.Empty()) << "no later 304 may confirm what did not show";
    }
}

// A transport failure with code 0, where only the GetEnd tells which failure it is.
Answer Broken(GetEnd end, int seconds = 0) {
    return Answer{.code = 0, .transportFailure = "failed", .end = end, .seconds = seconds};
}

// Each GetEnd maps to its own RefreshFailure. Any status other than 200, 203 included, is Status.
// A failed load or conversion is NotAPicture, and a failed write is NotStored.
INSTANTIATE_TEST_SUITE_P(
    Refresh, FreshRefreshFailure,
    ::testing::Values(
        FailureCase{"NoAnswer", Broken(GetEnd::TimedOut, 60), "", RefreshFailure::NoAnswer},
        FailureCase{"NameNotFound", Broken(GetEnd::NameNotFound), "", RefreshFailure::NameNotFound},
        FailureCase{"Refused", Broken(GetEnd::NotConnected), "", RefreshFailure::NotConnected},
        FailureCase{"BrokeOff", Broken(GetEnd::Broken, 3), "", RefreshFailure::ConnectionBroken},
        FailureCase{"HttpsOff", Broken(GetEnd::NotAllowed), "", RefreshFailure::HttpsOff},
        FailureCase{"NotFound", Answer{.code = 404}, "", RefreshFailure::Status},
        FailureCase{"OtherSuccess", Answer{.code = 203}, "", RefreshFailure::Status},
        FailureCase{"NotAPicture", Answer{.body = "<html>"}, "load", RefreshFailure::NotAPicture},
        FailureCase{"NotConverted", Answer{.body = "<html>"}, "convert",
                    RefreshFailure::NotAPicture},
        FailureCase{"NotStored", Answer{.body = "image"}, "write", RefreshFailure::NotStored}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FreshRefreshTest, ValidatorsGoOnlyWhereThePictureCameFrom) {
    const Answer toCdn{.code = 302, .location = "http://cdn.test/a.jpg", .version = "HTTP/1.0"};
    // The validators are stored under the URL that gave the picture, here the CDN one. With no
    // Last-Modified, the date is empty.
    http.answers = {toCdn, Answer{.body = "image", .etag = "\"r\""}};
    EXPECT_EQ(Fresh().End, RefreshEnd::Updated);
    EXPECT_EQ(validators, (Validators{"http://cdn.test/a.jpg", "\"r\"", ""}));

    http.answers = {toCdn, Answer{.code = 304}};
    http.lines.clear();
    log.clear();
    EXPECT_EQ(Fresh().End, RefreshEnd::NotModified);
    // The first request goes to ImageUrl, which has no stored validators. Only the followed
    // request to the CDN carries If-None-Match, and the 304 it gets runs no action.
    EXPECT_EQ(http.lines, (std::vector<std::string>{"Cache-Control: max-age=0",
                                                    "If-None-Match: \"r\" | Cache-Control: "
                                                    "max-age=0"}));
    EXPECT_EQ(log, std::vector<std::string>{});
}

TEST(Refresh, WorkFilesAreNamedAfterTheInstance) {
    // Directory, a backslash and the instance, with "_" added for the converted file. An empty
    // directory leaves a leading backslash.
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
    // written is held by reference, so it must outlive every call of the returned actions.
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
    // The case's status line, a relative Location "second" and an empty body.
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
                // Only the request for /dir/first gets the redirect answer; any other GET gets the
                // image.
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
    // "second" is resolved against /dir/first, so a followed redirect asks for /dir/second.
    RunRefresh(client, buffer,
               RefreshSource{server.Url("/dir/first"), "http://page.test/", "", "1"}, actions);
    const std::vector<std::string> requests = server.Requests();
    for (const std::string& request : requests) {
        // Every request, followed ones included, carries the page as Referer.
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

// Over the real client only an HTTP/1.0 302 status line is followed, with or without a reason
// phrase. A second blank before the code ends the chain after one request.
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
                // An absolute plain-http Location on the same server, reached from an https
                // request.
                test::Send(connection, "HTTP/1.1 302 Found\r\nLocation: http://" + s.HostAndPort() +
                                           "/second\r\nContent-Length: 0\r\n\r\n");
            } else if (request.rfind("GET ", 0) == 0) {
                test::Send(connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            }
        }
    });
    // test::FakeTls supplies the TLS hello. HttpsEnabled is set, so this HTTP/1.1 302 is followed,
    // which the RefreshStops cases allow only with https on.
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
    // The plain-http request that follows an https page carries no Referer at all.
    EXPECT_EQ(requests[2].find("Referer"), std::string::npos) << requests[2];
}

// Over the real client: a server that answers 304 to its own ETag sees both validators on the
// timed refresh after the first, and none when the user asks.
TEST(Refresh, FreshRefreshRevalidatesOverTheRealClient) {
    test::LoopbackServer server([](test::LoopbackServer& s, net::Connection& connection, int) {
        for (;;) {
            const std::string request = s.Receive(connection);
            if (request.empty()) {
                return;
            }
            // A request carrying the ETag this server gave gets a 304, and the connection ends
            // there.
            if (request.find("\r\nIf-None-Match: \"v1\"\r\n") != std::string::npos) {
                test::Send(connection, "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n");
                return;
            }
            test::Send(connection, "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\n"
                                   "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                                   "Content-Length: 5\r\n\r\nimage");
        }
    });
    HttpClient client(HttpTimeouts{5000, 5000});
    MemoryStream buffer;
    std::string written;
    int writes = 0;
    RefreshActions actions = KeepingTheBody(written);
    // The earlier WriteFile is copied out first; calling actions.WriteFile inside the new lambda
    // would call the lambda itself.
    const auto write = actions.WriteFile;
    actions.WriteFile = [&](const std::string& path, const char* data, std::size_t size) {
        ++writes;
        write(path, data, size);
    };
    const RefreshSource source{server.Url("/a.png"), "", "", "1"};
    Validators validators;
    std::vector<RefreshEnd> ends;
    // Two timed refreshes and one asked one: the second revalidates, and the third leaves the
    // validators out.
    for (const RefreshTrigger trigger :
         {RefreshTrigger::Timed, RefreshTrigger::Timed, RefreshTrigger::Asked}) {
        ends.push_back(RunFreshRefresh(client, buffer, source, actions, trigger, validators).End);
    }
    EXPECT_EQ(ends, (std::vector<RefreshEnd>{RefreshEnd::Updated, RefreshEnd::NotModified,
                                             RefreshEnd::Updated}));
    // Two writes, because the 304 writes nothing.
    EXPECT_EQ(writes, 2);
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Header order is fixed: the validators come before Cache-Control, which ends the headers.
    const std::string tail = "\r\nCache-Control: max-age=0\r\n\r\n";
    EXPECT_EQ(requests[0].find("If-"), std::string::npos) << requests[0];
    EXPECT_TRUE(requests[0].ends_with(tail)) << requests[0];
    EXPECT_TRUE(requests[1].ends_with("\r\nIf-None-Match: \"v1\"\r\n"
                                      "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT" +
                                      tail))
        << requests[1];
    EXPECT_EQ(requests[2].find("If-"), std::string::npos) << requests[2];
    EXPECT_TRUE(requests[2].ends_with("\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n\r\n"))
        << requests[2];
}

} // namespace
} // namespace tov
