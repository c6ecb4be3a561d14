#pragma once

#include <string>

namespace tov {

// Locale-free character tests for protocol text (URLs, headers, cookies).
inline bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

inline char AsciiToLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string text) {
    for (char& c : text) {
        c = AsciiToLower(c);
    }
    return text;
}

} // namespace tov
