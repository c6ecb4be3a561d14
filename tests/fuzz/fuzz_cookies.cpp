// Cookie parsing ("Set-Cookie", "Set-Cookie2", "Expires" dates) and matching to requests.
//
// Input: lines. The first byte of each line says what it is:
//   'S' a Set-Cookie value, 's' a Set-Cookie2 value, for an answer to the current URL;
//   'U' the next byte picks a host, the rest is the path of the current URL;
//   'T' the next byte moves the clock on by that many hours;
//   'G' the Cookie line for the current URL is built;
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = tov::fuzz::Text(data, size);
    std::int64_t now = 1700000000;
    tov::CookieJar jar([&now] { return now; });
    tov::Url url = tov::ParseUrl("http://www.fuzz.test/a/b/c.png");
    const tov::Url stranger = tov::ParseUrl(kStranger);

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
                    const std::size_t pick =
                        static_cast<unsigned char>(rest[0]) % (sizeof kHosts / sizeof kHosts[0]);
                    url =
                        tov::ParseUrl(std::string("http://") + kHosts[pick] + "/" + rest.substr(1));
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
