/*
 * Keeps the cookies that answers set and builds the Cookie line for later requests. A Set-Cookie
 * or Set-Cookie2 value goes through Store, which runs Parse (text to name, value and attributes),
 * then Admit (checks against the URL and existing secure cookies, and resolves domain, path and
 * expiry), then Insert (replaces the same name, domain and path, and evicts the oldest past the
 * limits). CookieHeader drops expired cookies, picks those matching a URL and orders them. All
 * times are whole seconds from the clock given to the constructor or, without one, from the system
 * clock.
 */
#include "core/http/cookies.h"

#include "core/http/http_date.h"
#include "core/text/ascii.h"
#include "core/text/digits.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace tov {

namespace {

// kNever is the expiry of a cookie with neither Expires nor Max-Age, and the ceiling AddClamped
// stops at; kLongAgo is no later than any now, so Insert treats it as a deletion.
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLongAgo = std::numeric_limits<std::int64_t>::min();

// Bounds as browsers keep them, so an answer cannot grow the jar without end.
constexpr std::size_t kMaxCookieBytes = 4096;
// Counted over cookies whose Domain string is exactly the same; kMaxCookies counts the whole jar.
constexpr std::size_t kMaxPerDomain = 50;
constexpr std::size_t kMaxCookies = 3000;

// C0 controls other than tab, and DEL, are refused; bytes from 0x80 up pass, so UTF-8 text is
// kept.
bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}

// Strips one pair of surrounding double quotes; a lone '"' of size 1 stays as it is.
std::string Unquote(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// A bracketed host counts as an IPv6 literal; otherwise any host made only of digits and dots
// counts.
bool IsIpAddress(const std::string& host) {
    if (!host.empty() && host[0] == '[') {
        return true;
    }
    return !host.empty() && std::all_of(host.begin(), host.end(),
                                        [](char c) { return IsAsciiDigit(c) || c == '.'; });
}

// Exact, or host ends in "." plus domain: "img.example.com" matches "example.com", while
// "badexample.com" does not, as the character before the suffix is 'd'. An IP host matches only
// itself.
bool DomainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) {
        return true;
    }
    return !IsIpAddress(host) && host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// A prefix ending on a segment boundary: "/a" matches "/a/b" but not "/ab", and "/a/" matches
// "/a/b". Indexing requestPath is in range because a prefix that is not equal is shorter.
bool PathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) {
        return true;
    }
    return requestPath.rfind(cookiePath, 0) == 0 &&
           (cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/');
}

// The request path up to its last slash: "/img/a.png" gives "/img", "/a.png" gives "/", and an
// empty or relative path gives "/".
std::string DefaultPath(const std::string& requestPath) {
    if (requestPath.empty() || requestPath[0] != '/') {
        return "/";
    }
    const std::size_t lastSlash = requestPath.rfind('/');
    return lastSlash == 0 ? std::string("/") : requestPath.substr(0, lastSlash);
}

// Only a positive b is guarded; callers pass a Max-Age that is never negative.
std::int64_t AddClamped(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > kNever - b) {
        return kNever;
    }
    return a + b;
}

// Tab and the ASCII punctuation ranges, excluding digits, letters and ':', so "10:18:14" stays one
// token.
bool IsDateDelimiter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0x09 || (byte >= 0x20 && byte <= 0x2F) || (byte >= 0x3B && byte <= 0x40) ||
           (byte >= 0x5B && byte <= 0x60) || (byte >= 0x7B && byte <= 0x7E);
}

// Reads minDigits..maxDigits digits at position; the digits must be followed by the end or
// a non-digit.
bool ReadNumber(const std::string& token, std::size_t& position, std::size_t minDigits,
                std::size_t maxDigits, int& value) {
    // Too many digits fails rather than reading a prefix: "123" with at most 2 digits is refused.
    const LeadingDigits digits = ReadLeadingDigits(std::string_view(token).substr(position));
    if (digits.count < minDigits || digits.count > maxDigits) {
        return false;
    }
    value = static_cast<int>(digits.value);
    position += digits.count;
    return true;
}

// Text after the seconds is not checked, so "8:05:09x" still gives 8, 5 and 9.
bool ParseTime(const std::string& token, int& hour, int& minute, int& second) {
    std::size_t position = 0;
    if (!ReadNumber(token, position, 1, 2, hour) || position >= token.size() ||
        token[position] != ':') {
        return false;
    }
    ++position;
    if (!ReadNumber(token, position, 1, 2, minute) || position >= token.size() ||
        token[position] != ':') {
        return false;
    }
    ++position;
    return ReadNumber(token, position, 1, 2, second);
}

