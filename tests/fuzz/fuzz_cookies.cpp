// Cookie parsing ("Set-Cookie", "Set-Cookie2", "Expires" dates) and matching to requests.
//
// Input: lines. The first byte of each line says what it is:
//   'S' a Set-Cookie value, 's' a Set-Cookie2 value, for an answer to the current URL;
//   'U' the next byte picks a host (and with its high bit https), the rest is the path of
//       the current URL;
//   'T' the next byte moves the clock on by that many hours;
//   'G' the Cookie line for the current URL is built;
//   'C' the next byte picks attributes that keep the cookie on the current URL, the rest
//       makes a cookie name=value of plain characters: set for the current URL, it must be
//       in the Cookie line for that URL at once (over http only while no https URL came,
//       since a plain answer may not replace a secure cookie of the same name);
//   anything else: the line is read as a cookie date.

#include "core/http/cookies.h"
#include "core/text/error.h"
#include "fuzz_check.h"

namespace {

// All the hosts lie under fuzz.test or are addresses, so no cookie may ever reach kStranger.
const char* const kHosts[] = {"fuzz.test",   "www.fuzz.test", "a.b.fuzz.test", "WWW.Fuzz.Test",
                              "192.168.0.1", "[::1]",         "test",          "localhost"};
constexpr const char* kStranger = "http://stranger.invalid/";

// 1601-01-01 and 9999-12-31 23:59:59, in seconds since 1970.
constexpr std::int64_t kEarliestDate = -11644473600;
constexpr std::int64_t kLatestDate = 253402300799;

void CheckHeader(const std::string& header) {
    for (const char c : header) {
        const auto byte = static_cast<unsigned char>(c);
        TOV_FUZZ_CHECK((byte >= 0x20 || c == '\t') && byte != 0x7F);
    }
}

// A name or value of the characters every cookie parser takes as they stand.
std::string Plain(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && c != ';' && c != ',' && c != '=' && c != '"') {
            out += c;
        }
    }
    return out;
}

std::size_t CountItem(const std::string& header, const std::string& item) {
    std::size_t count = 0;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = header.find("; ", begin);
        if (header.compare(begin, end == std::string::npos ? std::string::npos : end - begin,
                           item) == 0) {
            ++count;
        }
        if (end == std::string::npos) {
            return count;
        }
        begin = end + 2;
    }
}

bool HasItem(const std::string& header, const std::string& item) {
    return CountItem(header, item) > 0;
}

void SetAndAsk(tov::CookieJar& jar, const tov::Url& url, const std::string& rest, bool sawHttps) {
    if (rest.size() < 2) {
        return;
    }
    const std::size_t split = rest.size() / 2;
    const std::string name = Plain(rest.substr(1, split));
    const std::string value = Plain(rest.substr(1 + split));
    if (name.empty() || name.rfind("__", 0) == 0) {
        return; // an unnamed cookie or a name that promises a secure connection
    }
    std::string line = name + "=" + value;
    const auto pick = static_cast<unsigned char>(rest[0]);
    const std::string path = url.Path();
    if ((pick & 1) && path.find_first_of("; \t") == std::string::npos) {
        line += "; Path=" + path;
    }
    if (pick & 2) {
        line += "; Domain=" + url.Host;
    }
    if (pick & 4) {
        line += "; Max-Age=3600";
    }
    if (pick & 8) {
        line += "; Expires=Fri, 31 Dec 9999 23:59:59 GMT";
    }
    if (pick & 16) {
        line += "; HttpOnly";
    }
    const bool secure = (pick & 32) && url.IsHttps();
    if (secure) {
        line += "; Secure";
    }
    jar.SetCookie(url, line);
    if (url.IsHttps() || !sawHttps) {
        TOV_FUZZ_CHECK(HasItem(jar.CookieHeader(url), name + "=" + value));
    }
    if (secure) {
        // The same request over http gets the same cookies but the secure ones.
        tov::Url plain = url;
        plain.Scheme = "http";
        TOV_FUZZ_CHECK(CountItem(jar.CookieHeader(plain), name + "=" + value) <
                       CountItem(jar.CookieHeader(url), name + "=" + value));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = tov::fuzz::Text(data, size);
    std::int64_t now = 1700000000;
    tov::CookieJar jar([&now] { return now; });
    tov::Url url = tov::ParseUrl("http://www.fuzz.test/a/b/c.png");
    const tov::Url stranger = tov::ParseUrl(kStranger);
    bool sawHttps = false;

    std::size_t begin = 0;
    while (begin < input.size()) {
        std::size_t end = input.find('\n', begin);
        if (end == std::string::npos) {
            end = input.size();
        }
        const std::string line = input.substr(begin, end - begin);
        begin = end + 1;
        if (line.empty()) {
            continue;
        }
        const std::string rest = line.substr(1);
        switch (line[0]) {
        case 'S':
            jar.SetCookie(url, rest);
            break;
        case 's':
            jar.SetCookie2(url, rest);
            break;
        case 'U':
            if (!rest.empty()) {
                try {
                    const auto byte = static_cast<unsigned char>(rest[0]);
                    const std::size_t pick = byte % (sizeof kHosts / sizeof kHosts[0]);
                    const char* scheme = (byte & 0x80) ? "https://" : "http://";
                    url = tov::ParseUrl(scheme + std::string(kHosts[pick]) + "/" + rest.substr(1));
                    sawHttps = sawHttps || url.IsHttps();
                } catch (const tov::Error&) {
                    // The path broke the URL; keep the last one.
                }
            }
            break;
        case 'T':
            if (!rest.empty()) {
                now += std::int64_t{3600} * static_cast<unsigned char>(rest[0]);
            }
            break;
        case 'G':
            CheckHeader(jar.CookieHeader(url));
            break;
        case 'C':
            SetAndAsk(jar, url, rest, sawHttps);
            break;
        default:
            if (const auto date = tov::ParseCookieDate(line)) {
                TOV_FUZZ_CHECK(*date >= kEarliestDate && *date <= kLatestDate);
            }
            break;
        }
        TOV_FUZZ_CHECK(jar.Size() <= 3000);
    }
    CheckHeader(jar.CookieHeader(url));
    TOV_FUZZ_CHECK(jar.CookieHeader(stranger).empty());
    return 0;
}
