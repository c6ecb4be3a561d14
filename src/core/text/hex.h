#pragma once

#include <cstdint>
#include <string>

namespace tov {

// Hex as this program writes it: upper case, high digit first.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// JSON's escapes are written in lower case.
enum class HexLetters { Upper, Lower };

// Appends the low `digits` hex digits of value.
inline void AppendHex(std::string& out, std::uint32_t value, int digits,
                      HexLetters letters = HexLetters::Upper) {
    const char* const table = letters == HexLetters::Upper ? kHexDigits : "0123456789abcdef";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out += table[(value >> shift) & 0xF];
    }
}

// "%XX", a byte as a URL escapes it.
inline void AppendPercentEncoded(std::string& out, unsigned char byte) {
    out += '%';
    AppendHex(out, byte, 2);
}

// The value of one hex digit of either case; -1 for any other character.
inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The byte that two hex digits spell, high digit first; -1 unless both are digits.
inline int HexByteValue(char high, char low) {
    const int h = HexDigitValue(high);
    const int l = HexDigitValue(low);
    return h < 0 || l < 0 ? -1 : h << 4 | l;
}

} // namespace tov
