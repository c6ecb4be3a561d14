/*
 * Checks URL parsing, location resolution and referer building. ParseUrl splits text into scheme,
 * host, port and target, and throws Error on anything it cannot take. ResolveLocation resolves a
 * redirect's location against a parsed request URL. RefererFor cuts a page address down to what
 * may be sent with a request to a given target.
 */
#include "core/http/url.h"

#include "core/text/error.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

// hostAndPort is what HostAndPort returns, which leaves out the scheme's default port.
struct ParseCase {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* target;
    const char* hostAndPort;
};

class UrlParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UrlParse, TakesTheUrlApart) {
    const ParseCase& c = GetParam();
    const Url url = ParseUrl(c.text);
    EXPECT_EQ(url.Scheme, c.scheme);
    EXPECT_EQ(url.Host, c.host);
    EXPECT_EQ(url.Port, c.port);
    EXPECT_EQ(url.Target, c.target);
    EXPECT_EQ(url.HostAndPort(), c.hostAndPort);
}

// The scheme is lower-cased while the host keeps its case. A missing or empty port means 80 for
// http and 443 for https. An empty target becomes "/", and the fragment and any login are dropped.
// Outer blanks are trimmed, and tabs, carriage returns and line feeds inside are removed. Blanks
// and bytes above ASCII become percent escapes, while an existing %41 is kept.
INSTANTIATE_TEST_SUITE_P(
    Url, UrlParse,
    ::testing::Values(
        ParseCase{"http://example.test/a/b.jpg", "http", "example.test", 80, "/a/b.jpg",
                  "example.test"},
        ParseCase{"http://example.test", "http", "example.test", 80, "/", "example.test"},
        ParseCase{"http://example.test?q=1", "http", "example.test", 80, "/?q=1", "example.test"},
        ParseCase{"HTTP://Example.Test:8080/x?y=1&z#frag", "http", "Example.Test", 8080, "/x?y=1&z",
                  "Example.Test:8080"},
        ParseCase{"http://example.test:80/", "http", "example.test", 80, "/", "example.test"},
        ParseCase{"http://example.test:/", "http", "example.test", 80, "/", "example.test"},
        ParseCase{"http://user:pw@example.test/", "http", "example.test", 80, "/", "example.test"},
        ParseCase{"http://[::1]:81/v6", "http", "[::1]", 81, "/v6", "[::1]:81"},
        ParseCase{"  http://example.test/a\tb\r\n ", "http", "example.test", 80, "/ab",
                  "example.test"},
        ParseCase{"http:\\\\example.test\\dir\\f.png", "http", "example.test", 80, "/dir/f.png",
                  "example.test"},
        // The path's backslashes are slashes; the query's are its own bytes.
        ParseCase{"http://example.test/img.php?f=a\\b.png", "http", "example.test", 80,
                  "/img.php?f=a\\b.png", "example.test"},
        ParseCase{"http://example.test\\d\\img.php?f=\\a\\?b#\\c", "http", "example.test", 80,
                  "/d/img.php?f=\\a\\?b", "example.test"},
        ParseCase{"http://example.test/a b/%41\x80?q=a b", "http", "example.test", 80,
                  "/a%20b/%41%80?q=a%20b", "example.test"},
        ParseCase{"https://secure.test/p", "https", "secure.test", 443, "/p", "secure.test"}),
    [](const auto& info) { return test::CaseName(info.index, info.param.text); });

// ToString gives the whole URL without its fragment. HostForLookup drops the brackets around an
// IPv6 host, and Path stops at the query.
TEST(Url, ProxyFormIsTheWholeUrl) {
    EXPECT_EQ(ParseUrl("http://h.test:8080/p?q#f").ToString(), "http://h.test:8080/p?q");
    EXPECT_EQ(ParseUrl("http://h.test").ToString(), "http://h.test/");
    EXPECT_EQ(ParseUrl("http://[::1]/").HostForLookup(), "::1");
    EXPECT_EQ(ParseUrl("http://h.test/a/b?c/d").Path(), "/a/b");
    EXPECT_EQ(ParseUrl("http://h.test\\a?f=a\\b").ToString(), "http://h.test/a?f=a\\b");
}

// These are refused: a missing scheme or host, a port of 0, above 65535 or not made of digits, a
// blank or angle bracket in the host, an unclosed or non-hex bracketed address, and any scheme
// other than http or https. An empty port after the colon is accepted, as the parse cases show.
TEST(Url, MalformedUrlsFail) {
    const char* const kBad[] = {
        "",
        "example.test/a",
        "http://",
        "http://:80/",
        "http://host:0/",
        "http://host:65536/",
        "http://host:8x/",
        "http://ho st/",
        "http://host<>/",
        "http://[::1/",
        "http://[zz]/",
        "ftp://host/",
        "mailto:someone@example.test",
    };
    for (const char* text : kBad) {
        EXPECT_THROW(ParseUrl(text), Error) << text;
    }
}

struct ResolveCase {
    const char* location;
    const char* expected;
};

class UrlResolve : public ::testing::TestWithParam<ResolveCase> {};

// A location that is already absolute comes back as written, even with another scheme or an
// upper-case one. "//" or two backslashes take the base's scheme. "#s" keeps the base's query but
// no fragment, ".." never climbs above the root, and "http:g" with the base's own scheme counts as
// relative. Backslashes in the path act as slashes, while those in a query stay.
TEST_P(UrlResolve, AgainstTheRequestUrl) {
    const Url base = ParseUrl("http://a.test:8080/b/c/d;p?q");
    EXPECT_EQ(ResolveLocation(GetParam().location, base), GetParam().expected);
}

