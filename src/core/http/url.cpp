/*
 * Takes apart and puts together http and https addresses the way browsers read them. ParseUrl
 * cleans the text, accepts only the http and https schemes, turns backslashes before the query
 * into slashes and skips any run of slashes. It then drops user information, splits host from
 * port, checks the host, and builds Target from the percent-encoded path and query without the
 * fragment. ResolveLocation merges a redirect target with a parsed Url, using RemoveDotSegments
 * for paths. RefererFor strips a page address for the Referer header. The Url members rebuild text
 * from a Url that ParseUrl filled.
 */
#include "core/http/url.h"

#include "core/text/ascii.h"
#include "core/text/digits.h"
#include "core/text/hex.h"

#include "core/text/error.h"

#include <algorithm>
#include <cstring>

namespace tov {

namespace {

// Browsers drop surrounding blanks and control characters and any tab or line break inside.
std::string Clean(const std::string& text) {
    // Trimming treats every byte up to 0x20 as a blank, space and all controls alike. Only tab, LF
    // and CR are removed inside. For example, " a\tb \n" becomes "ab".
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) {
        --end;
    }
    std::string cleaned;
    cleaned.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c != '\t' && c != '\n' && c != '\r') {
            cleaned += c;
        }
    }
    return cleaned;
}

// Length of a leading "scheme:" (without the colon), or 0 when there is none.
std::size_t SchemeLength(const std::string& text) {
    if (text.empty() || !IsAsciiLetter(text[0])) {
        return 0;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') {
            return i;
        }
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
            return 0;
        }
    }
    return 0;
}

// Browsers read a backslash as a slash in the authority and the path only: in the query it is
// a byte of the query like any other.
std::string SlashesForward(std::string text) {
    // find_first_of gives npos when there is no '?' or '#', and min turns that into the whole
    // text. A '#' also ends the converted part.
    const std::size_t end = std::min(text.find_first_of("?#"), text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\\') {
            text[i] = '/';
        }
    }
    return text;
}

// Bytes that cannot stand in a request line as they are.
std::string Encode(const std::string& text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Space, controls, DEL, every byte from 0x80 up, '"', '<' and '>' go through
        // AppendPercentEncoded. '%' is passed through, so escapes already in the text stay as they
        // are.
        if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>') {
            AppendPercentEncoded(encoded, byte);
        } else {
            encoded += c;
        }
    }
    return encoded;
}

bool IsForbiddenHostChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // The byte-range test rejects controls, space and DEL. The listed delimiters, '%' among them,
    // are rejected as well. Bytes from 0x80 up are let through.
    return byte <= 0x20 || byte == 0x7F || std::strchr("\"#%/:<>?@[\\]^|", c) != nullptr;
}

[[noreturn]] void ThrowInvalid(const std::string& text, const std::string& why) {
    // The message quotes the text as the caller gave it, before cleaning.
    throw Error("Invalid URL \"" + text + "\": " + why);
}

// RFC 3986, 5.2.4.
std::string RemoveDotSegments(std::string input) {
    // Segments move from input to output one at a time, each with its leading slash. "/x/.."
    // removes the last segment already in output. For example, "/a/b/../c/./d" gives "/a" and
    // "/a/b", then "/a" again, then "/a/c" and finally "/a/c/d".
    std::string output;
    while (!input.empty()) {
        if (input.rfind("../", 0) == 0) {
            input.erase(0, 3);
        } else if (input.rfind("./", 0) == 0) {
            input.erase(0, 2);
        } else if (input.rfind("/./", 0) == 0) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.rfind("/../", 0) == 0 || input == "/..") {
            // "/.." leaves "/", and longer input keeps the slash that follows "/..". Output is cut
            // back to its last '/', or cleared when it has none.
            input = input.size() == 3 ? std::string("/") : input.substr(3);
            const std::size_t cut = output.rfind('/');
            output.erase(cut == std::string::npos ? 0 : cut);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // The search starts at 1, so a segment's own leading slash stays with it.
            const std::size_t next = input.find('/', 1);
            const std::size_t length = next == std::string::npos ? input.size() : next;
            output.append(input, 0, length);
            input.erase(0, length);
        }
    }
    return output;
}

} // namespace