// Matched by prefix, so "Jun" and "June" both give 6; 0 means no month.
int ParseMonth(const std::string& token) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int i = 0; i < 12; ++i) {
        if (AsciiStartsWithNoCase(token, kMonths[i])) {
            return i + 1;
        }
    }
    return 0;
}

// Keeps empty pieces ("a;;b" gives "a", "", "b") and always returns at least one, which Parse's
// parts[0] relies on.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos) {
            return parts;
        }
        begin = end + 1;
    }
}

// Quotes toggle the state and stay in the piece; always at least one piece is returned.
std::vector<std::string> SplitOutsideQuotes(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
        }
        if (c == separator && !quoted) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

} // namespace

// Splits the text at delimiters and tries each token as a time, then a day, then a month, then a
// year, keeping the first of each kind, so token order matters little: "09 Jun 21 10:18:14" gives
// day 9, month 6 and year 21, which becomes 2021.
std::optional<std::int64_t> ParseCookieDate(const std::string& text) {
    bool foundTime = false;
    bool foundDay = false;
    bool foundMonth = false;
    bool foundYear = false;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int day = 0;
    int month = 0;
    int year = 0;

    std::size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && IsDateDelimiter(text[position])) {
            ++position;
        }
        const std::size_t begin = position;
        while (position < text.size() && !IsDateDelimiter(text[position])) {
            ++position;
        }
        if (begin == position) {
            continue;
        }
        const std::string token = text.substr(begin, position - begin);
        // The first token of each kind counts, tried in this order.
        auto leadingNumber = [&token](std::size_t minDigits, std::size_t maxDigits, int& value) {
            std::size_t at = 0;
            return ReadNumber(token, at, minDigits, maxDigits, value);
        };
        int h = 0;
        int m = 0;
        int s = 0;
        int number = 0;
        // Trying the time first keeps "10:18:14" from being taken as day 10 by its leading digits.
        if (!foundTime && ParseTime(token, h, m, s)) {
            foundTime = true;
            hour = h;
            minute = m;
            second = s;
        } else if (!foundDay && leadingNumber(1, 2, number)) {
            foundDay = true;
            day = number;
        } else if (!foundMonth && ParseMonth(token) != 0) {
            foundMonth = true;
            month = ParseMonth(token);
        } else if (!foundYear && leadingNumber(2, 4, number)) {
            foundYear = true;
            year = number;
        }
    }
    // Without all four the date is unusable, and Parse then keeps any earlier Expires.
    if (!foundTime || !foundDay || !foundMonth || !foundYear) {
        return std::nullopt;
    }
    if (year >= 70 && year <= 99) {
        year += 1900;
    } else if (year >= 0 && year <= 69) {
        year += 2000;
    }
    // month is always 1 to 12 here, as ParseMonth gave it; the digit reads never give negatives,
    // so only upper bounds are checked for the time.
    if (year < 1601 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59) {
        return std::nullopt;
    }
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// An empty clock makes Now fall back to the system clock.
CookieJar::CookieJar(Clock clock) : clock_(std::move(clock)) {}

