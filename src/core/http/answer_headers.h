#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tov {

// What the client takes from the header lines of one answer.
struct AnswerHeaders {
    std::optional<std::string> Location; // the first "Location" line's value
    bool HasContentLength = false;
    bool BadContentLength = false; // not a number, or numbers that disagree
    std::uint64_t ContentLength = 0;
    bool HasTransferEncoding = false;
    bool Chunked = false; // "chunked" is the last coding
    bool ConnectionClose = false;
    bool ConnectionKeepAlive = false;
    // The first line of each, its value as received: what a refresh revalidates with and how
    // long a busy server asks to be left alone.
    std::optional<std::string> ETag;
    std::optional<std::string> LastModified;
    std::optional<std::string> RetryAfter;
    std::optional<std::string> Date;
};

// The value of a "Set-Cookie" or "Set-Cookie2" line.
struct CookieLine {
    bool Version2 = false; // "Set-Cookie2"
    std::string Value;
};

// Adds one header line ("Name: value", folded lines already joined) to headers; names are
// matched whatever their case, and lines without a colon count for nothing. A cookie line
// is handed back instead, for the caller to store at once.
std::optional<CookieLine> ParseAnswerHeader(const std::string& line, AnswerHeaders& headers);

} // namespace tov