std::string Url::HostAndPort() const {
    // An https Url on port 443 gives just the host, and one on 8443 gives "host:8443".
    return Port == DefaultPort() ? Host : Host + ":" + std::to_string(Port);
}

std::string Url::HostForLookup() const {
    if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']') {
        return Host.substr(1, Host.size() - 2);
    }
    return Host;
}

std::string Url::Path() const {
    // With no '?', find gives npos and the whole target is returned.
    return Target.substr(0, Target.find('?'));
}

std::string Url::ToString() const {
    return Scheme + "://" + HostAndPort() + Target;
}

Url ParseUrl(const std::string& text) {
    const std::string cleaned = Clean(text);
    const std::size_t schemeLength = SchemeLength(cleaned);
    if (schemeLength == 0) {
        ThrowInvalid(text, "no scheme");
    }
    Url url;
    url.Scheme = AsciiLower(cleaned.substr(0, schemeLength));
    if (url.Scheme != "http" && url.Scheme != "https") {
        throw Error("Unsupported URL scheme \"" + url.Scheme + "\" in \"" + text + "\"");
    }

    std::string rest = SlashesForward(cleaned.substr(schemeLength + 1));
    std::size_t position = rest.find_first_not_of('/');
    // npos means the rest is empty or all slashes.
    if (position == std::string::npos) {
        ThrowInvalid(text, "no host");
    }
    // With no end found, the authority runs to the end of the text and the remainder is empty.
    const std::size_t authorityEnd = rest.find_first_of("/?#", position);
    std::string authority = rest.substr(position, authorityEnd - position);
    const std::string remainder =
        authorityEnd == std::string::npos ? "" : rest.substr(authorityEnd);

    // User information is not sent anywhere.
    const std::size_t at = authority.rfind('@');
    // rfind makes the last '@' count, so "a@b@host" leaves "host".
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }

    std::string portText;
    bool hasPort = false;
    // A bracketed host keeps its brackets in Host. Only hex digits, ':' and '.' may stand between
    // them.
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            ThrowInvalid(text, "unclosed IPv6 address");
        }
        url.Host = authority.substr(0, close + 1);
        for (std::size_t i = 1; i < close; ++i) {
            const char c = AsciiToLower(authority[i]);
            if (!IsAsciiDigit(c) && !(c >= 'a' && c <= 'f') && c != ':' && c != '.') {
                ThrowInvalid(text, "bad IPv6 address");
            }
        }
        // After ']' there may be nothing or ":" with a port, and nothing else.
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                ThrowInvalid(text, "bad host");
            }
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        // The first colon splits host from port, and the host text is checked byte by byte
        // afterwards.
        const std::size_t colon = authority.find(':');
        url.Host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
        for (const char c : url.Host) {
            if (IsForbiddenHostChar(c)) {
                ThrowInvalid(text, "bad host");
            }
        }
    }
    if (url.Host.empty()) {
        ThrowInvalid(text, "no host");
    }

    url.Port = url.DefaultPort();
    // "host:" with nothing after the colon keeps the scheme's default port. Zero, or text that
    // DigitsValue rejects against the 65535 limit, fails.
    if (hasPort && !portText.empty()) {
        const std::optional<std::uint64_t> port = DigitsValue(portText, 65535);
        if (!port || *port == 0) {
            ThrowInvalid(text, "bad port");
        }
        url.Port = static_cast<std::uint16_t>(*port);
    }

    // The fragment is cut first, so a '?' after '#' never starts a query.
    const std::string withoutFragment = remainder.substr(0, remainder.find('#'));
    const std::size_t question = withoutFragment.find('?');
    std::string path = withoutFragment.substr(0, question);
    if (path.empty()) {
        path.assign(1, '/');
    }
    // The path and query are encoded apart, so the '?' between them stays literal.
    url.Target = Encode(path);
    if (question != std::string::npos) {
        url.Target += '?';
        url.Target += Encode(withoutFragment.substr(question + 1));
    }
    return url;
}

