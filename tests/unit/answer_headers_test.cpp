/*
 * Feeds header lines one by one to ParseAnswerHeader, all into the same AnswerHeaders, and
 * flattens the result into one string so each table row states the whole outcome. The flattened
 * text lists fields in a fixed order, whatever the order of the lines, with the handed-back cookie
 * lines last in the order received. The rows cover name matching, Content-Length agreement and
 * limits, which Transfer-Encoding counts as chunked, Connection tokens, and which of repeated
 * headers is kept.
 */
#include "core/http/answer_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tov {
namespace {

// The header lines of one answer, in order, as the client takes them: what is set and the
// cookie lines handed back, in one line of text.
std::string Parse(const std::vector<std::string>& lines) {
    AnswerHeaders headers;
    std::string cookies;
    for (const std::string& line : lines) {
        // A returned value is a cookie line to hand back, with Version2 telling Set-Cookie2 from
        // Set-Cookie.
        if (const auto cookie = ParseAnswerHeader(line, headers)) {
            cookies += cookie->Version2 ? " Set-Cookie2=" : " Set-Cookie=";
            cookies += cookie->Value;
        }
    }
    std::string text;
    if (headers.Location) {
        text += " Location=" + *headers.Location;
    }
    // A bad length still leaves a number and HasContentLength set, which is why the 1x and -1 rows
    // print both Content-Length and bad-length.
    if (headers.HasContentLength) {
        text += " Content-Length=" + std::to_string(headers.ContentLength);
    }
    if (headers.BadContentLength) {
        text += " bad-length";
    }
    if (headers.HasTransferEncoding) {
        // Chunked prints only under HasTransferEncoding; a coding list without chunked last shows
        // the bare name.
        text += headers.Chunked ? " Transfer-Encoding=chunked" : " Transfer-Encoding";
    }
    if (headers.ConnectionClose) {
        text += " close";
    }
    if (headers.ConnectionKeepAlive) {
        text += " keep-alive";
    }
    // The four optional text fields share one loop through pointers to the members; a present but
    // empty value still prints its label with nothing after it, as Location does in
    // EmptyFirstLocationCounts.
    for (const auto& [label, field] :
         {std::pair{" ETag=", &headers.ETag}, std::pair{" Last-Modified=", &headers.LastModified},
          std::pair{" Retry-After=", &headers.RetryAfter}, std::pair{" Date=", &headers.Date}}) {
        if (*field) {
            text += label + **field;
        }
    }
    text += cookies;
    // Each piece begins with a blank; dropping the first leaves one blank between pieces, and
    // nothing set gives the empty string.
    return text.empty() ? text : text.substr(1);
}

// One row: name becomes the test's name, lines go to Parse in order, and expected is the flattened
// text.
struct HeaderCase {
    const char* name;
    std::vector<std::string> lines;
    const char* expected;
};

class AnswerHeaderLines : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(AnswerHeaderLines, AreTakenAsTheClientNeedsThem) {
    EXPECT_EQ(Parse(GetParam().lines), GetParam().expected);
}

// Read from the rows: of disagreeing Content-Length values the later is kept and flagged bad, an
// empty value sets nothing, and a length too large saturates. Chunked counts only as the last
// coding of the last Transfer-Encoding line. Connection matches whole tokens in any case. The
// first Location, ETag, Retry-After and Date line wins, an empty Location included.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, AnswerHeaderLines,
    ::testing::Values(
        HeaderCase{"ContentLength", {"Content-Length: 5"}, "Content-Length=5"},
        HeaderCase{"NameCaseAndBlanksIgnored", {" content-LENGTH \t:  7 "}, "Content-Length=7"},
        HeaderCase{"ContentLengthListThatAgrees", {"Content-Length: 5, 5"}, "Content-Length=5"},
        HeaderCase{"ContentLengthsThatDisagree",
                   {"Content-Length: 1", "Content-Length: 2"},
                   "Content-Length=2 bad-length"},
        HeaderCase{
            "ContentLengthNotANumber", {"Content-Length: 1x"}, "Content-Length=1 bad-length"},
        HeaderCase{"ContentLengthNegative", {"Content-Length: -1"}, "Content-Length=0 bad-length"},
        HeaderCase{"ContentLengthEmptyCountsForNothing", {"Content-Length:  "}, ""},
        HeaderCase{"ContentLengthSaturates",
                   {"Content-Length: 123456789012345678901234567890"},
                   "Content-Length=281474976710656"},
        HeaderCase{
            "ChunkedLast", {"Transfer-Encoding: gzip, Chunked"}, "Transfer-Encoding=chunked"},
        HeaderCase{"ChunkedNotLast", {"Transfer-Encoding: chunked, gzip"}, "Transfer-Encoding"},
        HeaderCase{"LaterTransferEncodingDecides",
                   {"Transfer-Encoding: chunked", "Transfer-Encoding: gzip"},
                   "Transfer-Encoding"},
        HeaderCase{"OtherCodingBesideContentLength",
                   {"Transfer-Encoding: gzip", "Content-Length: 5"},
                   "Content-Length=5 Transfer-Encoding"},
        HeaderCase{"ConnectionTokens",
                   {"Connection: Keep-Alive, Upgrade", "connection: CLOSE"},
                   "close keep-alive"},
        HeaderCase{"ConnectionOtherToken", {"Connection: closed"}, ""},
        HeaderCase{"FirstOfTwoLocationsCounts",
                   {"Location: /first", "location: /second"},
                   "Location=/first"},
        HeaderCase{"EmptyFirstLocationCounts", {"Location:", "Location: /second"}, "Location="},
        HeaderCase{"ColonsInTheValueKept",
                   {"Location: http://a.test:81/x?y=:"},
                   "Location=http://a.test:81/x?y=:"},
        HeaderCase{"CookieLinesHandedBackInOrder",
                   {"Set-Cookie: a=1; Path=/", "set-cookie2: b=2; Version=1", "Set-Cookie: c=3"},
                   "Set-Cookie=a=1; Path=/ Set-Cookie2=b=2; Version=1 Set-Cookie=c=3"},
        // Validators go back byte for byte: a weak tag keeps its W/, a date its own spelling.
        HeaderCase{"ValidatorsAsReceived",
                   {"ETag: W/\"v1\"", "Last-Modified:  Sun, 06 Nov 1994 08:49:37 GMT "},
                   "ETag=W/\"v1\" Last-Modified=Sun, 06 Nov 1994 08:49:37 GMT"},
        HeaderCase{"FirstOfEachCounts",
                   {"etag: \"a\"", "ETag: \"b\"", "retry-after: 120", "Retry-After: 5",
                    "DATE: Mon, 07 Nov 1994 08:00:00 GMT", "Date: x"},
                   "ETag=\"a\" Retry-After=120 Date=Mon, 07 Nov 1994 08:00:00 GMT"},
        HeaderCase{"LinesWithoutColonIgnored", {"Location /x", "Content-Length 5"}, ""},
        HeaderCase{"OtherNamesIgnored",
                   {"X-Content-Length: 5", "Content-Lengths: 1", "Set-Cookie3: c=1", ": 5"},
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tov
