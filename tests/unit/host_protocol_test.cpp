/*
 * Checks the framed message loop. EncodeFrame and ReadFrame put a four-byte little-endian length
 * before each message. ServeHost reads frames from a ByteSource, parses each as a request, starts
 * the widget through a WidgetLauncher and writes one JSON answer frame per request to a ByteSink.
 * The fakes script how input arrives, record the output, and make the launch or the https switch
 * read throw. A bad request gets an error answer and serving goes on, while a framing fault ends
 * it with 1.
 */
#include "core/text/error.h"
#include "core/host/host_json.h"
#include "core/host/host_message.h"
#include "core/host/host_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tov::EncodeFrame;
using tov::FrameError;
using tov::ReadFrame;

// Gives its bytes in reads of the listed sizes (then the rest in one), as a pipe may.
class ScriptedSource : public tov::ByteSource {
public:
    explicit ScriptedSource(std::string bytes, std::vector<std::size_t> reads = {})
        : bytes_(std::move(bytes)), reads_(std::move(reads)) {}

    // Each call gives at most size bytes and, while scripted sizes remain, at most the next one.
    // Once they run out it gives all that is left, and 0 once every byte is given, which ReadFrame
    // takes as the end.
    std::size_t ReadSome(char* buffer, std::size_t size) override {
        std::size_t n = std::min(size, bytes_.size() - pos_);
        if (next_ < reads_.size()) {
            n = std::min(n, reads_[next_++]);
        }
        std::copy_n(bytes_.data() + pos_, n, buffer);
        pos_ += n;
        return n;
    }

    // Lets a test check how far a reader got, for instance that a refused header is not followed
    // into its body.
    std::size_t Consumed() const { return pos_; }

private:
    std::string bytes_;
    std::vector<std::size_t> reads_;
    std::size_t pos_ = 0;
    std::size_t next_ = 0;
};

class RecordingSink : public tov::ByteSink {
public:
    void Write(std::string_view bytes) override { written.append(bytes); }

    // The answers, each a whole frame.
    std::vector<tov::JsonValue> Answers() const {
        // Replays the output through ReadFrame and ParseJson, so every answer must be a whole
        // frame within kMaxAnswerSize holding valid JSON, or the test throws.
        ScriptedSource in(written);
        std::vector<tov::JsonValue> answers;
        while (auto message = ReadFrame(in, tov::kMaxAnswerSize)) {
            answers.push_back(tov::ParseJson(*message));
        }
        return answers;
    }

    std::string written;
};

class FakeLauncher : public tov::WidgetLauncher {
public:
    // Throws when failure is set, before recording, so a failed start leaves started unchanged.
    void Start(const std::vector<std::string>& args) override {
        if (!failure.empty()) {
            throw tov::Error(failure);
        }
        started.push_back(args);
    }

    std::vector<std::vector<std::string>> started;
    std::string failure;
};

class FakeSettings : public tov::HostSettings {
public:
    bool HttpsEnabled() override {
        ++reads;
        if (!failure.empty()) {
            throw tov::Error(failure);
        }
        return https;
    }

    bool https = true;
    std::string failure;
    int reads = 0;
};

const std::string kValid =
    "{\"imageUrl\":\"http://h/a.png\",\"pageUrl\":\"http://h/\",\"left\":5,\"top\":-6}";
const std::vector<std::string> kValidArgs{"http://h/a.png", "http://h/", "web", "5", "-6", "Add"};

// Writes the length low byte first, as EncodeFrame does, so a test can claim any length without a
// matching body.
std::string Header(std::uint32_t length) {
    return std::string{static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                       static_cast<char>((length >> 16) & 0xFF),
                       static_cast<char>((length >> 24) & 0xFF)};
}

TEST(HostFrame, LengthIsLittleEndian) {
    // A two-byte body gives length bytes 02 00 00 00, and 0x010203 below gives 03 02 01 00.
    EXPECT_EQ(EncodeFrame("{}"), std::string("\x02\x00\x00\x00{}", 6));
    const std::string body(0x010203, 'x');
    EXPECT_EQ(EncodeFrame(body).substr(0, 4), std::string("\x03\x02\x01\x00", 4));
    EXPECT_EQ(EncodeFrame(""), std::string(4, '\0'));
    // kMaxAnswerSize itself is allowed; one byte more throws.
    EXPECT_NO_THROW(EncodeFrame(std::string(tov::kMaxAnswerSize, 'x')));
    EXPECT_THROW(EncodeFrame(std::string(tov::kMaxAnswerSize + 1, 'x')), tov::Error);
}

