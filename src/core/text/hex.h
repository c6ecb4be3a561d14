#pragma once

#include <cstdint>
#include <string>

namespace tov {

// Hex as this program writes it: upper case, high digit first. (digits.h reads it.)
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// Lower case is for the host's JSON escapes, which have always been written so.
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

} // namespace tov
