#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace tov {

// The run of digits that a text starts with, read as std::from_chars reads an unsigned
// number: no sign, no blanks, no "0x"; base 16 takes letters of either case. Leading zeros
// count as digits but add nothing to the value.
struct LeadingDigits {
    std::size_t count = 0; // 0 when the text does not start with a digit
    std::uint64_t value = 0;
    bool tooLarge = false; // over 64 bits; value is then 0

    // The value, or cap when it is larger.
    std::uint64_t ValueUpTo(std::uint64_t cap) const {
        return tooLarge ? cap : std::min(value, cap);
    }
};

inline LeadingDigits ReadLeadingDigits(std::string_view text, int base = 10) {
    LeadingDigits digits;
    const char* const begin = text.data();
    const auto [stop, error] = std::from_chars(begin, begin + text.size(), digits.value, base);
    digits.count = static_cast<std::size_t>(stop - begin);
    digits.tooLarge = error == std::errc::result_out_of_range;
    return digits;
}

// The number that text spells when it is digits and nothing else and at most limit.
inline std::optional<std::uint64_t> DigitsValue(std::string_view text, std::uint64_t limit,
                                                int base = 10) {
    const LeadingDigits digits = ReadLeadingDigits(text, base);
    if (digits.count == 0 || digits.count != text.size() || digits.tooLarge ||
        digits.value > limit) {
        return std::nullopt;
    }
    return digits.value;
}

} // namespace tov
