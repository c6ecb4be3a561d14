/*
 * Checks CookieJar and ParseCookieDate with a jar whose clock is a test field, so expiry is moved
 * by assigning now instead of waiting. Each CookieMatch row sets headers from their own URLs in
 * order, then compares the Cookie header built for one request URL. The fixture tests add clock
 * steps, Set-Cookie2 lists, the secure name guard after expiry and the per-domain bound.
 * CookieDate rows pair date texts with seconds from the epoch, or no value when the text is
 * refused.
 */
#include "core/http/cookies.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tov {
namespace {

// Seconds since the Unix epoch; the jar's clock starts here and the tests move it by whole
// seconds.
constexpr std::int64_t kStart = 1623233894; // Wed, 09 Jun 2021 10:18:14 GMT

class CookieJarTest : public ::testing::Test {
protected:
    // Each call parses its URL afresh, so scheme, host, port and path come from the text alone.
    void Set(const char* url, const std::string& header) { jar.SetCookie(ParseUrl(url), header); }
    std::string For(const char* url) { return jar.CookieHeader(ParseUrl(url)); }

    std::int64_t now = kStart;
    // The clock reads now through this at each call, so assigning now moves time for the jar; now
    // is declared first and so is set before the jar is built.
    CookieJar jar{[this] { return now; }};
};

struct Setting {
    const char* url;
    const char* header;
};

// One row: the headers are set in order, each from its own URL, then the Cookie header for request
// must equal expected, which is empty when nothing goes.
struct MatchCase {
    const char* name;
    std::vector<Setting> set;
    const char* request;
    const char* expected;
};

// Rows run on the clock fixture, each with a fresh jar at kStart.
class CookieMatch : public CookieJarTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(CookieMatch, SendsWhatBrowsersWould) {
    for (const Setting& setting : GetParam().set) {
        Set(setting.url, setting.header);
    }
    EXPECT_EQ(For(GetParam().request), GetParam().expected);
}

// Rules the rows pin: a header lists longer paths first, older cookies first within a path, and a
// replaced cookie keeps its place. Name and path together make a cookie. Secure, __Secure- or
// __Host- in any case is refused from http, and __Host- also needs Secure, Path=/ and no Domain.
// From http a cookie may not replace, delete or, under a deeper path, shadow a live Secure cookie
// of the same name. A Domain must cover the setting host and have more than one label.
INSTANTIATE_TEST_SUITE_P(
    Cookies, CookieMatch,
    ::testing::Values(
        MatchCase{"HostOnly", {{"http://a.test/", "k=v"}}, "http://a.test/x", "k=v"},
        MatchCase{"HostOnlyNotToSubdomain", {{"http://a.test/", "k=v"}}, "http://s.a.test/", ""},
        MatchCase{"HostOnlyNotToOtherHost", {{"http://a.test/", "k=v"}}, "http://b.test/", ""},
        MatchCase{"HostCaseIgnored", {{"http://A.Test/", "k=v"}}, "http://a.TEST/", "k=v"},
        MatchCase{"PortIgnored", {{"http://a.test:8080/", "k=v"}}, "http://a.test/", "k=v"},
        MatchCase{"DomainToSubdomain",
                  {{"http://www.a.test/", "k=v; Domain=.A.test"}},
                  "http://img.a.test/",
                  "k=v"},
        MatchCase{"DomainToItself",
                  {{"http://www.a.test/", "k=v; domain=a.test"}},
                  "http://a.test/",
                  "k=v"},
        MatchCase{"DomainNotToLookalike",
                  {{"http://www.a.test/", "k=v; Domain=a.test"}},
                  "http://bba.test/",
                  ""},
        MatchCase{"ForeignDomainRejected",
                  {{"http://a.test/", "k=v; Domain=b.test"}},
                  "http://b.test/",
                  ""},
        MatchCase{"SingleLabelDomainRejected",
                  {{"http://a.test/", "k=v; Domain=test"}},
                  "http://a.test/",
                  ""},
        MatchCase{
            "IpHostOnlyExact", {{"http://10.0.0.1/", "k=v; Domain=0.0.1"}}, "http://10.0.0.1/", ""},
        MatchCase{"IpHost", {{"http://10.0.0.1/", "k=v"}}, "http://10.0.0.1/", "k=v"},
        MatchCase{"DefaultPathIsTheDirectory",
                  {{"http://a.test/dir/page.html", "k=v"}},
                  "http://a.test/dir/other",
                  "k=v"},
        MatchCase{"DefaultPathItself",
                  {{"http://a.test/dir/page.html", "k=v"}},
                  "http://a.test/dir",
                  "k=v"},
        MatchCase{
            "DefaultPathNotAbove", {{"http://a.test/dir/page.html", "k=v"}}, "http://a.test/", ""},
        MatchCase{"PathNotAPrefixOfAName",
                  {{"http://a.test/", "k=v; Path=/dir"}},
                  "http://a.test/dirx",
                  ""},
        MatchCase{
            "PathWithSlash", {{"http://a.test/", "k=v; Path=/p/"}}, "http://a.test/p/q", "k=v"},
        MatchCase{"PathWithSlashNotToItsStem",
                  {{"http://a.test/", "k=v; Path=/p/"}},
                  "http://a.test/p",
                  ""},
        MatchCase{"RelativePathMeansDefault",
                  {{"http://a.test/d/x", "k=v; Path=rel"}},
                  "http://a.test/d/y",
                  "k=v"},
        MatchCase{
            "QueryNotPartOfPath", {{"http://a.test/d/x?a/b", "k=v"}}, "http://a.test/d/", "k=v"},
        MatchCase{"LongerPathFirstThenOlder",
                  {{"http://a.test/", "first=1; Path=/"},
                   {"http://a.test/", "deep=2; Path=/a/b"},
                   {"http://a.test/", "second=3; Path=/"},
                   {"http://a.test/", "mid=4; Path=/a"}},
                  "http://a.test/a/b/c",
                  "deep=2; mid=4; first=1; second=3"},
        MatchCase{"ReplacedKeepsItsPlace",
                  {{"http://a.test/", "a=1"}, {"http://a.test/", "b=2"}, {"http://a.test/", "a=3"}},
                  "http://a.test/",
                  "a=3; b=2"},
        MatchCase{"SameNameOtherPathIsAnother",
                  {{"http://a.test/", "a=1; Path=/"}, {"http://a.test/", "a=2; Path=/x"}},
                  "http://a.test/x",
                  "a=2; a=1"},
        MatchCase{"ValueWithoutName",
                  {{"http://a.test/", "  lonely  ; Path=/"}},
                  "http://a.test/",
                  "lonely"},
        MatchCase{"BlanksTrimmedEqualsInValueKept",
                  {{"http://a.test/", " k = v=w ;HttpOnly"}},
                  "http://a.test/",
                  "k=v=w"},
        MatchCase{"EmptyValue", {{"http://a.test/", "k="}}, "http://a.test/", "k="},
        MatchCase{"NothingAtAll", {{"http://a.test/", " = ; Path=/"}}, "http://a.test/", ""},
        MatchCase{"SecureNeverOverHttp", {{"http://a.test/", "k=v; Secure"}}, "http://a.test/", ""},
        MatchCase{"SecurePrefixes",
                  {{"http://a.test/", "__Secure-k=v"}, {"http://a.test/", "__host-k=v"}},
                  "http://a.test/",
                  ""},
        MatchCase{"SecureKeptOverHttps",
                  {{"https://a.test/", "k=v; Secure"}},
                  "https://a.test:8443/x",
                  "k=v"},
        MatchCase{
            "SecureNotSentOverHttp", {{"https://a.test/", "k=v; Secure"}}, "http://a.test/", ""},
        MatchCase{
            "PlainFromHttpsGoesToHttp", {{"https://a.test/", "k=v"}}, "http://a.test/", "k=v"},
        MatchCase{
            "PlainFromHttpGoesToHttps", {{"http://a.test/", "k=v"}}, "https://a.test/", "k=v"},
        MatchCase{
            "SecurePrefixNeedsSecure",
            {{"https://a.test/", "__Secure-a=1"}, {"https://a.test/", "__SECURE-b=2; Secure"}},
            "https://a.test/",
            "__SECURE-b=2"},
        MatchCase{"SecurePrefixMayNameADomain",
                  {{"https://www.a.test/d/x", "__Secure-k=v; Secure; Domain=a.test"}},
                  "https://img.a.test/d/",
                  "__Secure-k=v"},
        MatchCase{"HostPrefix",
                  {{"https://a.test/d/x", "__Host-k=v; Secure; Path=/"}},
                  "https://a.test/other",
                  "__Host-k=v"},
        MatchCase{"HostPrefixRefusals",
                  {{"https://a.test/", "__Host-a=1; Path=/"},
                   {"https://a.test/", "__Host-b=1; Secure"},
                   {"https://a.test/", "__Host-c=1; Secure; Path=/d"},
                   {"https://a.test/", "__host-d=1; Secure; Path=/; Domain=a.test"},
                   {"https://a.test/", "__Host-e=1; Secure; Path=/; Domain=."},
                   {"http://a.test/", "__Host-f=1; Secure; Path=/"}},
                  "https://a.test/d",
                  ""},
        MatchCase{"PlainMayNotOverwriteSecure",
                  {{"https://a.test/", "k=v; Secure"}, {"http://a.test/", "k=x"}},
                  "https://a.test/",
                  "k=v"},
        MatchCase{"PlainMayNotDeleteSecure",
                  {{"https://a.test/", "k=v; Secure"}, {"http://a.test/", "k=x; Max-Age=0"}},
                  "https://a.test/",
                  "k=v"},
        MatchCase{"PlainMayNotShadowSecure",
                  {{"https://www.a.test/", "k=v; Secure; Domain=a.test; Path=/"},
                   {"http://a.test/", "k=x; Path=/deep"}},
                  "http://a.test/deep",
                  ""},
        MatchCase{"PlainTakesOtherNamesAndPaths",
                  {{"https://a.test/", "k=v; Secure; Path=/s"},
                   {"http://a.test/", "k=x; Path=/"},
                   {"http://a.test/", "j=1"}},
                  "https://a.test/s",
                  "k=v; k=x; j=1"},
        MatchCase{"HttpsMayReplaceSecure",
                  {{"https://a.test/", "k=v; Secure"}, {"https://a.test/", "k=x"}},
                  "http://a.test/",
                  "k=x"},
        MatchCase{
            "ControlCharactersRejected", {{"http://a.test/", "k=v\x01w"}}, "http://a.test/", ""},
        MatchCase{"MaxAgeZeroDeletes",
                  {{"http://a.test/", "k=v"}, {"http://a.test/", "k=x; Max-Age=0"}},
                  "http://a.test/",
                  ""},
        MatchCase{"NegativeMaxAgeDeletes",
                  {{"http://a.test/", "k=v"}, {"http://a.test/", "k=x; Max-Age=-1"}},
                  "http://a.test/",
                  ""},
        MatchCase{"PastExpiresDeletes",
                  {{"http://a.test/", "k=v"},
                   {"http://a.test/", "k=x; Expires=Thu, 01 Jan 1970 00:00:01 GMT"}},
                  "http://a.test/",
                  ""},
        MatchCase{"MaxAgeWinsOverExpires",
                  {{"http://a.test/", "k=v; Max-Age=100; Expires=Thu, 01 Jan 1970 00:00:01 GMT"}},
                  "http://a.test/",
                  "k=v"},
        MatchCase{"BadMaxAgeIgnored",
                  {{"http://a.test/", "k=v; Max-Age=1a; Max-Age=+5"}},
                  "http://a.test/",
                  "k=v"},
        MatchCase{"BadExpiresIgnored",
                  {{"http://a.test/", "k=v; Expires=yesterday"}},
                  "http://a.test/",
                  "k=v"}),
    [](const auto& info) { return std::string(info.param.name); });

// Max-Age counts from the moment of setting and Expires is an absolute time; a cookie is gone once
// now reaches its end.
TEST_F(CookieJarTest, ExpiryFollowsTheClock) {
    Set("http://a.test/", "short=1; Max-Age=10");
    Set("http://a.test/", "dated=2; Expires=Wed, 09 Jun 2021 10:18:20 GMT");
    Set("http://a.test/", "session=3");
    // At five seconds all three are live; session has no end time at all.
    now = kStart + 5;
    EXPECT_EQ(For("http://a.test/"), "short=1; dated=2; session=3");
    // dated ends six seconds after kStart, so at +6 it is already gone: reaching the end time
    // counts as expired.
    now = kStart + 6;
    EXPECT_EQ(For("http://a.test/"), "short=1; session=3");
    // short reaches its ten seconds here and goes the same way.
    now = kStart + 10;
    EXPECT_EQ(For("http://a.test/"), "session=3");
    // Only the session cookie still counts toward Size.
    EXPECT_EQ(jar.Size(), 1u);
}

TEST_F(CookieJarTest, SetCookie2ListsSeveralCookies) {
    // Set-Cookie2 separates cookies at commas outside quotes and drops the quotes around values
    // and attributes, so a keeps its comma inside the value.
    jar.SetCookie2(ParseUrl("http://a.test/d/x"),
                   "a=\"1, or 2\"; Version=\"1\"; Path=\"/\", b=2; Version=1; Max-Age=5");
    // a has Path=/ while b takes the default /d from the setting URL, so b, the longer path, comes
    // first.
    EXPECT_EQ(For("http://a.test/d/y"), "b=2; a=1, or 2");
    // b's Max-Age=5 ends at kStart + 5, leaving only a.
    now = kStart + 5;
    EXPECT_EQ(For("http://a.test/d/y"), "a=1, or 2");
}

TEST_F(CookieJarTest, ExpiredSecureCookieNoLongerGuardsItsName) {
    Set("https://a.test/", "k=v; Secure; Max-Age=10");
    now = kStart + 10;
    // At +10 the Secure cookie's ten seconds are up, so it no longer guards k and a plain http
    // cookie may take the name.
    Set("http://a.test/", "k=x");
    EXPECT_EQ(For("https://a.test/"), "k=x");
}

TEST_F(CookieJarTest, SetCookie2HonoursSecure) {
    jar.SetCookie2(ParseUrl("http://a.test/"), "a=1; Secure; Version=1");
    // Secure from an http URL is refused here as in Set-Cookie; from https both b and c are kept.
    jar.SetCookie2(ParseUrl("https://a.test/"), "b=2; Secure; Version=1, c=3; Version=1");
    EXPECT_EQ(For("https://a.test/"), "b=2; c=3");
    // Over http only the cookie without Secure goes.
    EXPECT_EQ(For("http://a.test/"), "c=3");
}

TEST_F(CookieJarTest, JarIsBoundedPerDomain) {
    // Sixty cookies c0=0 to c59=59 for a.test, each newer than the last.
    for (int i = 0; i < 60; ++i) {
        std::string cookie(1, 'c');
        cookie += std::to_string(i);
        cookie += '=';
        cookie += std::to_string(i);
        Set("http://a.test/", cookie);
    }
    Set("http://b.test/", "other=1");
    // 51 stay: a.test is cut to 50 by dropping the oldest, c0 to c9, while b.test keeps its one.
    EXPECT_EQ(jar.Size(), 51u);
    const std::string header = For("http://a.test/");
    EXPECT_EQ(header.find("c9="), std::string::npos) << "the oldest go first";
    // rfind at 0 tests a prefix: the header starts with c10=10 and a separator, so the oldest
    // survivor leads.
    EXPECT_EQ(header.rfind("c10=10; ", 0), 0u);
    EXPECT_EQ(For("http://b.test/"), "other=1");
    // A 5000-byte value never reaches the header.
    Set("http://a.test/", "big=" + std::string(5000, 'x'));
    EXPECT_EQ(For("http://a.test/").find("big="), std::string::npos);
}

struct DateCase {
    const char* text;
    // Seconds since the epoch, or nullopt when the text is refused.
    std::optional<std::int64_t> expected;
};

class CookieDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(CookieDate, ReadsAsBrowsersDo) {
    EXPECT_EQ(ParseCookieDate(GetParam().text), GetParam().expected) << GetParam().text;
}

// Several layouts read to the same instant, a two-digit 94 included. Refused are a second before
// the earliest accepted row, a day the month or year lacks, hour 24, a missing time or month, and
// empty text.
INSTANTIATE_TEST_SUITE_P(Cookies, CookieDate,
                         ::testing::Values(DateCase{"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
                                           DateCase{"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
                                           DateCase{"Sun Nov  6 08:49:37 1994", 784111777},
                                           DateCase{"6 november 1994 8:49:37", 784111777},
                                           DateCase{"Thu, 01 Jan 1970 00:00:00 GMT", 0},
                                           DateCase{"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
                                           DateCase{"Tue, 01 Jan 69 00:00:00 GMT", 3124224000},
                                           DateCase{"Mon, 01 Jan 1601 00:00:00 GMT", -11644473600},
                                           DateCase{"Sun, 31 Dec 1600 23:59:59 GMT", std::nullopt},
                                           DateCase{"Mon, 29 Feb 2100 12:00:00 GMT", std::nullopt},
                                           DateCase{"Wed, 31 Jun 2021 12:00:00 GMT", std::nullopt},
                                           DateCase{"Wed, 09 Jun 2021 24:00:00 GMT", std::nullopt},
                                           DateCase{"Wed, 09 Jun 2021 GMT", std::nullopt},
                                           DateCase{"Wed, 09 2021 10:00:00", std::nullopt},
                                           DateCase{"", std::nullopt}),
                         [](const auto& info) {
                             return test::CaseName(info.index, info.param.text);
                         });

} // namespace
} // namespace tov