std::string ResolveLocation(const std::string& location, const Url& base) {
    std::string reference = Clean(location);
    const std::size_t schemeLength = SchemeLength(reference);
    // An address with another scheme, or with "//" after the colon, is returned as cleaned. For an
    // http base, "http:page" goes on as the relative "page".
    if (schemeLength != 0) {
        const std::string scheme = AsciiLower(reference.substr(0, schemeLength));
        const std::string rest = SlashesForward(reference.substr(schemeLength + 1));
        // "http:path" under an http URL is relative, as in browsers; anything else with a
        // scheme is absolute.
        if (scheme != base.Scheme || rest.rfind("//", 0) == 0) {
            return reference;
        }
        reference = rest;
    }
    reference = SlashesForward(reference);
    if (reference.rfind("//", 0) == 0) {
        return base.Scheme + ":" + reference;
    }

    const std::string withoutFragment = reference.substr(0, reference.find('#'));
    const std::size_t question = withoutFragment.find('?');
    const std::string refPath = withoutFragment.substr(0, question);
    const bool refHasQuery = question != std::string::npos;

    // The base query is kept only when the reference has neither a path nor a query.
    const std::size_t baseQuestion = base.Target.find('?');
    const std::string basePath = base.Target.substr(0, baseQuestion);

    std::string path;
    std::string query;
    bool hasQuery = false;
    // With base "/a/b?x", the reference "?y" gives "/a/b?y", and a bare "#f" gives "/a/b?x".
    if (refPath.empty()) {
        path = basePath;
        if (refHasQuery) {
            hasQuery = true;
            query = withoutFragment.substr(question + 1);
        } else if (baseQuestion != std::string::npos) {
            hasQuery = true;
            query = base.Target.substr(baseQuestion + 1);
        }
    } else {
        if (refPath[0] == '/') {
            path = RemoveDotSegments(refPath);
        } else {
            // The directory is the base path up to and including its last '/'. With base "/a/b",
            // the reference "../c" becomes "/a/../c" and then "/c".
            const std::size_t lastSlash = basePath.rfind('/');
            const std::string directory =
                lastSlash == std::string::npos ? "/" : basePath.substr(0, lastSlash + 1);
            path = RemoveDotSegments(directory + refPath);
        }
        // A reference with a path never inherits the base query.
        if (refHasQuery) {
            hasQuery = true;
            query = withoutFragment.substr(question + 1);
        }
    }
    // The resolved path is made to start with '/'.
    if (path.empty() || path[0] != '/') {
        path.insert(path.begin(), '/');
    }
    // A query that is present but empty still gets its '?'. Path and query are not percent-encoded
    // here.
    return base.Scheme + "://" + base.HostAndPort() + path + (hasQuery ? "?" + query : "");
}

std::string RefererFor(const std::string& page, const Url& target) {
    std::string referer = Clean(page);
    // Erasing at min(npos, size) leaves text without a '#' untouched.
    referer.erase(std::min(referer.find('#'), referer.size()));
    const std::size_t schemeLength = SchemeLength(referer);
    // Text without a scheme is returned with only its fragment gone.
    if (schemeLength == 0) {
        return referer;
    }
    const std::string scheme = AsciiLower(referer.substr(0, schemeLength));
    // Any other page scheme goes on to have its user information removed.
    if (scheme == "https" && !target.IsHttps()) {
        return {};
    }
    // The authority, read as ParseUrl reads it for http and https (any run of slashes or
    // backslashes before it), and after "//" for any other scheme.
    const bool web = scheme == "http" || scheme == "https";
    // Other schemes need exactly "//" after the colon. Anything else, such as "mailto:x", is
    // returned as it is.
    std::size_t begin = schemeLength + 1;
    if (web) {
        begin = std::min(referer.find_first_not_of("/\\", begin), referer.size());
    } else if (referer.compare(begin, 2, "//") == 0) {
        begin += 2;
    } else {
        return referer;
    }
    const std::size_t end =
        std::min(referer.find_first_of(web ? "/\\?" : "/?", begin), referer.size());
    const std::size_t at = referer.substr(begin, end - begin).rfind('@');
    if (at != std::string::npos) {
        referer.erase(begin, at + 1);
    }
    return referer;
}

} // namespace tov