std::int64_t CookieJar::Now() const {
    if (clock_) {
        return clock_();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void CookieJar::SetCookie(const Url& url, const std::string& headerValue) {
    Store(url, headerValue, false);
}

void CookieJar::SetCookie2(const Url& url, const std::string& headerValue) {
    // Set-Cookie2 has no dates in it, so a comma always separates two cookies.
    for (const std::string& item : SplitOutsideQuotes(headerValue, ',')) {
        // Each cookie is parsed with quote-aware ';' splitting and its values unquoted.
        Store(url, item, true);
    }
}

// One cookie's text as the answer wrote it: the pair and the attributes this jar reads.
struct CookieJar::Parsed {
    std::string Name;
    std::string Value;
    // Seconds as ParseCookieDate gives them, on the same scale as Now.
    std::optional<std::int64_t> Expires;
    std::optional<std::int64_t> MaxAge; // seconds from now; 0 when it asks for deletion
    std::string Domain;                 // lower case, without its leading dot
    // An empty "Domain=" leaves this false, so the cookie stays host-only; PathGiven is set even
    // for an empty Path.
    bool DomainGiven = false;
    std::string Path;
    bool PathGiven = false;
    bool Secure = false;
};

// Admit and Insert get the same now, so their expiry checks agree for one cookie.
void CookieJar::Store(const Url& url, const std::string& text, bool version2) {
    const std::optional<Parsed> parsed = Parse(text, version2);
    if (!parsed) {
        return;
    }
    const std::int64_t now = Now();
    std::optional<Cookie> cookie = Admit(url, *parsed, now);
    if (cookie) {
        Insert(std::move(*cookie), now);
    }
}

std::optional<CookieJar::Parsed> CookieJar::Parse(const std::string& text, bool version2) {
    const std::vector<std::string> parts =
        version2 ? SplitOutsideQuotes(text, ';') : SplitAt(text, ';');

    Parsed cookie;
    const std::string& pair = parts[0];
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos) {
        // A pair without '=' is a nameless cookie whose whole text is its value; CookieHeader
        // sends it back alone.
        cookie.Value = TrimBlanks(pair);
    } else {
        cookie.Name = TrimBlanks(pair.substr(0, equals));
        cookie.Value = TrimBlanks(pair.substr(equals + 1));
    }
    if (version2) {
        cookie.Value = Unquote(cookie.Value);
    }
    // The pair is refused whole, attributes unread, when both parts are empty, either holds a
    // control, or together they pass 4096 bytes.
    if ((cookie.Name.empty() && cookie.Value.empty()) || HasControl(cookie.Name) ||
        HasControl(cookie.Value) || cookie.Name.size() + cookie.Value.size() > kMaxCookieBytes) {
        return std::nullopt;
    }
    // The last valid one of each attribute counts.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::size_t attrEquals = parts[i].find('=');
        const std::string name = TrimBlanks(parts[i].substr(0, attrEquals));
        std::string value = attrEquals == std::string::npos
                                ? std::string()
                                : TrimBlanks(parts[i].substr(attrEquals + 1));
        if (version2) {
            value = Unquote(value);
        }
        // Set-Cookie2 has no Expires; an unreadable date leaves any earlier one.
        if (AsciiEqualsNoCase(name, "expires") && !version2) {
            if (const auto date = ParseCookieDate(value)) {
                cookie.Expires = date;
            }
        } else if (AsciiEqualsNoCase(name, "max-age")) {
            // "-5" gives 0, a deletion; "5s" or "abc" is skipped and keeps any earlier Max-Age.
            const bool negative = !value.empty() && value[0] == '-';
            const LeadingDigits digits =
                ReadLeadingDigits(std::string_view(value).substr(negative ? 1 : 0));
            if (value.empty() || digits.count != value.size() - (negative ? 1 : 0)) {
                continue;
            }
            const auto seconds =
                static_cast<std::int64_t>(digits.ValueUpTo(std::uint64_t{1} << 40));
            cookie.MaxAge = negative ? 0 : seconds;
        } else if (AsciiEqualsNoCase(name, "domain")) {
            if (!value.empty()) {
                // ".Example.COM" becomes "example.com".
                cookie.Domain = AsciiLower(value[0] == '.' ? value.substr(1) : value);
                cookie.DomainGiven = true;
            }
        } else if (AsciiEqualsNoCase(name, "path")) {
            // A path not starting with '/' is kept here, and Admit replaces it with the default.
            cookie.Path = value;
            cookie.PathGiven = true;
        } else if (AsciiEqualsNoCase(name, "secure")) {
            cookie.Secure = true;
        }
    }
    return cookie;
}

std::optional<CookieJar::Cookie> CookieJar::Admit(const Url& url, const Parsed& parsed,
                                                  std::int64_t now) const {
    // Only a secure connection may set a cookie for secure connections only.
    const bool secureOrigin = url.IsHttps();
    if (parsed.Secure && !secureOrigin) {
        return std::nullopt;
    }
    // The prefixes are matched whatever their case.
    const bool secureName = AsciiStartsWithNoCase(parsed.Name, "__Secure-");
    const bool hostName = AsciiStartsWithNoCase(parsed.Name, "__Host-");
    if ((secureName || hostName) && !parsed.Secure) {
        return std::nullopt; // these names promise a cookie that only a secure connection set
    }
    Cookie cookie;
    cookie.Name = parsed.Name;
    cookie.Value = parsed.Value;
    cookie.Secure = parsed.Secure;

    // Lowercased to compare with the lowercased Domain attribute.
    const std::string host = AsciiLower(url.Host);
    const std::string& domain = parsed.Domain;
    if (domain.empty()) {
        cookie.Domain = host;
        cookie.HostOnly = true;
    } else {
        if (!DomainMatches(host, domain)) {
            return std::nullopt;
        }
        // Without a list of public suffixes, a domain of one label is taken as one.
        if (domain != host && domain.find('.') == std::string::npos) {
            return std::nullopt;
        }
        cookie.Domain = domain;
        cookie.HostOnly = false;
    }
    const std::string& path = parsed.Path;
    // A path without a leading '/' falls back to the request's directory.
    cookie.Path = path.empty() || path[0] != '/' ? DefaultPath(url.Path()) : path;
    // Max-Age overrides Expires; 0 maps to kLongAgo so that Insert deletes.
    if (parsed.MaxAge) {
        cookie.Expiry = *parsed.MaxAge == 0 ? kLongAgo : AddClamped(now, *parsed.MaxAge);
    } else {
        cookie.Expiry = parsed.Expires ? *parsed.Expires : kNever;
    }
    // "__Host-" promises the host alone and the whole site: no Domain, and Path=/.
    if (hostName && (parsed.DomainGiven || !parsed.PathGiven || cookie.Path != "/")) {
        return std::nullopt;
    }
    // A plain connection may not overwrite or shadow a secure cookie of that name.
    if (!secureOrigin && std::any_of(cookies_.begin(), cookies_.end(), [&](const Cookie& other) {
            return other.Secure && other.Expiry > now && other.Name == cookie.Name &&
                   (DomainMatches(other.Domain, cookie.Domain) ||
                    DomainMatches(cookie.Domain, other.Domain)) &&
                   PathMatches(cookie.Path, other.Path);
        })) {
        return std::nullopt;
    }
    return cookie;
}

