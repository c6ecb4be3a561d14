/*
 * Encodes bytes as padded Base64, three input bytes to four characters at a time, with the last
 * one or two bytes padded with "=".
 */
#pragma once

#include <cstddef>
#include <string>

namespace tov {

// Base64 with padding (RFC 4648, section 4), as Basic credentials carry a login.
inline std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    // The reserve is exact: 5 bytes give (5 + 2) / 3 = 2 groups, so 8 characters.
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Takes full groups of three only, stopping with 0, 1 or 2 bytes left for the tail below.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned value = static_cast<unsigned char>(bytes[i]) << 16 |
                               static_cast<unsigned char>(bytes[i + 1]) << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        encoded += kAlphabet[value >> 18 & 63];
        encoded += kAlphabet[value >> 12 & 63];
        encoded += kAlphabet[value >> 6 & 63];
        encoded += kAlphabet[value & 63];
    }
    // Example: a last single byte 0x4D gives value 0x4D0000, whose top two six-bit groups are 19
    // and 16, written as TQ followed by two "=".
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const unsigned value = static_cast<unsigned char>(bytes[i]) << 16 |
                               (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u);
        encoded += kAlphabet[value >> 18 & 63];
        encoded += kAlphabet[value >> 12 & 63];
        encoded += two ? kAlphabet[value >> 6 & 63] : '=';
        encoded += '=';
    }
    return encoded;
}

} // namespace tov
