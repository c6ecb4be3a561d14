#pragma once

#include <cstdint>
#include <string>

namespace tov {

// An absolute http (or https) URL taken apart for a request.
struct Url {
    std::string Scheme; // lower case: "http" or "https"
    std::string Host;   // as written; an IPv6 address keeps its brackets
    std::uint16_t Port = 80;
    std::string Target; // path and query, percent-encoded where needed; at least "/"

    bool IsHttps() const { return Scheme == "https"; }
    std::uint16_t DefaultPort() const { return IsHttps() ? 443 : 80; }
    // Host, and ":" with the port when it is not the scheme's default (the "Host" line).
    std::string HostAndPort() const;
    // The host as name lookup wants it: IPv6 without brackets.
    std::string HostForLookup() const;
    // The target up to its query.
    std::string Path() const;
    // Scheme, host, port and target: the whole URL as a proxy is asked for it.
    std::string ToString() const;
};

// Parses an absolute URL of the http or https scheme. The fragment is dropped. Fails with a
// tov::Error for any other scheme and for malformed URLs.
Url ParseUrl(const std::string& text);

// Resolves a "Location" value against the URL of the request it answered, as browsers do:
// a value with a scheme stands as it is; "//host/..." takes the request's scheme; a path,
// relative path, query or fragment alone is taken relative to the request's URL.
std::string ResolveLocation(const std::string& location, const Url& base);

// The Referer that a request of target carries for the page address: the page without its user
// information and fragment, which are never sent on; nothing when the page is https and the
// request plain http, as browsers do, so that a secure page is not named in the clear.
std::string RefererFor(const std::string& page, const Url& target);

} // namespace tov
