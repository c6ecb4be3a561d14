// The integer conversion of positions, ports and periods.
//
// Input: the text to convert. The conversion either fails with the exact message or gives a
// value that a second, plainly written reading agrees with and whose decimal and hexadecimal
// forms read back to it.

#include "core/text/error.h"
#include "core/text/integer.h"
#include "fuzz_check.h"

#include <optional>

namespace {

int DigitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

// The rules read the other way round: find the form first, then the digits.
std::optional<std::int32_t> Expected(const std::string& text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) {
        return std::nullopt;
    }
    const std::string rest = text.substr(i);
    int base = 10;
    bool negative = false;
    std::size_t digits = 0;
    if (rest.rfind("0x", 0) == 0 || rest.rfind("0X", 0) == 0) {
        base = 16;
        digits = 2;
    } else if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') {
        base = 16;
        digits = 1;
    } else if (rest[0] == '+' || rest[0] == '-') {
        negative = rest[0] == '-';
        digits = 1;
    }
    if (digits == rest.size()) {
        return std::nullopt;
    }
    // Leading zeros do not count towards the size.
    std::size_t significant = digits;
    while (significant + 1 < rest.size() && rest[significant] == '0') {
        ++significant;
    }
    for (std::size_t k = digits; k < rest.size(); ++k) {
        if (DigitValue(rest[k], base) < 0) {
            return std::nullopt;
        }
    }
    if (rest.size() - significant > (base == 16 ? 8u : 10u)) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (std::size_t k = significant; k < rest.size(); ++k) {
        value = value * base + DigitValue(rest[k], base);
    }
    if (base == 16) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = tov::fuzz::Text(data, size);
    const std::optional<std::int32_t> expected = Expected(text);
    try {
        const std::int32_t value = tov::StrToInt(text);
        TOV_FUZZ_CHECK(expected.has_value());
        TOV_FUZZ_CHECK(*expected == value);
        TOV_FUZZ_CHECK(tov::StrToInt(std::to_string(value)) == value);
        char hex[16];
        std::snprintf(hex, sizeof hex, "$%08X", static_cast<std::uint32_t>(value));
        TOV_FUZZ_CHECK(tov::StrToInt(hex) == value);
        std::snprintf(hex, sizeof hex, "0x%x", static_cast<std::uint32_t>(value));
        TOV_FUZZ_CHECK(tov::StrToInt(hex) == value);
    } catch (const tov::Error& error) {
        TOV_FUZZ_CHECK(!expected);
        // The message is read as C text, so it ends at a NUL of the text.
        const std::string message = "'" + text + "' is not a valid integer value";
        TOV_FUZZ_CHECK(error.what() == message.substr(0, message.find('\0')));
    }
    return 0;
}