TEST(HostFrame, SurvivesAnySplitOfTheReads) {
    const std::string stream = EncodeFrame(kValid) + EncodeFrame("[]");
    // The splits cut the stream one byte at a time, mid-header (3 then 2, which ends the header
    // and takes one body byte), right after the header (4), one byte into the body (5) and all at
    // once.
    const std::vector<std::vector<std::size_t>> splits = {{},  {1, 1, 1, 1, 1}, {3, 2, 7}, {4, 60},
                                                          {5}, {stream.size()}};
    for (const auto& reads : splits) {
        ScriptedSource in(stream, reads);
        EXPECT_EQ(ReadFrame(in), kValid);
        EXPECT_EQ(ReadFrame(in), "[]");
        // An end between frames is a clean end, giving nullopt.
        EXPECT_EQ(ReadFrame(in), std::nullopt);
    }
    // Byte by byte throughout.
    ScriptedSource slow(stream, std::vector<std::size_t>(stream.size(), 1));
    EXPECT_EQ(ReadFrame(slow), kValid);
}

TEST(HostFrame, EndInsideAFrameIsAFault) {
    const std::string frame = EncodeFrame(kValid);
    // Cuts at 1 and 3 end inside the header, 4 ends after a header announcing a non-empty body,
    // and size - 1 loses the last body byte; each is a FrameError, unlike an end before any header
    // byte.
    for (const std::size_t cut :
         {std::size_t{1}, std::size_t{3}, std::size_t{4}, frame.size() - 1}) {
        ScriptedSource in(frame.substr(0, cut));
        EXPECT_THROW(ReadFrame(in), FrameError) << cut;
    }
}

TEST(HostFrame, OversizedLengthIsRefusedUnread) {
    for (const std::uint32_t length :
         {static_cast<std::uint32_t>(tov::kMaxRequestSize + 1), 0xFFFFFFFFu}) {
        ScriptedSource in(Header(length) + std::string(1000, 'x'));
        EXPECT_THROW(ReadFrame(in), FrameError);
        EXPECT_EQ(in.Consumed(), 4u); // the body is never read, let alone held
    }
    // A body of exactly kMaxRequestSize is read.
    ScriptedSource largest(Header(tov::kMaxRequestSize) + std::string(tov::kMaxRequestSize, ' '));
    EXPECT_EQ(ReadFrame(largest)->size(), tov::kMaxRequestSize);
}

TEST(ServeHost, StartsOneWidgetPerCheckedRequestAndAnswersEach) {
    const std::string bad = "{\"imageUrl\":\"javascript:x\",\"pageUrl\":\"http://h/\","
                            "\"left\":1,\"top\":2}";
    // Five frames in uneven reads: valid, a bad scheme, not JSON, empty, and valid again. Only the
    // two valid ones start the widget, each frame gets one answer in order, and only the failed
    // ones carry error.
    ScriptedSource in(EncodeFrame(kValid) + EncodeFrame(bad) + EncodeFrame("not json") +
                          EncodeFrame("") + EncodeFrame(kValid),
                      {2, 9, 1});
    RecordingSink out;
    FakeLauncher launcher;
    FakeSettings settings;
    // Bad requests do not end serving; a clean end of input returns 0.
    EXPECT_EQ(tov::ServeHost(in, out, launcher, settings), 0);
    EXPECT_EQ(launcher.started, (std::vector<std::vector<std::string>>{kValidArgs, kValidArgs}));
    const auto answers = out.Answers();
    ASSERT_EQ(answers.size(), 5u);
    const bool expectedOk[] = {true, false, false, false, true};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].Find("ok")->Bool, expectedOk[i]) << i;
        EXPECT_EQ(answers[i].Find("error") != nullptr, !expectedOk[i]) << i;
    }
    EXPECT_EQ(answers[1].Find("error")->Text, "'imageUrl' is not an http or https URL");
    // "not json" fails at its first byte, hence offset 0.
    EXPECT_EQ(answers[2].Find("error")->Text.rfind("Invalid JSON at offset 0", 0), 0u);
}

