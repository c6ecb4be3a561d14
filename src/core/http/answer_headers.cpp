/*
 * Reads one answer header line at a time into AnswerHeaders, taking the trimmed value after the
 * first colon for the field its name selects and handing cookie lines back instead. Repeats of the
 * single-value fields keep the first, Content-Length lines are checked against each other,
 * Transfer-Encoding lines replace each other and Connection tokens add up, so every line of one
 * answer must go to the same AnswerHeaders.
 */
#include "core/http/answer_headers.h"

#include "core/text/ascii.h"
#include "core/text/digits.h"

#include <algorithm>
#include <vector>

namespace tov {

namespace {

// A later line of the same name is ignored, so a duplicate never replaces the first value.
void KeepFirst(std::optional<std::string>& field, const std::string& value) {
    if (!field) {
        field = value;
    }
}

// Trimmed comma-separated items with empty ones dropped: " a, ,b" gives "a" and "b", and an empty
// value gives none; at the last item comma is npos, so substr takes the rest.
std::vector<std::string> SplitList(const std::string& value) {
    std::vector<std::string> items;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = value.find(',', begin);
        const std::string item = TrimBlanks(value.substr(begin, comma - begin));
        if (!item.empty()) {
            items.push_back(item);
        }
        if (comma == std::string::npos) {
            return items;
        }
        begin = comma + 1;
    }
}

} // namespace

std::optional<CookieLine> ParseAnswerHeader(const std::string& line, AnswerHeaders& headers) {
    // Only the first colon splits, so a value that holds colons, such as a time or an address,
    // stays whole.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    const std::string name = TrimBlanks(line.substr(0, colon));
    const std::string value = TrimBlanks(line.substr(colon + 1));
    if (AsciiEqualsNoCase(name, "Location")) {
        KeepFirst(headers.Location, value);
    } else if (AsciiEqualsNoCase(name, "ETag")) {
        KeepFirst(headers.ETag, value);
    } else if (AsciiEqualsNoCase(name, "Last-Modified")) {
        KeepFirst(headers.LastModified, value);
    } else if (AsciiEqualsNoCase(name, "Retry-After")) {
        KeepFirst(headers.RetryAfter, value);
    } else if (AsciiEqualsNoCase(name, "Date")) {
        KeepFirst(headers.Date, value);
    } else if (AsciiEqualsNoCase(name, "Set-Cookie")) {
        return CookieLine{false, value};
    } else if (AsciiEqualsNoCase(name, "Set-Cookie2")) {
        return CookieLine{true, value};
    } else if (AsciiEqualsNoCase(name, "Content-Length")) {
        // An empty value gives no items and sets nothing; "5, 5" counts as 5, while "5, 6", or
        // "5x" on its own, marks the length bad, and the last item's number is kept either way.
        for (const std::string& item : SplitList(value)) {
            const LeadingDigits digits = ReadLeadingDigits(item);
            const bool valid = !item.empty() && digits.count == item.size();
            // Saturates well above any body that is accepted.
            const std::uint64_t length = digits.ValueUpTo(std::uint64_t{1} << 48);
            if (!valid || (headers.HasContentLength && headers.ContentLength != length)) {
                headers.BadContentLength = true;
            }
            headers.HasContentLength = true;
            headers.ContentLength = length;
        }
    } else if (AsciiEqualsNoCase(name, "Transfer-Encoding")) {
        const std::vector<std::string> codings = SplitList(value);
        headers.HasTransferEncoding = true;
        // Each Transfer-Encoding line overwrites Chunked, so the last line's last coding decides:
        // "gzip, chunked" is chunked and "chunked, gzip" is not.
        headers.Chunked = !codings.empty() && AsciiEqualsNoCase(codings.back(), "chunked");
    } else if (AsciiEqualsNoCase(name, "Connection")) {
        for (const std::string& token : SplitList(value)) {
            headers.ConnectionClose = headers.ConnectionClose || AsciiEqualsNoCase(token, "close");
            headers.ConnectionKeepAlive =
                headers.ConnectionKeepAlive || AsciiEqualsNoCase(token, "keep-alive");
        }
    }
    return std::nullopt;
}

} // namespace tov
