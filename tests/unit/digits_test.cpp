/*
 * Tests the digit-run readers. ReadLeadingDigits counts and values the digits at the start of a
 * text in a given base. DigitsValue accepts a text only when it is all digits and within a limit.
 */
#include "core/text/digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(ReadLeadingDigits, CountsTheRunEvenWhenItsValueDoesNotFit) {
    struct Case {
        std::string text;
        int base;
        std::size_t count;
        std::uint64_t value;
        bool tooLarge;
    };
    const Case cases[] = {
        {"", 10, 0, 0, false},
        {"x1", 10, 0, 0, false},
        {"+1", 10, 0, 0, false}, // no sign, no blanks: the callers decide about those
        {"-1", 10, 0, 0, false},
        {" 1", 10, 0, 0, false},
        {"0x1F", 16, 1, 0, false},
        {"1F;ext", 16, 2, 31, false},
        {"aBc", 16, 3, 0xABC, false},
        {"000000000000000000000000042", 10, 27, 42, false},
        {"18446744073709551615", 10, 20, 0xFFFFFFFFFFFFFFFFull, false},
        {"18446744073709551616 ", 10, 20, 0, true},
        {"12a", 10, 2, 12, false},
    };
    // The count covers the whole run even when its value overflows 64 bits; then value is 0 and
    // tooLarge is set. Hex letters count in either case.
    for (const auto& c : cases) {
        const tov::LeadingDigits digits = tov::ReadLeadingDigits(c.text, c.base);
        EXPECT_EQ(digits.count, c.count) << c.text;
        EXPECT_EQ(digits.value, c.value) << c.text;
        EXPECT_EQ(digits.tooLarge, c.tooLarge) << c.text;
    }
    // ValueUpTo caps at its limit, so an overflowing run gives the limit itself.
    EXPECT_EQ(tov::ReadLeadingDigits("99999999999999999999").ValueUpTo(1000), 1000u);
    EXPECT_EQ(tov::ReadLeadingDigits("999").ValueUpTo(1000), 999u);
}

TEST(DigitsValue, TakesDigitsAloneUpToTheLimit) {
    EXPECT_EQ(tov::DigitsValue("65535", 65535), 65535u);
    EXPECT_EQ(tov::DigitsValue("0065535", 65535), 65535u);
    EXPECT_EQ(tov::DigitsValue("65536", 65535), std::nullopt);
    // An empty text, a trailing blank or a value over the limit gives nullopt, while leading zeros
    // are accepted.
    EXPECT_EQ(tov::DigitsValue("", 65535), std::nullopt);
    EXPECT_EQ(tov::DigitsValue("80 ", 65535), std::nullopt);
    EXPECT_EQ(tov::DigitsValue("FFFFFFFF", 0xFFFFFFFFu, 16), 0xFFFFFFFFu);
    EXPECT_EQ(tov::DigitsValue("100000000", 0xFFFFFFFFu, 16), std::nullopt);
}

} // namespace
