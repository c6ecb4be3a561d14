/*
 * Parses text into an int32_t. It skips leading spaces, then reads hexadecimal after a "$", "x" or
 * "0x" prefix, or signed decimal otherwise. DigitsValue does the digit work under a bound, and
 * every rejection raises the same Error.
 */
#include "core/text/integer.h"

#include "core/text/digits.h"
#include "core/text/error.h"

#include <string_view>

namespace tov {

int32_t StrToInt(const std::string& text) {
    auto fail = [&]() -> int32_t { throw Error("'" + text + "' is not a valid integer value"); };
    // Only the space character is skipped. An empty or all-space text fails here, which also keeps
    // rest[0] below in range.
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
        return fail();
    }
    std::string_view rest = std::string_view(text).substr(start);

    size_t hexPrefix = 0;
    if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') {
        hexPrefix = 1;
    } else if (rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        hexPrefix = 2;
    }
    if (hexPrefix > 0) {
        const std::optional<uint64_t> value = DigitsValue(rest.substr(hexPrefix), 0xFFFFFFFFu, 16);
        if (!value) {
            return fail();
        }
        // Eight hex digits read as a signed 32-bit value: $FFFFFFFF is -1.
        return static_cast<int32_t>(static_cast<uint32_t>(*value));
    }

    const bool negative = rest[0] == '-';
    if (rest[0] == '+' || rest[0] == '-') {
        rest.remove_prefix(1);
    }
    // A negative value's bound is one higher: "-2147483648" reads 2147483648, which is negated in
    // 64 bits to the lowest int32_t, while "+2147483648" fails.
    const std::optional<uint64_t> value =
        DigitsValue(rest, negative ? 2147483648ull : 2147483647ull);
    if (!value) {
        return fail();
    }
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(*value))
                    : static_cast<int32_t>(*value);
}

} // namespace tov