// Most cases are the reference resolution examples of RFC 3986, on a base with a port.
INSTANTIATE_TEST_SUITE_P(
    Url, UrlResolve,
    ::testing::Values(
        ResolveCase{"http://other.test/x.png", "http://other.test/x.png"},
        ResolveCase{"HTTPS://other.test/x", "HTTPS://other.test/x"},
        ResolveCase{"ftp://other.test/x", "ftp://other.test/x"},
        ResolveCase{"//g.test/x", "http://g.test/x"},
        ResolveCase{"\\\\g.test\\x", "http://g.test/x"}, ResolveCase{"/g", "http://a.test:8080/g"},
        ResolveCase{"g", "http://a.test:8080/b/c/g"},
        ResolveCase{"./g", "http://a.test:8080/b/c/g"},
        ResolveCase{"g/", "http://a.test:8080/b/c/g/"},
        ResolveCase{"?y", "http://a.test:8080/b/c/d;p?y"},
        ResolveCase{"g?y", "http://a.test:8080/b/c/g?y"},
        ResolveCase{"#s", "http://a.test:8080/b/c/d;p?q"},
        ResolveCase{"g#s", "http://a.test:8080/b/c/g"},
        ResolveCase{"", "http://a.test:8080/b/c/d;p?q"},
        ResolveCase{".", "http://a.test:8080/b/c/"}, ResolveCase{"..", "http://a.test:8080/b/"},
        ResolveCase{"../g", "http://a.test:8080/b/g"},
        ResolveCase{"../../g", "http://a.test:8080/g"},
        ResolveCase{"../../../../g", "http://a.test:8080/g"},
        ResolveCase{"/./g", "http://a.test:8080/g"}, ResolveCase{"/../g", "http://a.test:8080/g"},
        ResolveCase{"g.", "http://a.test:8080/b/c/g."},
        ResolveCase{"..g", "http://a.test:8080/b/c/..g"},
        ResolveCase{"./g/.", "http://a.test:8080/b/c/g/"},
        ResolveCase{"g/../h", "http://a.test:8080/b/c/h"},
        ResolveCase{"http:g", "http://a.test:8080/b/c/g"},
        ResolveCase{"  /trimmed\n", "http://a.test:8080/trimmed"},
        ResolveCase{"?f=a\\b", "http://a.test:8080/b/c/d;p?f=a\\b"},
        ResolveCase{"g\\h?x\\y", "http://a.test:8080/b/c/g/h?x\\y"}),
    [](const auto& info) { return test::CaseName(info.index, info.param.location); });

// target is the URL being requested; referer is the expected header value, empty when none is
// sent.
struct RefererCase {
    const char* page;
    const char* target; // the request's URL
    const char* referer;
};

class Referers : public ::testing::TestWithParam<RefererCase> {};

TEST_P(Referers, CarryNoLoginNorFragmentAndNoHttpsPageInTheClear) {
    const RefererCase& c = GetParam();
    EXPECT_EQ(RefererFor(c.page, ParseUrl(c.target)), c.referer);
}

// Login and fragment are cut, up to the last "@" of the authority, while the rest keeps its own
// spelling, scheme case and backslashes. A page with a scheme other than http, or with none, is
// still stripped. An https page, in any case and even after blanks, gives nothing for an http
// target but is kept for an https one. An empty page gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Url, Referers,
    ::testing::Values(
        RefererCase{"http://page.test/a.html?q=1", "http://pic.test/",
                    "http://page.test/a.html?q=1"},
        RefererCase{"http://user:pw@page.test/a.html?q=1#top", "http://pic.test/",
                    "http://page.test/a.html?q=1"},
        RefererCase{"http://u:p@page.test", "https://pic.test/", "http://page.test"},
        RefererCase{"http://a@b@page.test:81/", "http://pic.test/", "http://page.test:81/"},
        RefererCase{"http://[::1]:8080/#", "http://pic.test/", "http://[::1]:8080/"},
        // Read as the client reads a URL: backslashes and a missing "//" still make an authority.
        RefererCase{"http:\\\\u:p@page.test\\a", "http://pic.test/", "http:\\\\page.test\\a"},
        RefererCase{"http:u:p@page.test/", "http://pic.test/", "http:page.test/"},
        RefererCase{"  http://u:p@page.test/\t", "http://pic.test/", "http://page.test/"},
        // An "@" after the authority is no login.
        RefererCase{"http://page.test/p@q?x@y", "http://pic.test/", "http://page.test/p@q?x@y"},
        RefererCase{"HTTPS://u@page.test:8443/#x", "https://pic.test/", "HTTPS://page.test:8443/"},
        RefererCase{"https://page.test/", "https://pic.test/", "https://page.test/"},
        RefererCase{"https://page.test/", "http://pic.test/", ""},
        RefererCase{" Https://page.test/", "http://page.test/", ""},
        RefererCase{"ftp://u:p@files.test/x#y", "http://pic.test/", "ftp://files.test/x"},
        RefererCase{"page.test/a.html#x", "http://pic.test/", "page.test/a.html"},
        RefererCase{"", "http://pic.test/", ""}),
    [](const auto& info) { return test::CaseName(info.index, info.param.page); });

} // namespace
} // namespace tov
