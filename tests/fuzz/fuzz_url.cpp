// URL parsing and the resolution of a "Location" against the URL it answered.
//
// Input: a base URL, a NUL byte, then a Location. Without a NUL the whole input is both the
// URL to parse and the Location, resolved against a fixed base.

#include "core/text/error.h"
#include "core/http/url.h"
#include "fuzz_check.h"

#include <optional>

namespace {

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::optional<tov::Url> TryParse(const std::string& text) {
    try {
        return tov::ParseUrl(text);
    } catch (const tov::Error&) {
        return std::nullopt;
    }
}

void CheckParsed(const tov::Url& url) {
    TOV_FUZZ_CHECK(url.Scheme == "http" || url.Scheme == "https");
    TOV_FUZZ_CHECK(!url.Host.empty());
    TOV_FUZZ_CHECK(url.Port != 0);
    TOV_FUZZ_CHECK(!url.Target.empty() && url.Target[0] == '/');
    for (const char c : url.Target) {
        const auto byte = static_cast<unsigned char>(c);
        // Nothing that would break the request line or carry a fragment.
        TOV_FUZZ_CHECK(byte > 0x20 && byte < 0x7F && c != '#');
    }
    // A backslash is a slash in the path; only the query may keep one.
    TOV_FUZZ_CHECK(url.Path().find('\\') == std::string::npos);
    for (const char c : url.Host) {
        const auto byte = static_cast<unsigned char>(c);
        TOV_FUZZ_CHECK(byte > 0x20 && byte != 0x7F && c != '/' && c != '@');
    }
    // What a proxy is asked for names the same thing.
    const std::optional<tov::Url> again = TryParse(url.ToString());
    TOV_FUZZ_CHECK(again.has_value());
    TOV_FUZZ_CHECK(again->Scheme == url.Scheme && again->Host == url.Host &&
                   again->Port == url.Port && again->Target == url.Target);
}

// True when the Location names no host of its own (the cleaning and the scheme rule as
// browsers have them), so its resolution must stay on the base's host and port.
bool IsRelative(const std::string& location, const tov::Url& base) {
    std::size_t begin = 0;
    std::size_t end = location.size();
    while (begin < end && static_cast<unsigned char>(location[begin]) <= 0x20) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(location[end - 1]) <= 0x20) {
        --end;
    }
    std::string cleaned;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = location[i];
        if (c != '\t' && c != '\n' && c != '\r') {
            cleaned += c == '\\' ? '/' : c;
        }
    }
    std::size_t colon = std::string::npos;
    if (!cleaned.empty() && IsAlpha(cleaned[0])) {
        for (std::size_t i = 1; i < cleaned.size(); ++i) {
            const char c = cleaned[i];
            if (c == ':') {
                colon = i;
                break;
            }
            if (!IsAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
                break;
            }
        }
    }
    if (colon != std::string::npos) {
        std::string scheme = cleaned.substr(0, colon);
        for (char& c : scheme) {
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (scheme != base.Scheme) {
            return false;
        }
        cleaned.erase(0, colon + 1);
    }
    return cleaned.rfind("//", 0) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = tov::fuzz::Text(data, size);
    const std::size_t nul = input.find('\0');
    const std::string baseText = input.substr(0, nul);
    const std::string location = nul == std::string::npos ? input : input.substr(nul + 1);

    std::optional<tov::Url> base = TryParse(baseText);
    if (base) {
        CheckParsed(*base);
    }
    if (!base || nul == std::string::npos) {
        base = tov::ParseUrl("http://Fuzz.Test:8080/a/b/c.png?x=1");
    }

    std::string resolved;
    try {
        resolved = tov::ResolveLocation(location, *base);
    } catch (const tov::Error&) {
        return 0;
    }
    const std::optional<tov::Url> next = TryParse(resolved);
    if (IsRelative(location, *base)) {
        // A path, query or fragment alone is asked of the same server.
        TOV_FUZZ_CHECK(next.has_value());
        TOV_FUZZ_CHECK(next->Scheme == base->Scheme && next->Host == base->Host &&
                       next->Port == base->Port);
    }
    if (next) {
        CheckParsed(*next);
    }
    return 0;
}
