/*
 * Locale-free ASCII helpers for comparing without regard to case and for trimming; only the 26
 * unaccented letters change case, so bytes of any other code page compare exactly as they stand.
 */
#pragma once

#include <string>
#include <string_view>

namespace tov {

// Locale-free character tests for protocol text (URLs, headers, cookies).
inline bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline char AsciiToLower(char c) {
    // Bytes outside A to Z, those above 127 included, pass through unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string text) {
    for (char& c : text) {
        c = AsciiToLower(c);
    }
    return text;
}

inline bool AsciiEqualsNoCase(std::string_view a, std::string_view b) {
    // Folding maps one byte to one byte, so texts of different lengths can never match.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiToLower(a[i]) != AsciiToLower(b[i])) {
            return false;
        }
    }
    return true;
}

inline bool AsciiStartsWithNoCase(std::string_view text, std::string_view prefix) {
    // The length check comes first, so substr is never asked for more than the text holds.
    return text.size() >= prefix.size() && AsciiEqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Without the blanks and tabs at either end.
inline std::string TrimBlanks(std::string_view text) {
    // Empty or all-blank text gives an empty string; only blank and tab are trimmed, so a trailing
    // newline stays.
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    const std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

} // namespace tov