TEST(ServeHost, ReportsTheLaunchersFailure) {
    ScriptedSource in(EncodeFrame(kValid));
    RecordingSink out;
    FakeLauncher launcher;
    FakeSettings settings;
    launcher.failure = "Cannot start C:\\Tov\\Tov.Exe: not found";
    EXPECT_EQ(tov::ServeHost(in, out, launcher, settings), 0);
    const auto answers = out.Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].Find("ok")->Bool);
    EXPECT_EQ(answers[0].Find("error")->Text, launcher.failure);
}

TEST(ServeHost, StopsAfterAFramingFaultWithAnAnswer) {
    // The cases are a header claiming one byte over kMaxRequestSize, a valid frame cut after 10
    // bytes, and a header cut after two bytes. Each returns 1, starts nothing and writes one error
    // answer.
    const std::string oversized =
        Header(tov::kMaxRequestSize + 1) + std::string(tov::kMaxRequestSize + 1, '{');
    const std::string cases[] = {
        oversized + EncodeFrame(kValid), // nothing after it is read or started
        EncodeFrame(kValid).substr(0, 10),
        std::string("\x05\x00", 2),
    };
    for (const auto& stream : cases) {
        ScriptedSource in(stream);
        RecordingSink out;
        FakeLauncher launcher;
        FakeSettings settings;
        EXPECT_EQ(tov::ServeHost(in, out, launcher, settings), 1);
        EXPECT_TRUE(launcher.started.empty());
        const auto answers = out.Answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_FALSE(answers[0].Find("ok")->Bool);
    }
}

TEST(ServeHost, TellsWhenAnHttpsPictureWaitsForTheSwitch) {
    struct Case {
        const char* what;
        const char* imageUrl;
        bool https;
        const char* failure; // of reading the switch
        bool notice;
    };
    // The notice goes with an ok answer when the picture's scheme is https, in any case, and the
    // switch does not read as on. A throwing read counts as off, and the widget starts in every
    // case.
    const Case cases[] = {
        {"https picture, switch off", "https://h/a.png", false, "", true},
        {"scheme in capitals", "HTTPS://h/a.png", false, "", true},
        {"switch unreadable", "https://h/a.png", true, "Invalid data type for 'https'", true},
        {"switch on", "https://h/a.png", true, "", false},
        {"http picture, switch off", "http://h/a.png", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string request = std::string("{\"imageUrl\":\"") + c.imageUrl +
                                    "\",\"pageUrl\":\"https://h/\",\"left\":5,\"top\":6}";
        ScriptedSource in(EncodeFrame(request));
        RecordingSink out;
        FakeLauncher launcher;
        FakeSettings settings;
        settings.https = c.https;
        settings.failure = c.failure;
        EXPECT_EQ(tov::ServeHost(in, out, launcher, settings), 0);
        EXPECT_EQ(launcher.started.size(), 1u) << "the widget starts all the same";
        const auto answers = out.Answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(answers[0].Find("ok")->Bool);
        EXPECT_EQ(answers[0].Find("error"), nullptr);
        const tov::JsonValue* notice = answers[0].Find("notice");
        if (!c.notice) {
            EXPECT_EQ(notice, nullptr);
            continue;
        }
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->Text, tov::kHttpsOffNotice);
        // The notice must include the setup command that turns the switch on.
        EXPECT_NE(notice->Text.find("TovSetup.exe /set https 1"), std::string::npos);
    }
}

// The notice belongs only to a start that succeeded; a failed launch gives an error answer without
// it, although its https picture and switch would qualify.
TEST(ServeHost, AFailedStartCarriesNoNotice) {
    const std::string request =
        "{\"imageUrl\":\"https://h/a.png\",\"pageUrl\":\"http://h/\",\"left\":5,\"top\":6}";
    ScriptedSource in(EncodeFrame(request));
    RecordingSink out;
    FakeLauncher launcher;
    launcher.failure = "Cannot start C:\\Tov\\Tov.Exe: not found";
    FakeSettings settings;
    settings.https = false;
    EXPECT_EQ(tov::ServeHost(in, out, launcher, settings), 0);
    const auto answers = out.Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].Find("ok")->Bool);
    EXPECT_EQ(answers[0].Find("notice"), nullptr);
}

// Without a single frame there is nothing to answer, and the return is 0.
TEST(ServeHost, EmptyInputAnswersNothing) {
    ScriptedSource in("");
    RecordingSink out;
    FakeLauncher launcher;
    FakeSettings settings;
    EXPECT_EQ(tov::ServeHost(in, out, launcher, settings), 0);
    EXPECT_TRUE(out.written.empty());
}

} // namespace
