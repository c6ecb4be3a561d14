/*
 * Checks how a browser message becomes a widget launch. ParseHostRequest reads the four fields
 * into a HostRequest or throws tov::Error naming the field. UrlForCommandLine percent-encodes
 * non-ASCII and quote bytes, TovArguments builds the six arguments, and TovCommandLine quotes them
 * so SplitCommandLine gets them back. CheckInstallDir accepts only absolute directories, and
 * HostOkAnswer and HostErrorAnswer build the JSON reply.
 */
#include "core/text/command_line.h"
#include "core/text/error.h"
#include "core/host/host_json.h"
#include "core/host/host_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tov::HostRequest;
using tov::ParseHostRequest;

// The four values are spliced in as raw JSON text, so callers pass quoted strings, or other
// literals to test wrong types.
std::string Request(const std::string& imageUrl, const std::string& pageUrl,
                    const std::string& left = "10", const std::string& top = "20") {
    return "{\"imageUrl\":" + imageUrl + ",\"pageUrl\":" + pageUrl + ",\"left\":" + left +
           ",\"top\":" + top + "}";
}

// Returns the thrown message, or "(accepted)" when ParseHostRequest returns, so each case compares
// one string.
std::string ErrorOf(const std::string& message) {
    try {
        ParseHostRequest(message);
    } catch (const tov::Error& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(HostRequest, TakesTheFourFields) {
    // Field order does not matter, unknown members are ignored, left and top take the full signed
    // 32-bit range, and the URL scheme is matched without regard to case.
    const HostRequest r = ParseHostRequest(
        "{\"top\":-2147483648,\"left\":2147483647,\"pageUrl\":\"HTTPS://example.com/p?q=1#f\","
        "\"imageUrl\":\"http://127.0.0.1:8080/a.png\",\"extra\":{\"ignored\":[1,2]}}");
    EXPECT_EQ(r.ImageUrl, "http://127.0.0.1:8080/a.png");
    EXPECT_EQ(r.PageUrl, "HTTPS://example.com/p?q=1#f");
    EXPECT_EQ(r.Left, 2147483647);
    EXPECT_EQ(r.Top, -2147483648LL);
    // -0 is taken as the integer zero rather than refused.
    EXPECT_EQ(ParseHostRequest(Request("\"http://h/\"", "\"http://h/\"", "-0", "0")).Left, 0);
}

TEST(HostRequest, RefusesEveryFaultyField) {
    const std::string ok = "\"http://h/i.png\"";
    // The text inside the quotes is 9 + kMaxHostUrlLength bytes, over the bound; the accepted URL
    // further down has exactly kMaxHostUrlLength.
    const std::string longUrl = "\"http://h/" + std::string(tov::kMaxHostUrlLength, 'a') + "\"";
    // Each case has one fault, and the expected text shows which check catches it. 10.0 and 1e3
    // fail as not integers although their values are whole. The scheme must open the URL and be
    // followed by two slashes, and C1 controls such as U+0085 count as control characters.
    const struct {
        std::string message;
        const char* error;
    } cases[] = {
        {"[1]", "The message is not a JSON object"},
        {"\"x\"", "The message is not a JSON object"},
        {"{\"pageUrl\":" + ok + ",\"left\":1,\"top\":1}", "'imageUrl' is missing"},
        {"{\"imageUrl\":" + ok + ",\"left\":1,\"top\":1}", "'pageUrl' is missing"},
        {"{\"imageUrl\":" + ok + ",\"pageUrl\":" + ok + ",\"top\":1}", "'left' is missing"},
        {"{\"imageUrl\":" + ok + ",\"pageUrl\":" + ok + ",\"left\":1}", "'top' is missing"},
        {Request("null", ok), "'imageUrl' must be a string"},
        {Request("[\"http://h/\"]", ok), "'imageUrl' must be a string"},
        {Request(ok, "1"), "'pageUrl' must be a string"},
        {Request(ok, ok, "\"10\""), "'left' must be a number"},
        {Request(ok, ok, "true"), "'left' must be a number"},
        {Request(ok, ok, "1.5"), "'left' must be an integer"},
        {Request(ok, ok, "10.0"), "'left' must be an integer"},
        {Request(ok, ok, "1e3"), "'left' must be an integer"},
        {Request(ok, ok, "2147483648"), "'left' is out of range"},
        {Request(ok, ok, "10", "-2147483649"), "'top' is out of range"},
        {Request(ok, ok, "99999999999999999999999"), "'left' is out of range"},
        {Request("\"\"", ok), "'imageUrl' is not an http or https URL"},
        {Request("\"ftp://h/i.png\"", ok), "'imageUrl' is not an http or https URL"},
        {Request("\"file:///C:/Windows/win.ini\"", ok), "'imageUrl' is not an http or https URL"},
        {Request("\"data:image/png;base64,AAAA\"", ok), "'imageUrl' is not an http or https URL"},
        {Request(ok, "\"javascript:alert(1)\""), "'pageUrl' is not an http or https URL"},
        {Request(ok, "\"\""), "'pageUrl' is not an http or https URL"},
        {Request("\"h/http://x\"", ok), "'imageUrl' is not an http or https URL"},
        {Request("\"http:h/x\"", ok), "'imageUrl' is not an http or https URL"},
        {Request(longUrl, ok), "'imageUrl' is too long (at most 2048 bytes)"},
        {Request("\"http://h/a b\"", ok), "'imageUrl' holds a blank or a control character"},
        {Request(" \"http://h/\\t\"", ok), "'imageUrl' holds a blank or a control character"},
        {Request(ok, "\"http://h/\\u0000\""), "'pageUrl' holds a blank or a control character"},
        {Request(ok, "\"http://h/\\n\""), "'pageUrl' holds a blank or a control character"},
        {Request(ok, "\"http://h/\\u007f\""), "'pageUrl' holds a blank or a control character"},
        {Request(ok, "\"http://h/\\u0085\""), "'pageUrl' holds a blank or a control character"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf(c.message), c.error) << c.message;
    }
    // Not JSON at all: the parser's own message.
    EXPECT_EQ(ErrorOf("{\"imageUrl\":"), "Invalid JSON at offset 12: unexpected end");
    // A URL the widget could not take apart, with the reason.
    EXPECT_EQ(ErrorOf(Request("\"http://\"", ok)).rfind("'imageUrl' is not a valid URL: ", 0), 0u);
    EXPECT_EQ(ErrorOf(Request("\"http://h:99999/\"", ok)).rfind("'imageUrl' is not a valid URL", 0),
              0u);
    EXPECT_EQ(
        ErrorOf(Request("\"http://h\xC3\xA9/\"", ok)).rfind("'imageUrl' is not a valid URL", 0),
        0u);
    // User information goes with the URL; the widget, like a browser, asks the host after the
    // last "@".
    EXPECT_EQ(ErrorOf(Request("\"http://a@b@h/\"", ok)), "(accepted)");
    // The longest URL allowed passes.
    const std::string longest = "\"http://h/" + std::string(tov::kMaxHostUrlLength - 9, 'a') + "\"";
    EXPECT_EQ(ErrorOf(Request(longest, ok)), "(accepted)");
}

TEST(HostRequest, UrlsGoOnTheCommandLineAsAscii) {
    const struct {
        std::string utf8;
        std::string line;
    } cases[] = {
        {"http://h/a.png?x=1&y=%41#f", "http://h/a.png?x=1&y=%41#f"},
        {"http://h/\"q\"", "http://h/%22q%22"},
        {"http://h/caf\xC3\xA9/\xE2\x82\xAC", "http://h/caf%C3%A9/%E2%82%AC"},
        {"http://h/\xF0\x9F\x98\x80", "http://h/%F0%9F%98%80"},
        // DEL is ASCII and stays (a request refuses it anyway); the widget's GET encodes it.
        {"http://h/a\x7F", "http://h/a\x7F"},
    };
    // ASCII, existing %41 escapes included, stays as it is. Each byte of a multi-byte UTF-8
    // character, and a double quote, which a command line item could not carry, becomes %XX in
    // capitals.
    for (const auto& c : cases) {
        EXPECT_EQ(tov::UrlForCommandLine(c.utf8), c.line);
    }
}

TEST(HostRequest, SixArgumentsEndingInAdd) {
    // The JSON escapes decode first and UrlForCommandLine then encodes them as %22 and %C3%A9. The
    // fixed "web" and "Add" surround left and top, which go as decimal text.
    const HostRequest r =
        ParseHostRequest(Request("\"http://h/i\\\"x\\u00e9.png\"", "\"https://p/\"", "-40", "10"));
    EXPECT_EQ(tov::TovArguments(r),
              (std::vector<std::string>{"http://h/i%22x%C3%A9.png", "https://p/", "web", "-40",
                                        "10", "Add"}));
}

TEST(HostCommandLine, EachItemSplitsBackWhole) {
    using Args = std::vector<std::string>;
    const std::string program = "C:\\Program Files\\Tov\\Tov.Exe";
    // Items hold blanks, a tab, backslashes, a dollar sign, quotes and characters a command shell
    // treats specially; each must split back unchanged after the program path.
    const Args argsCases[] = {
        {"http://h/a.png", "http://h/", "web", "100", "200", "Add"},
        {"http://h/a b", "http://h/\\\\x\\", "w\teb", "-1", "$20", "Add"},
        {"http://h/?a=1&b=2|3^4%PATH%", "http://h/'x'", "web", "-2147483648", "0", "Add"},
    };
    for (const Args& args : argsCases) {
        const std::string line = tov::TovCommandLine(program, args);
        Args expected{program};
        expected.insert(expected.end(), args.begin(), args.end());
        EXPECT_EQ(tov::SplitCommandLine(line), expected) << line;
    }
    // Every item, the program included, is wrapped in double quotes even when it holds no blank.
    EXPECT_EQ(tov::TovCommandLine("C:\\T\\Tov.Exe", {"u", "p", "web", "1", "2", "Add"}),
              "\"C:\\T\\Tov.Exe\" \"u\" \"p\" \"web\" \"1\" \"2\" \"Add\"");
}

TEST(HostCommandLine, RefusesItemsThatCannotArriveWhole) {
    // Items with a double quote, a line break or a NUL byte are refused instead of escaped, as is
    // an empty program path.
    const std::vector<std::string> bad[] = {
        {"u", "", "web", "1", "2", "Add"}, // "" would vanish and shift the rest
        {"u\"x", "p", "web", "1", "2", "Add"},
        {"u\nx", "p", "web", "1", "2", "Add"},
        {std::string("u\0x", 3), "p", "web", "1", "2", "Add"},
    };
    for (const auto& args : bad) {
        EXPECT_THROW(tov::TovCommandLine("C:\\T\\Tov.Exe", args), tov::Error);
    }
    EXPECT_THROW(tov::TovCommandLine("", {"u"}), tov::Error);
}

TEST(HostCommandLine, InstallDirMustBeAbsolute) {
    // Accepted: a drive letter in either case followed by a backslash, or a server-and-share path;
    // bytes above 0x7F are not checked as UTF-8.
    for (const char* dir : {"C:\\Tov", "c:\\Program Files\\Tov", "\\\\server\\share\\Tov",
                            "C:\\Users\\J\xE9r\xF4me\\Tov"}) {
        EXPECT_NO_THROW(tov::CheckInstallDir(dir)) << dir;
    }
    // Refused: empty, relative, drive-relative, rooted without a drive, a server-and-share prefix
    // with no server name, a drive that is not a letter, and names holding a quote or a tab.
    for (const char* dir :
         {"", "Tov", "C:Tov", "\\Tov", "\\\\\\x", "..\\Tov", "1:\\Tov", "C:\\T\"ov", "C:\\T\tov"}) {
        EXPECT_THROW(tov::CheckInstallDir(dir), tov::Error) << dir;
    }
}

TEST(HostAnswer, IsJsonWithTheMessage) {
    // Without a notice the answer is only the ok member; a notice is quoted like any JSON string.
    EXPECT_EQ(tov::HostOkAnswer(), "{\"ok\":true}");
    EXPECT_EQ(tov::HostOkAnswer("run \"x\""), "{\"ok\":true,\"notice\":\"run \\\"x\\\"\"}");
    const tov::JsonValue answer = tov::ParseJson(tov::HostErrorAnswer("'left' \"x\"\n"));
    EXPECT_FALSE(answer.Find("ok")->Bool);
    EXPECT_EQ(answer.Find("error")->Text, "'left' \"x\"\n");
    // Bytes of another code page in a system message: still valid JSON.
    const tov::JsonValue mended = tov::ParseJson(tov::HostErrorAnswer("Acc\xE8s refus\xE9"));
    EXPECT_EQ(mended.Find("error")->Text, "Acc?s refus?");
    const tov::JsonValue utf8 = tov::ParseJson(tov::HostErrorAnswer("caf\xC3\xA9"));
    EXPECT_EQ(utf8.Find("error")->Text, "caf\xC3\xA9");
}

} // namespace
