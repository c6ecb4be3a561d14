#pragma once

#include "core/http/url.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tov {

// Cookies set by answers, kept in memory for the life of the process (never on disk) and
// matched to later requests by domain, path, expiry and scheme the way browsers match them.
class CookieJar {
public:
    // Seconds since 1970-01-01 UTC.
    using Clock = std::function<std::int64_t()>;

    // Without a clock the system's time of day is used.
    explicit CookieJar(Clock clock = {});

    // The value of one "Set-Cookie" line of an answer to url.
    void SetCookie(const Url& url, const std::string& headerValue);
    // The value of one "Set-Cookie2" line: a comma-separated list of cookies.
    void SetCookie2(const Url& url, const std::string& headerValue);

    // The value of the "Cookie" line for a request of url; empty when no cookie matches.
    std::string CookieHeader(const Url& url);

    std::size_t Size() const { return cookies_.size(); }
    void Clear() { cookies_.clear(); }

private:
    struct Cookie {
        std::string Name;
        std::string Value;
        std::string Domain; // lower case
        std::string Path;
        std::int64_t Expiry = 0; // valid while the clock is before it
        bool HostOnly = true;
        bool Secure = false;       // kept and sent over https only
        std::uint64_t Created = 0; // order of creation, for the order of the "Cookie" line
    };

    struct Parsed;

    // One cookie of an answer: read, judged by the rules, then kept (or deleted).
    void Store(const Url& url, const std::string& text, bool version2);
    static std::optional<Parsed> Parse(const std::string& text, bool version2);
    // The cookie to keep, or nothing when a rule refuses it.
    std::optional<Cookie> Admit(const Url& url, const Parsed& parsed, std::int64_t now) const;
    // Replaces the cookie of the same name, domain and path; drops the oldest past the bounds.
    void Insert(Cookie cookie, std::int64_t now);
    void DropExpired(std::int64_t now);
    std::int64_t Now() const;

    Clock clock_;
    std::vector<Cookie> cookies_;
    std::uint64_t nextCreated_ = 0;
};

// A cookie's "Expires" date as browsers read it, in seconds since 1970-01-01 UTC; nothing
// when it does not read as a date.
std::optional<std::int64_t> ParseCookieDate(const std::string& text);

} // namespace tov