// kLongAgo is always dropped, kNever never.
void CookieJar::DropExpired(std::int64_t now) {
    cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                  [now](const Cookie& cookie) { return cookie.Expiry <= now; }),
                   cookies_.end());
}

void CookieJar::Insert(Cookie cookie, std::int64_t now) {
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&cookie](const Cookie& other) {
        return other.Name == cookie.Name && other.Domain == cookie.Domain &&
               other.Path == cookie.Path;
    });
    // A replacement keeps the original creation counter, so its order in CookieHeader and its age
    // for eviction stay the same. The old cookie is removed even when the new one has expired,
    // which is how a deletion works.
    if (same != cookies_.end()) {
        cookie.Created = same->Created;
        cookies_.erase(same);
    } else {
        cookie.Created = nextCreated_++;
    }
    if (cookie.Expiry <= now) {
        return; // an expiry in the past deletes the cookie
    }
    DropExpired(now);
    // Copied before the move, as cookie is empty afterwards.
    const std::string domain = cookie.Domain;
    cookies_.push_back(std::move(cookie));
    // Counts the cookies that belongs accepts and finds the one with the smallest Created, the
    // oldest.
    auto evictOldest = [this](auto belongs) {
        auto oldest = cookies_.end();
        std::size_t count = 0;
        for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
            if (belongs(*it)) {
                ++count;
                if (oldest == cookies_.end() || it->Created < oldest->Created) {
                    oldest = it;
                }
            }
        }
        return std::make_pair(count, oldest);
    };
    for (;;) {
        auto [count, oldest] =
            evictOldest([&domain](const Cookie& c) { return c.Domain == domain; });
        if (count <= kMaxPerDomain) {
            break;
        }
        cookies_.erase(oldest);
    }
    // oldest always exists here, since the jar holds more than kMaxCookies cookies.
    while (cookies_.size() > kMaxCookies) {
        cookies_.erase(evictOldest([](const Cookie&) { return true; }).second);
    }
}

std::string CookieJar::CookieHeader(const Url& url) {
    // Expired cookies go first, so none are sent.
    DropExpired(Now());
    const std::string host = AsciiLower(url.Host);
    const std::string path = url.Path();
    const bool secure = url.IsHttps();
    std::vector<const Cookie*> matching;
    for (const Cookie& cookie : cookies_) {
        // A host-only cookie needs the exact host; one with a Domain attribute also matches its
        // subdomains.
        const bool domainOk =
            cookie.HostOnly ? host == cookie.Domain : DomainMatches(host, cookie.Domain);
        if (domainOk && PathMatches(path, cookie.Path) && (!cookie.Secure || secure)) {
            matching.push_back(&cookie);
        }
    }
    // Longer paths first, then older cookies first, as browsers order them.
    std::sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        if (a->Path.size() != b->Path.size()) {
            return a->Path.size() > b->Path.size();
        }
        return a->Created < b->Created;
    });
    std::string header;
    for (const Cookie* cookie : matching) {
        if (!header.empty()) {
            header += "; ";
        }
        // "a=1; b=2"; an empty string when nothing matches.
        header += cookie->Name.empty() ? cookie->Value : cookie->Name + "=" + cookie->Value;
    }
    return header;
}

} // namespace tov
