/*
 * Checks HttpClient against LoopbackServer, a local server that runs a handler for each accepted
 * connection with its number and records every request head and the count of connections. The
 * tests pin the exact bytes of request heads, with and without a proxy, and how bodies are read by
 * length, by chunks or until close. They also pin the messages and recorded state for status,
 * transport, size and time failures, and what LastAnswer, ResponseCode and Location keep. Cookies,
 * and when a connection is kept, reused, retried or replaced, are covered too. MemoryStream, which
 * each Get appends to, is checked on its own last.
 */
#include "core/http/http_client.h"

#include "fake_tls.h"
#include "loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tov {
namespace {

using test::LoopbackServer;

// The client's fixed User-Agent line; in every head it follows Referer and comes before Cookie,
// Proxy-Authorization and extra lines.
constexpr char kAgentLine[] = "User-Agent: Mozilla/3.0 (compatible; Quillon)\r\n";

// Data() can be null for an empty stream, as the last test shows after Clear, and a string cannot
// be built from a null pointer, so an empty literal is used instead.
std::string Text(const MemoryStream& stream) {
    return std::string(stream.Data() == nullptr ? "" : stream.Data(), stream.Size());
}

std::string Repeat(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

// The search resumes after the inserted text, so a replacement that itself contains from is not
// replaced again and the loop ends.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Answers every request on every connection with the same bytes, then closes.
LoopbackServer::Handler AnswerOnce(std::string answer) {
    // Receive returns the request head, or an empty string when the client closed without sending
    // one, so no answer goes to a connection that carried no request.
    return [answer](LoopbackServer& server, net::Connection& connection, int) {
        if (!server.Receive(connection).empty()) {
            test::Send(connection, answer);
        }
    };
}

// Answers each request with the same bytes and keeps the connection for more.
LoopbackServer::Handler AnswerKeepingOpen(std::string answer) {
    // Loops until the client closes, so every GET on a kept connection is answered on the same
    // one.
    return [answer](LoopbackServer& server, net::Connection& connection, int) {
        while (!server.Receive(connection).empty()) {
            test::Send(connection, answer);
        }
    };
}

std::string ErrorOf(HttpClient& client, const std::string& url, MemoryStream& stream) {
    try {
        client.Get(url, stream);
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

// The limits are in milliseconds and high enough that passing tests never reach them; the second
// is the read limit, which the stall test lowers to 200.
const HttpTimeouts kTestTimeouts{5000, 5000};

struct RequestCase {
    const char* name;
    const char* target; // appended to the server's URL
    const char* referer;
    const char* expected; // PORT stands for the server's port
};

class RequestLines : public ::testing::TestWithParam<RequestCase> {};

// The head is compared byte for byte, so the order of its lines and the fixed Content-Type and
// Accept values are checked too. The fragment is never sent, and an empty Referer sends no line.
TEST_P(RequestLines, AreSentInOrder) {
    const RequestCase& c = GetParam();
    LoopbackServer server(AnswerOnce("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    HttpClient client(kTestTimeouts);
    // Referer() is assignable, and what it holds is sent with later requests.
    client.Referer() = c.referer;
    MemoryStream stream;
    client.Get(server.Url(c.target), stream);
    ASSERT_EQ(server.Requests().size(), 1u);
    // The port is known only at run time, so expected heads write PORT and it is filled in here.
    EXPECT_EQ(server.Requests()[0], Replace(c.expected, "PORT", std::to_string(server.Port())));
}

// A blank, a quote, angle brackets and non-ASCII bytes in the target become %XX in capitals. CR
// and LF are cut from the Referer, so the would-be second header stays inside its value.
// Backslashes in the path become slashes, while those in the query stay.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, RequestLines,
    ::testing::Values(RequestCase{"WithReferer", "/pic.jpg?x=1&y=2#part", "http://page.test/a.html",
                                  "GET /pic.jpg?x=1&y=2 HTTP/1.1\r\n"
                                  "Content-Type: text/html\r\n"
                                  "Host: 127.0.0.1:PORT\r\n"
                                  "Accept: text/html, */*\r\n"
                                  "Referer: http://page.test/a.html\r\n"
                                  "User-Agent: Mozilla/3.0 (compatible; Quillon)\r\n"
                                  "\r\n"},
                      RequestCase{"EmptyRefererLeftOut", "", "",
                                  "GET / HTTP/1.1\r\n"
                                  "Content-Type: text/html\r\n"
                                  "Host: 127.0.0.1:PORT\r\n"
                                  "Accept: text/html, */*\r\n"
                                  "User-Agent: Mozilla/3.0 (compatible; Quillon)\r\n"
                                  "\r\n"},
                      RequestCase{"UnsafeBytesEncodedAndLineBreaksDropped", "/a b\"<>.png?q=\xE9",
                                  "x\r\nEvil: 1",
                                  "GET /a%20b%22%3C%3E.png?q=%E9 HTTP/1.1\r\n"
                                  "Content-Type: text/html\r\n"
                                  "Host: 127.0.0.1:PORT\r\n"
                                  "Accept: text/html, */*\r\n"
                                  "Referer: xEvil: 1\r\n"
                                  "User-Agent: Mozilla/3.0 (compatible; Quillon)\r\n"
                                  "\r\n"},
                      RequestCase{"QueryBackslashesStay", "\\d\\img.php?f=a\\b.png", "",
                                  "GET /d/img.php?f=a\\b.png HTTP/1.1\r\n"
                                  "Content-Type: text/html\r\n"
                                  "Host: 127.0.0.1:PORT\r\n"
                                  "Accept: text/html, */*\r\n"
                                  "User-Agent: Mozilla/3.0 (compatible; Quillon)\r\n"
                                  "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExtraLinesCase {
    const char* name;
    std::vector<HeaderLine> lines;
    const char* added; // after the client's own lines, before the empty line
};

class ExtraLines : public ::testing::TestWithParam<ExtraLinesCase> {};

// Lines go out only when given, after every line of the client's own (a cookie's included).
TEST_P(ExtraLines, FollowTheClientsOwnLines) {
    // Every answer sets the same cookie and the connection stays open, so all three GETs share it
    // and the last two carry the cookie line.
    LoopbackServer server(
        AnswerKeepingOpen("HTTP/1.1 200 OK\r\nSet-Cookie: s=1\r\nContent-Length: 0\r\n\r\n"));
    HttpClient client(kTestTimeouts);
    MemoryStream stream;
    client.Get(server.Url("/a.png"), stream); // sets the cookie
    client.GetWith(server.Url("/a.png"), stream, GetParam().lines);
    client.Get(server.Url("/a.png"), stream);
    const std::string own = "GET /a.png HTTP/1.1\r\n"
                            "Content-Type: text/html\r\n"
                            "Host: 127.0.0.1:" +
                            std::to_string(server.Port()) +
                            "\r\n"
                            "Accept: text/html, */*\r\n" +
                            kAgentLine + "Cookie: s=1\r\n";
    // The list is copied once, so the size check and the indexing see the same requests.
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], own + GetParam().added + "\r\n");
    EXPECT_EQ(requests[2], own + "\r\n") << "the lines were for one GET only";
}

// A line with an empty value is dropped whole, and CR and LF are cut from a value so it cannot
// begin a line of its own. Quotes, blanks and commas pass as given.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, ExtraLines,
    ::testing::Values(ExtraLinesCase{"None", {}, ""},
                      ExtraLinesCase{"ValidatorsAsGiven",
                                     {{"If-None-Match", "W/\"x y\""},
                                      {"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"},
                                      {"Cache-Control", "max-age=0"}},
                                     "If-None-Match: W/\"x y\"\r\n"
                                     "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                                     "Cache-Control: max-age=0\r\n"},
                      ExtraLinesCase{"EmptyValueLeftOut",
                                     {{"If-None-Match", ""}, {"Pragma", "no-cache"}},
                                     "Pragma: no-cache\r\n"},
                      // A value from a server must not add a line of its own.
                      ExtraLinesCase{"LineBreaksDropped",
                                     {{"If-None-Match", "\"a\"\r\nEvil: 1"}},
                                     "If-None-Match: \"a\"Evil: 1\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a refresh revalidates and backs off with comes from the last answer, a refused one
// included, and goes with the next GET.
TEST(HttpClient, LastAnswerKeepsItsCacheHeaders) {
    // Each connection answers one request and closes, so the three GETs arrive on connections 0, 1
    // and 2 and get the 304, the 503 and the 200 in that order.
    LoopbackServer server([](LoopbackServer& s, net::Connection& connection, int index) {
        if (s.Receive(connection).empty()) {
            return;
        }
        test::Send(connection, index == 0   ? "HTTP/1.1 304 Not Modified\r\nETag: W/\"v2\"\r\n"
                                              "Last-Modified: Mon, 07 Nov 1994 08:00:00 GMT\r\n"
                                              "Date: Tue, 08 Nov 1994 08:00:00 GMT\r\n\r\n"
                               : index == 1 ? "HTTP/1.1 503 Busy\r\nRetry-After: 120\r\n"
                                              "Content-Length: 0\r\n\r\n"
                                            : "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    HttpClient client(kTestTimeouts);
    MemoryStream stream;
    // A 304 throws like any other status outside 2xx, yet LastAnswer still records that the server
    // answered, with its validators and Date.
    EXPECT_EQ(ErrorOf(client, server.Url("/"), stream), "HTTP/1.1 304 Not Modified");
    EXPECT_EQ(client.LastAnswer().End, GetEnd::Answered);
    EXPECT_EQ(client.LastAnswer().ETag, "W/\"v2\"");
    EXPECT_EQ(client.LastAnswer().LastModified, "Mon, 07 Nov 1994 08:00:00 GMT");
    EXPECT_EQ(client.LastAnswer().Date, "Tue, 08 Nov 1994 08:00:00 GMT");
    EXPECT_EQ(client.LastAnswer().RetryAfter, std::nullopt);

    EXPECT_EQ(ErrorOf(client, server.Url("/"), stream), "HTTP/1.1 503 Busy");
    // Retry-After is kept as the text sent, and the 304's ETag is gone because LastAnswer
    // describes only the latest answer.
    EXPECT_EQ(client.LastAnswer().RetryAfter, "120");
    EXPECT_EQ(client.LastAnswer().ETag, std::nullopt);

    client.Get(server.Url("/"), stream);
    // A success without Retry-After clears it.
    EXPECT_EQ(client.LastAnswer().RetryAfter, std::nullopt);
}

struct ProxyCase {
    const char* name;
    const char* url;
    const char* user;
    const char* password;
    const char* target; // of the request line
    const char* host;
    const char* credentials;               // the Proxy-Authorization line's; empty: no line
    const char* proxyServer = "127.0.0.1"; // for "[::1]" the test's proxy listens on ::1
};

class ProxyRequest : public ::testing::TestWithParam<ProxyCase> {};

// Through a proxy the request line carries the absolute URL without its fragment, and Host names
// the origin, with a port only when the URL gave one. Proxy-Authorization follows User-Agent only
// when a user name is set; the case with a password but no user name sends no line.
TEST_P(ProxyRequest, CarriesTheWholeUrl) {
    const ProxyCase& c = GetParam();
    // The proxy listens on the IPv6 loopback when the case names [::1], so the bracketed form has
    // to reach it.
    LoopbackServer proxy(AnswerOnce("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                         std::string(c.proxyServer) == "[::1]"
                             ? test::LoopbackListener::Address::V6
                             : test::LoopbackListener::Address::V4);
    HttpClient client(kTestTimeouts);
    client.ProxyParams().ProxyServer = c.proxyServer;
    client.ProxyParams().ProxyPort = proxy.Port();
    client.ProxyParams().ProxyUsername = c.user;
    client.ProxyParams().ProxyPassword = c.password;
    client.Referer() = "http://page.test/";
    MemoryStream stream;
    client.Get(c.url, stream);
    // The proxy's answer becomes the body just as an origin's would.
    EXPECT_EQ(Text(stream), "ok");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    std::string expected = "GET " + std::string(c.target) + " HTTP/1.1\r\n";
    expected += "Content-Type: text/html\r\nHost: " + std::string(c.host) + "\r\n";
    expected += "Accept: text/html, */*\r\nReferer: http://page.test/\r\n";
    expected += kAgentLine;
    if (*c.credentials != '\0') {
        expected += "Proxy-Authorization: " + std::string(c.credentials) + "\r\n";
    }
    EXPECT_EQ(proxy.Requests()[0], expected + "\r\n");
}

// A URL without a path gets "/", and backslashes before the query become slashes while those in it
// stay. Each credentials value is the Basic encoding of user and password joined by a colon.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, ProxyRequest,
    ::testing::Values(ProxyCase{"DefaultPortWithCredentials", "http://example.test/a/b.png?q=1#f",
                                "user", "pass", "http://example.test/a/b.png?q=1", "example.test",
                                "Basic dXNlcjpwYXNz"},
                      // Credentials whose encoding ends in two and in one padding character.
                      ProxyCase{"CredentialsPaddedTwice", "http://example.test/", "user", "p\xE9",
                                "http://example.test/", "example.test", "Basic dXNlcjpw6Q=="},
                      ProxyCase{"CredentialsPaddedOnce", "http://example.test/", "u", "secret",
                                "http://example.test/", "example.test", "Basic dTpzZWNyZXQ="},
                      ProxyCase{"OtherPortNoUserName", "http://example.test:8080", "", "secret",
                                "http://example.test:8080/", "example.test:8080", ""},
                      ProxyCase{"QueryBackslashesStay", "http://example.test\\d\\i.php?f=a\\b", "",
                                "", "http://example.test/d/i.php?f=a\\b", "example.test", ""},
                      ProxyCase{"BracketedIpv6Proxy", "http://example.test/", "", "",
                                "http://example.test/", "example.test", "", "[::1]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, ProxyRefusalAndBadProxyPortFail) {
    LoopbackServer proxy(AnswerOnce("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                    "Content-Length: 0\r\n\r\n"));
    HttpClient client(kTestTimeouts);
    client.ProxyParams().ProxyServer = "127.0.0.1";
    client.ProxyParams().ProxyPort = proxy.Port();
    MemoryStream stream;
    EXPECT_EQ(ErrorOf(client, "http://example.test/", stream),
              "HTTP/1.1 407 Proxy Authentication Required");
    EXPECT_EQ(client.ResponseCode(), 407);

    // Ports 0, -1 and 65536 are refused before connecting, which is why the proxy counts a single
    // connection for the whole test.
    for (const std::int32_t port : {0, -1, 65536}) {
        client.ProxyParams().ProxyPort = port;
        EXPECT_EQ(ErrorOf(client, "http://example.test/", stream),
                  "The proxy port " + std::to_string(port) + " is not a valid TCP port");
    }
    EXPECT_EQ(proxy.Connections(), 1);
}

struct BodyCase {
    const char* name;
    std::vector<std::string> pieces; // sent one after another, then the server closes
    std::string body;
    int code;
};

class Bodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(Bodies, AreReadWhole) {
    const BodyCase& c = GetParam();
    // The handler reads the request and sends every piece before closing, so a body read until
    // close ends where the last piece does. Pieces also let a case split the head at any point.
    LoopbackServer server([&c](LoopbackServer& s, net::Connection& connection, int) {
        s.Receive(connection);
        for (const std::string& piece : c.pieces) {
            test::Send(connection, piece);
        }
    });
    HttpClient client(kTestTimeouts);
    MemoryStream stream;
    stream.Write("<", 1); // the body is appended to what the stream holds
    client.Get(server.Url("/img"), stream);
    EXPECT_EQ(Text(stream), "<" + c.body);
    // ResponseCode is the final answer's code, so a skipped 100 never shows.
    EXPECT_EQ(client.ResponseCode(), c.code);
}

// Chunk sizes are hex, so A is 10, and a blank after it is allowed. Chunk extensions after ';' and
// trailer lines are dropped, and chunked wins over Content-Length. Any other transfer coding is
// read until close, ignoring Content-Length, and 100 answers are skipped. Bare LF line ends and
// folded header lines are read, and any 2xx, 204 included, succeeds.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, Bodies,
    ::testing::Values(
        BodyCase{
            "ContentLength", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, "hello", 200},
        BodyCase{"ContentLengthInPieces",
                 {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 11\r", "\n\r\nhello", " world"},
                 "hello world",
                 200},
        BodyCase{"BinaryBody",
                 {std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n\0\r\n\xff\n\0", 44)},
                 std::string("\0\r\n\xff\n\0", 6),
                 200},
        BodyCase{"Chunked",
                 {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "5;name=value\r\nhello\r\nA \r\n, chunked!\r\n0\r\nTrailer: x\r\n\r\n"},
                 "hello, chunked!",
                 200},
        BodyCase{"ChunkedWinsOverContentLength",
                 {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "2\r\nab\r\n0\r\n\r\n"},
                 "ab",
                 200},
        BodyCase{"ManySmallChunks",
                 {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                  Repeat("1\r\nx\r\n", 250000), "0\r\n\r\n"},
                 std::string(250000, 'x'),
                 200},
        BodyCase{"UntilClose", {"HTTP/1.0 200 OK\r\n\r\nuntil ", "the end"}, "until the end", 200},
        BodyCase{
            "OtherCodingRunsUntilCloseWhateverTheLength",
            {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\n", "abcdef"},
            "abcdef",
            200},
        BodyCase{"Continue100Skipped",
                 {"HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n",
                  "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
                 "ok",
                 200},
        BodyCase{"BareLineFeedsAndFoldedHeader",
                 {"HTTP/1.1 200 OK\nX-Long: a\n  b\nContent-Length: 2\n\nok"},
                 "ok",
                 200},
        BodyCase{
            "OtherSuccessStatus", {"HTTP/1.1 203 Other\r\nContent-Length: 1\r\n\r\nx"}, "x", 203},
        BodyCase{"NoContent", {"HTTP/1.1 204 No Content\r\n\r\n"}, "", 204}),
    [](const auto& info) { return std::string(info.param.name); });

struct StatusCase {
    const char* name;
    const char* answer;
    const char* message;
    const char* version;
    int code;
    const char* location; // PORT stands for the server's port
};

class Statuses : public ::testing::TestWithParam<StatusCase> {};

TEST_P(Statuses, FailWithTheStatusLine) {
    const StatusCase& c = GetParam();
    LoopbackServer server(AnswerOnce(c.answer));
    HttpClient client(kTestTimeouts);
    MemoryStream stream;
    try {
        // The path has a directory, so a relative location has something to resolve against.
        client.Get(server.Url("/dir/a.jpg?q"), stream);
        ADD_FAILURE() << "no error";
    } catch (const HttpStatusError& error) {
        // The message is the status line exactly as it arrived, extra spaces kept, and Status
        // splits it into version and code.
        EXPECT_STREQ(error.what(), c.message);
        EXPECT_EQ(error.Status().Version, c.version);
        EXPECT_EQ(error.Status().Code, c.code);
    }
    EXPECT_EQ(client.ResponseCode(), c.code);
    // Location is resolved against the request URL: an absolute path against the host, a bare name
    // against /dir/, and a host-relative one with the request's scheme. Without the header it is
    // empty.
    EXPECT_EQ(client.Location(), Replace(c.location, "PORT", std::to_string(server.Port())));
    // Even a status error whose answer has a body writes nothing to the stream.
    EXPECT_EQ(stream.Size(), 0u);
    // A status error still counts as answered in LastAnswer, unlike refused, unconnected or
    // timed-out attempts.
    EXPECT_EQ(client.LastAnswer().End, GetEnd::Answered);
}

// With two blanks before the code, Version keeps one of them, so Version is everything before the
// blank that precedes the code. Every final status outside 2xx fails, and so does 101, which is
// not skipped like 100.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, Statuses,
    ::testing::Values(
        StatusCase{"Http10Found", "HTTP/1.0 302 Found\r\nLocation: /next.jpg\r\n\r\n",
                   "HTTP/1.0 302 Found", "HTTP/1.0", 302, "http://127.0.0.1:PORT/next.jpg"},
        StatusCase{"Http10BareStatusRelativeLocation", "HTTP/1.0 302\r\nLocation: b.jpg\r\n\r\n",
                   "HTTP/1.0 302", "HTTP/1.0", 302, "http://127.0.0.1:PORT/dir/b.jpg"},
        StatusCase{"ExtraBlanksStayInTheVersion", "HTTP/1.0  302 Found\r\n\r\n",
                   "HTTP/1.0  302 Found", "HTTP/1.0 ", 302, ""},
        StatusCase{
            "Http11FoundAbsolute",
            "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nlocation: http://other.test/x\r\n\r\n",
            "HTTP/1.1 302 Found", "HTTP/1.1", 302, "http://other.test/x"},
        StatusCase{"HostRelative", "HTTP/1.1 301 Moved\r\nLocation: //cdn.test/y.png\r\n\r\n",
                   "HTTP/1.1 301 Moved", "HTTP/1.1", 301, "http://cdn.test/y.png"},
        StatusCase{"NotFoundWithBody", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope",
                   "HTTP/1.1 404 Not Found", "HTTP/1.1", 404, ""},
        StatusCase{"NotModified", "HTTP/1.1 304 Not Modified\r\n\r\n", "HTTP/1.1 304 Not Modified",
                   "HTTP/1.1", 304, ""},
        StatusCase{"SpacesKept", "HTTP/1.1 500  Odd  reason \r\n\r\n", "HTTP/1.1 500  Odd  reason ",
                   "HTTP/1.1", 500, ""},
        StatusCase{"OtherInterim", "HTTP/1.1 101 Switching\r\n\r\n", "HTTP/1.1 101 Switching",
                   "HTTP/1.1", 101, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, LocationIsThatOfTheLastAnswer) {
    LoopbackServer server([](LoopbackServer& s, net::Connection& connection, int index) {
        if (!s.Receive(connection).empty()) {
            // Connection 0 gives the redirect and closes, so the second GET opens connection 1 and
            // gets the 200.
            test::Send(connection, index == 0 ? "HTTP/1.0 302 Found\r\nLocation: /next\r\n\r\n"
                                              : "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        }
    });
    HttpClient client(kTestTimeouts);
    MemoryStream stream;
    EXPECT_EQ(ErrorOf(client, server.Url("/"), stream), "HTTP/1.0 302 Found");
    EXPECT_EQ(client.Location(), server.Url("/next"));
    client.Get(server.Url("/"), stream);
    EXPECT_EQ(client.Location(), "") << "an answer without Location clears it";
}

struct TransportCase {
    const char* name;
    std::string answer; // the server closes after it
    const char* message;
};

class TransportFailures : public ::testing::TestWithParam<TransportCase> {};

TEST_P(TransportFailures, FailWithTheClientsMessage) {
    const TransportCase& c = GetParam();
    LoopbackServer server(AnswerOnce(c.answer));
    HttpClient client(kTestTimeouts);
    MemoryStream stream;
    EXPECT_EQ(ErrorOf(client, server.Url("/"), stream), c.message);
    // Transport failures leave ResponseCode at 0, while status errors set it to the code.
    EXPECT_EQ(client.ResponseCode(), 0);
    EXPECT_EQ(stream.Size(), 0u); // nothing of a broken body is left behind
    // Nor is memory taken for more than arrived, whatever size the server announced.
    EXPECT_LE(stream.Capacity(), std::size_t{1} << 20);
}

// One character over the line limit, so a line made of it alone is refused.
const std::string kLongLine(HttpClient::kMaxLineLength + 1, 'x');

// 268435456 is exactly 256 MiB: it is accepted, then fails as incomplete when the body breaks off.
// 268435457, and chunk size 10000001 hex, the same number, are refused on sight, fffffff hex is
// under the bound, and a size too long for any integer is refused the same way. Each padding line
// is 16009 bytes, under the line limit, and 66 of them make 1056594, over the 1048576 of 1 MiB.
// Interim answers and trailers count toward the same bound.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, TransportFailures,
    ::testing::Values(
        TransportCase{"ClosedWithoutAnswer", "",
                      "Connection closed by the server without an answer"},
        TransportCase{"NotHttp", "ICY 200 OK\r\n\r\n", "The server's answer is not HTTP"},
        TransportCase{"ClosedInHead", "HTTP/1.1 200 OK\r\nContent-Le",
                      "Connection closed by the server before the answer was complete"},
        TransportCase{"ClosedInBody", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
                      "Connection closed by the server before the answer was complete"},
        TransportCase{"ClosedInHugeBody", "HTTP/1.1 200 OK\r\nContent-Length: 268435456\r\n\r\nabc",
                      "Connection closed by the server before the answer was complete"},
        TransportCase{"ClosedInHugeChunk",
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffff\r\nab",
                      "Connection closed by the server before the answer was complete"},
        TransportCase{"ClosedInChunk",
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
                      "Connection closed by the server before the answer was complete"},
        TransportCase{"BadContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n1",
                      "Invalid Content-Length in the answer"},
        TransportCase{"ConflictingContentLength",
                      "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n12",
                      "Invalid Content-Length in the answer"},
        TransportCase{"BadChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                      "Invalid chunk size in the answer"},
        TransportCase{"ChunkWithoutLineEnd",
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
                      "Invalid chunked encoding in the answer"},
        TransportCase{"ContentLengthOverBound",
                      "HTTP/1.1 200 OK\r\nContent-Length: 268435457\r\n\r\n",
                      "The answer's body is larger than 256 MiB"},
        TransportCase{"ChunkOverBound",
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000001\r\n",
                      "The answer's body is larger than 256 MiB"},
        TransportCase{"HugeChunkSize",
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n",
                      "The answer's body is larger than 256 MiB"},
        TransportCase{"LongStatusLine", "HTTP/1.1 200 " + kLongLine + "\r\n\r\n",
                      "A line of the answer is longer than 16384 characters"},
        TransportCase{"LongHeaderLine", "HTTP/1.1 200 OK\r\n" + kLongLine + "\r\n\r\n",
                      "A line of the answer is longer than 16384 characters"},
        TransportCase{"EndlessHeader",
                      "HTTP/1.1 200 OK\r\n" +
                          Repeat("X-Pad: " + std::string(16000, 'p') + "\r\n", 66),
                      "The answer's header is larger than 1 MiB"},
        TransportCase{
            "EndlessInterimAnswers",
            Repeat("HTTP/1.1 100 Continue\r\nX: " + std::string(16000, 'c') + "\r\n\r\n", 66),
            "The answer's header is larger than 1 MiB"},
        TransportCase{"EndlessTrailer",
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n" +
                          Repeat("T: " + std::string(16000, 't') + "\r\n", 66),
                      "The answer's header is larger than 1 MiB"},
        TransportCase{"LongLineNeverEnding", "HTTP/1.1 200 OK\r\nX: " + kLongLine + kLongLine,
                      "A line of the answer is longer than 16384 characters"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, LinesUpToTheLimitAreRead) {
    // 16384 characters before the line end, bare LF and CR LF alike.
    const std::string header = "X-Pad: " + std::string(HttpClient::kMaxLineLength - 7, 'p');
    LoopbackServer server(AnswerKeepingOpen("HTTP/1.1 200 OK\r\n" + header + "\r\n" + header +
                                            "\nContent-Length: 2\r\n\r\nok"));
    HttpClient client(kTestTimeouts);
    MemoryStream stream;
    client.Get(server.Url("/"), stream);
    EXPECT_EQ(Text(stream), "ok");
}

TEST(HttpClient, SchemesOtherThanHttpFailWithoutConnecting) {
    LoopbackServer server(AnswerOnce("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    HttpClient client(kTestTimeouts);
    MemoryStream stream;
    // HttpsEnabled keeps its default here, so https is refused before connecting and LastAnswer
    // records NotAllowed; ftp and a text without a scheme fail while the URL is parsed.
    const std::string https = "https://127.0.0.1:" + std::to_string(server.Port()) + "/a.png";
    EXPECT_EQ(ErrorOf(client, https, stream),
              "Secure connections (https) are not supported: " + https);
    EXPECT_EQ(client.LastAnswer().End, GetEnd::NotAllowed);
    EXPECT_EQ(ErrorOf(client, "ftp://127.0.0.1/a.png", stream),
              "Unsupported URL scheme \"ftp\" in \"ftp://127.0.0.1/a.png\"");
    EXPECT_EQ(ErrorOf(client, "not a url", stream), "Invalid URL \"not a url\": no scheme");
    EXPECT_EQ(server.Connections(), 0);
}

TEST(HttpClient, RefusedConnectionFails) {
    std::uint16_t port = 0;
    {
        // Destroying the listener at the end of the block frees its port, so nothing listens there
        // when the client connects; the system's reason after the prefix is not pinned.
        test::LoopbackListener listener;
        port = listener.Port();
    }
    HttpClient client(kTestTimeouts);
    MemoryStream stream;
    const std::string message =
        ErrorOf(client, "http://127.0.0.1:" + std::to_string(port) + "/", stream);
    EXPECT_EQ(message.rfind("Could not connect to 127.0.0.1:" + std::to_string(port) + ": ", 0), 0u)
        << message;
    // NotConnected sets a refused connection apart from one that answered or timed out.
    EXPECT_EQ(client.LastAnswer().End, GetEnd::NotConnected);
}

TEST(HttpClient, StalledServerHitsTheReadLimit) {
    // Both a silent server and one that stops four bytes into a nine-byte body hit the 200 ms read
    // limit, and the partial body is removed from the stream.
    for (const std::string answer : {"", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\npart"}) {
        LoopbackServer server([answer](LoopbackServer& s, net::Connection& connection, int) {
            s.Receive(connection);
            test::Send(connection, answer);
            // The connection stays open until the client gives up, so only the client's read limit
            // can end the wait.
            test::WaitForClose(connection);
        });
        HttpClient client(HttpTimeouts{5000, 200});
        MemoryStream stream;
        EXPECT_EQ(ErrorOf(client, server.Url("/"), stream), "Read timed out");
        EXPECT_EQ(stream.Size(), 0u);
        EXPECT_EQ(client.LastAnswer().End, GetEnd::TimedOut);
    }
}

TEST(HttpClient, TricklingServerHitsTheAttemptLimit) {
    // A byte every 20 ms never trips the limit on each wait, which is set above the attempt's
    // so that a slow machine cannot trip it either; the whole attempt has its own limit.
    LoopbackServer server([](LoopbackServer& s, net::Connection& connection, int) {
        s.Receive(connection);
        const std::string answer = "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(100, 'x');
        try {
            for (const char c : answer) {
                test::Send(connection, std::string(1, c));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } catch (const Error&) {
            // The client gave up.
        }
    });
    // The third value limits the whole attempt. The 127-byte head at 20 ms a byte would take over
    // two seconds, well past 500 ms, while no single wait comes near the 2000 ms read limit.
    HttpClient client(HttpTimeouts{5000, 2000, 500});
    MemoryStream stream;
    EXPECT_EQ(ErrorOf(client, server.Url("/"), stream), "The server took too long over its answer");
    EXPECT_EQ(stream.Size(), 0u);
    EXPECT_EQ(client.LastAnswer().End, GetEnd::TimedOut);
}

struct CookieCase {
    const char* name;
    const char* answer;     // to the first request; the second is answered plainly
    const char* cookieLine; // of the second request
};

class AnswerCookies : public ::testing::TestWithParam<CookieCase> {};

TEST_P(AnswerCookies, GoBackWithTheNextRequest) {
    const CookieCase& c = GetParam();
    LoopbackServer server([&c](LoopbackServer& s, net::Connection& connection, int index) {
        if (!s.Receive(connection).empty()) {
            test::Send(connection,
                       index == 0 ? c.answer : "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        }
    });
    HttpClient client(kTestTimeouts);
    MemoryStream stream;
    // The first GET may throw, as in the 302 case, so its outcome is ignored; only the cookies it
    // leaves matter.
    ErrorOf(client, server.Url("/pic.png"), stream);
    client.Get(server.Url("/pic.png"), stream);
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first request carries no cookie, since none had arrived yet.
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
    const std::string tail = std::string(kAgentLine) + "Cookie: " + c.cookieLine + "\r\n\r\n";
    ASSERT_GE(requests[1].size(), tail.size());
    // The Cookie line must be the last in the head, right after User-Agent.
    EXPECT_EQ(requests[1].substr(requests[1].size() - tail.size()), tail);
}

// The cookie whose Path does not cover /pic.png is not sent, Set-Cookie2 values lose their quotes,
// and attributes are not sent back. Cookies are joined with "; " in the order they arrived.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, AnswerCookies,
    ::testing::Values(CookieCase{"SetCookieAndSetCookie2",
                                 "HTTP/1.1 200 OK\r\n"
                                 "Set-Cookie: session=abc; Path=/\r\n"
                                 "Set-Cookie: other=1; Path=/elsewhere\r\n"
                                 "Set-Cookie2: v2=\"two\"; Version=1\r\n"
                                 "Content-Length: 0\r\n\r\n",
                                 "session=abc; v2=two"},
                      CookieCase{"FromARefusedAnswer",
                                 "HTTP/1.0 302 Found\r\nSet-Cookie: login=1\r\n"
                                 "Location: /next\r\n\r\n",
                                 "login=1"},
                      // An interim answer's header lines are skipped whole.
                      CookieCase{"NotFromAnInterimAnswer",
                                 "HTTP/1.1 100 Continue\r\nSet-Cookie: early=1\r\n\r\n"
                                 "HTTP/1.1 200 OK\r\nSet-Cookie: late=2\r\n"
                                 "Content-Length: 0\r\n\r\n",
                                 "late=2"}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeepAliveCase {
    const char* name;
    const char* answer;
    int connections; // for two GETs
};

class KeepAlive : public ::testing::TestWithParam<KeepAliveCase> {};

TEST_P(KeepAlive, ReusesTheConnectionOnlyWhenAllowed) {
    const KeepAliveCase& c = GetParam();
    LoopbackServer server(AnswerKeepingOpen(c.answer));
    HttpClient client(kTestTimeouts);
    MemoryStream stream;
    client.Get(server.Url("/1"), stream);
    client.Get(server.Url("/2"), stream);
    // Both bodies land in the same stream, which Get appends to.
    EXPECT_EQ(Text(stream), "okok");
    // Connections counts accepted connections, so 1 means the second GET reused the first one's
    // connection.
    EXPECT_EQ(server.Connections(), c.connections);
    EXPECT_EQ(server.Requests().size(), 2u);
}

// HTTP/1.1 keeps the connection unless Connection: close, chunked and Content-Length bodies alike;
// HTTP/1.0 closes it unless Connection: Keep-Alive.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, KeepAlive,
    ::testing::Values(
        KeepAliveCase{"Http11", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 1},
        KeepAliveCase{"Http11Chunked",
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
                      1},
        KeepAliveCase{"Http11Close",
                      "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", 2},
        KeepAliveCase{"Http10", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", 2},
        KeepAliveCase{"Http10KeepAlive",
                      "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok",
                      1}),
    [](const auto& info) { return std::string(info.param.name); });

// What the server does on one connection.
enum class OnConnection {
    Serve,             // answers every request
    AnswerOnce,        // answers one request, then closes
    AnswerOneDropNext, // answers one request, takes the next and closes without answering
    DropFirst,         // takes one request and closes without answering
};

struct ClosedConnectionCase {
    const char* name;
    std::vector<OnConnection> script;  // connection by connection; later ones are served
    std::vector<std::string> outcomes; // of GETs one after another: the body or the error
    int connections;
    // Every head the server took, including those dropped without an answer.
    std::size_t requests;
};

class ClosedConnections : public ::testing::TestWithParam<ClosedConnectionCase> {};

TEST_P(ClosedConnections, AreRetriedOnceWhenTheyWereKept) {
    const ClosedConnectionCase& c = GetParam();
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    LoopbackServer server([&c, &ok](LoopbackServer& s, net::Connection& connection, int index) {
        // Connections past the script are served, so a retry or later GET finds a working server
        // once the script is used up.
        const OnConnection what = static_cast<std::size_t>(index) < c.script.size()
                                      ? c.script[index]
                                      : OnConnection::Serve;
        // DropFirst closes right after reading the request; an empty head means the client closed
        // first.
        if (s.Receive(connection).empty() || what == OnConnection::DropFirst) {
            return;
        }
        test::Send(connection, ok);
        if (what == OnConnection::AnswerOneDropNext) {
            // Reads the next request but returns without answering it, which closes the kept
            // connection under the client.
            s.Receive(connection);
            return;
        }
        // Only Serve keeps answering; AnswerOnce falls through and closes after its one answer.
        while (what == OnConnection::Serve && !s.Receive(connection).empty()) {
            test::Send(connection, ok);
        }
    });
    HttpClient client(kTestTimeouts);
    std::vector<std::string> outcomes;
    for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
        MemoryStream stream;
        const std::string error = ErrorOf(client, server.Url("/" + std::to_string(i)), stream);
        // The body or the error text goes into one vector, so a case states all its outcomes in
        // one comparison.
        outcomes.push_back(error == "(no error)" ? Text(stream) : error);
    }
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(server.Connections(), c.connections);
    EXPECT_EQ(server.Requests().size(), c.requests);
}

constexpr char kNoAnswer[] = "Connection closed by the server without an answer";

// KeptDroppedUnansweredIsRetried traced: GET 0 is answered on connection 0, and GET 1 reuses it,
// gets no answer and is sent again on connection 1, making 2 connections and 3 requests. A
// connection closed while idle is replaced without losing a request. A fresh connection that drops
// is not retried, and a retry that is dropped too fails with kNoAnswer.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, ClosedConnections,
    ::testing::Values(
        ClosedConnectionCase{"KeptDroppedUnansweredIsRetried",
                             {OnConnection::AnswerOneDropNext},
                             {"ok", "ok"},
                             2,
                             3},
        ClosedConnectionCase{
            "KeptClosedWhileIdleIsReplaced", {OnConnection::AnswerOnce}, {"ok", "ok"}, 2, 2},
        ClosedConnectionCase{"RetriedOnlyOnce",
                             {OnConnection::AnswerOneDropNext, OnConnection::DropFirst},
                             {"ok", kNoAnswer},
                             2,
                             3},
        ClosedConnectionCase{
            "FreshDroppedIsNotRetried", {OnConnection::DropFirst}, {kNoAnswer, "ok"}, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, AnotherServerGetsItsOwnConnection) {
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    LoopbackServer first(AnswerKeepingOpen(ok));
    LoopbackServer second(AnswerKeepingOpen(ok));
    HttpClient client(kTestTimeouts);
    MemoryStream stream;
    client.Get(first.Url("/"), stream);
    client.Get(second.Url("/"), stream);
    client.Get(first.Url("/"), stream);
    EXPECT_EQ(Text(stream), "okokok");
    // The client does not keep the first server's connection while using the second, so going back
    // to the first opens a new one there.
    EXPECT_EQ(first.Connections(), 2);
    EXPECT_EQ(second.Connections(), 1);
}

// Serves every GET and CONNECT on every connection and logs the first line of each head that
// arrives (the fake TLS hello too) with its connection's number: "0 GET /1 HTTP/1.1".
LoopbackServer::Handler ServeAndLog(std::vector<std::string>& log) {
    return [&log](LoopbackServer& server, net::Connection& connection, int index) {
        for (;;) {
            const std::string head = server.Receive(connection);
            if (head.empty()) {
                return;
            }
            // Keeping up to the first CR LF logs only the request line or the hello line.
            log.push_back(std::to_string(index) + " " + head.substr(0, head.find("\r\n")));
            // CONNECT is answered so the client goes on to TLS inside the tunnel; a head that is
            // neither CONNECT nor GET, such as the TLS hello, is only logged.
            if (head.rfind("CONNECT ", 0) == 0) {
                test::Send(connection, "HTTP/1.1 200 Connection established\r\n\r\n");
            } else if (head.rfind("GET ", 0) == 0) {
                test::Send(connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            }
        }
    };
}

struct ConnectionKindCase {
    const char* name;
    bool viaProxy;   // the server plays the proxy
    const char* url; // of the first GET; the second is the same with the other scheme
    const char* other;
    std::vector<std::string> log;
};

class ConnectionKinds : public ::testing::TestWithParam<ConnectionKindCase> {};

// A kept connection to the same host and port (or the same proxy) is no place for a request of
// the other kind: an https request opens its own tunnel and TLS, a plain one its own connection.
TEST_P(ConnectionKinds, AreNeverMixedOnAKeptConnection) {
    const ConnectionKindCase& c = GetParam();
    std::vector<std::string> log;
    {
        LoopbackServer server(ServeAndLog(log));
        HttpClient client(kTestTimeouts, {}, test::FakeTls());
        // HttpsEnabled is set so https URLs are fetched instead of refused.
        client.HttpsEnabled() = true;
        if (c.viaProxy) {
            client.ProxyParams().ProxyServer = "127.0.0.1";
            client.ProxyParams().ProxyPort = server.Port();
        }
        const std::string port = std::to_string(server.Port());
        MemoryStream stream;
        // PORT in the case URLs becomes the server's port at run time.
        client.Get(Replace(c.url, "PORT", port), stream);
        client.Get(Replace(c.other, "PORT", port), stream);
        EXPECT_EQ(Text(stream), "okok");
    } // the client closes its connection first, so the server's thread ends
    EXPECT_EQ(log, c.log);
}

// Direct https opens its own connection, hello first. Through the proxy it opens a CONNECT tunnel
// naming host and port, and the hello names the host alone. GETs inside the tunnel use the origin
// form, while plain ones keep the absolute URL.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, ConnectionKinds,
    ::testing::Values(
        ConnectionKindCase{"PlainThenHttps",
                           false,
                           "http://127.0.0.1:PORT/1",
                           "https://127.0.0.1:PORT/2",
                           {"0 GET /1 HTTP/1.1", "1 FAKE-TLS 127.0.0.1", "1 GET /2 HTTP/1.1"}},
        ConnectionKindCase{"HttpsThenPlain",
                           false,
                           "https://127.0.0.1:PORT/1",
                           "http://127.0.0.1:PORT/2",
                           {"0 FAKE-TLS 127.0.0.1", "0 GET /1 HTTP/1.1", "1 GET /2 HTTP/1.1"}},
        // The same kind keeps its connection, TLS included.
        ConnectionKindCase{"HttpsThenHttps",
                           false,
                           "https://127.0.0.1:PORT/1",
                           "https://127.0.0.1:PORT/2",
                           {"0 FAKE-TLS 127.0.0.1", "0 GET /1 HTTP/1.1", "0 GET /2 HTTP/1.1"}},
        ConnectionKindCase{"PlainThenHttpsThroughTheProxy",
                           true,
                           "http://example.test:8443/1",
                           "https://example.test:8443/2",
                           {"0 GET http://example.test:8443/1 HTTP/1.1",
                            "1 CONNECT example.test:8443 HTTP/1.1", "1 FAKE-TLS example.test",
                            "1 GET /2 HTTP/1.1"}},
        ConnectionKindCase{"HttpsThenPlainThroughTheProxy",
                           true,
                           "https://example.test:8443/1",
                           "http://example.test:8443/2",
                           {"0 CONNECT example.test:8443 HTTP/1.1", "0 FAKE-TLS example.test",
                            "0 GET /1 HTTP/1.1", "1 GET http://example.test:8443/2 HTTP/1.1"}},
        ConnectionKindCase{"HttpsThenHttpsThroughTheProxy",
                           true,
                           "https://example.test:8443/1",
                           "https://example.test:8443/2",
                           {"0 CONNECT example.test:8443 HTTP/1.1", "0 FAKE-TLS example.test",
                            "0 GET /1 HTTP/1.1", "0 GET /2 HTTP/1.1"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefererLineCase {
    const char* name;
    const char* page;
    const char* scheme;  // of the picture's request
    const char* referer; // the line's value; empty: no line
};

class RefererLines : public ::testing::TestWithParam<RefererLineCase> {};

TEST_P(RefererLines, NameThePageWithoutLoginOrFragment) {
    const RefererLineCase& c = GetParam();
    std::vector<std::string> log;
    LoopbackServer server(ServeAndLog(log)); // which answers no TLS hello
    HttpClient client(kTestTimeouts, {}, test::FakeTls());
    client.HttpsEnabled() = true;
    client.Referer() = c.page;
    MemoryStream stream;
    // HostAndPort lets the case choose the scheme while still pointing at the same server.
    client.Get(std::string(c.scheme) + "://" + server.HostAndPort() + "/pic.png", stream);
    EXPECT_EQ(client.Referer(), c.page); // the page as set, for every attempt
    ASSERT_FALSE(server.Requests().empty());
    // The last request is the one checked, since for https a TLS hello comes before the GET.
    const std::string request = server.Requests().back();
    ASSERT_EQ(request.rfind("GET /pic.png ", 0), 0u) << request;
    // 11 is the length of "\r\nReferer: ", so sent is the line's value up to its CR LF.
    const std::size_t line = request.find("\r\nReferer: ");
    const std::string sent =
        line == std::string::npos
            ? std::string()
            : request.substr(line + 11, request.find("\r\n", line + 2) - line - 11);
    EXPECT_EQ(sent, c.referer);
}

// User name, password and fragment are cut from the page before it is sent. An http page is named
// to https pictures too, but an https page is never named to a plain http picture.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, RefererLines,
    ::testing::Values(
        RefererLineCase{"PlainPage", "http://page.test/a.html?q=1", "http",
                        "http://page.test/a.html?q=1"},
        RefererLineCase{"PlainPageLoginAndFragmentLeftOut", "http://user:pw@page.test/a#top",
                        "http", "http://page.test/a"},
        RefererLineCase{"PlainPageToHttps", "http://page.test/a", "https", "http://page.test/a"},
        RefererLineCase{"HttpsPageToHttps", "https://user:pw@page.test/a#top", "https",
                        "https://page.test/a"},
        RefererLineCase{"HttpsPageNotToPlainHttp", "https://page.test/a", "http", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, LargeBodiesArriveIntact) {
    // Larger than any socket buffer, so the body arrives in many reads.
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        // i * 131 % 251 repeats every 251 bytes rather than at a power of two, so a piece lost or
        // doubled at a read boundary changes what arrives.
        body[i] = static_cast<char>(i * 131 % 251);
    }
    for (const bool chunked : {false, true}) {
        LoopbackServer server(
            [&body, chunked](LoopbackServer& s, net::Connection& connection, int) {
                s.Receive(connection);
                if (chunked) {
                    test::Send(connection, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
                    // 3 * 1024 * 1024 + 17 = 3145745 bytes go out as 31 chunks of 100000 and a
                    // last one of 45745.
                    for (std::size_t at = 0; at < body.size(); at += 100000) {
                        const std::string piece = body.substr(at, 100000);
                        // %zx writes each size in hex followed by CR LF, and 16 bytes hold any of
                        // these sizes.
                        char size[16];
                        std::snprintf(size, sizeof(size), "%zx\r\n", piece.size());
                        test::Send(connection, size + piece + "\r\n");
                    }
                    test::Send(connection, "0\r\n\r\n");
                } else {
                    // HTTP/1.0 without Content-Length, so the body runs until the server closes.
                    test::Send(connection, "HTTP/1.0 200 OK\r\n\r\n" + body);
                }
            });
        HttpClient client(kTestTimeouts);
        MemoryStream stream;
        client.Get(server.Url("/"), stream);
        // EXPECT_TRUE on the comparison does not print both 3 MiB strings when they differ.
        EXPECT_TRUE(Text(stream) == body) << (chunked ? "chunked" : "until close");
    }
}

TEST(MemoryStream, ClearReleasesTheMemory) {
    MemoryStream stream;
    stream.Write("abc", 3);
    // PrepareAppend hands out room for five bytes past the end; they count toward Size only after
    // Commit.
    char* room = stream.PrepareAppend(5);
    std::memcpy(room, "defgh", 5);
    stream.Commit(5);
    EXPECT_EQ(Text(stream), "abcdefgh");
    stream.Truncate(2);
    EXPECT_EQ(Text(stream), "ab");
    // Clear releases the buffer, unlike Truncate, leaving no capacity and a null Data().
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0u);
    EXPECT_EQ(stream.Capacity(), 0u);
    EXPECT_EQ(stream.Data(), nullptr);
}

} // namespace
} // namespace tov
