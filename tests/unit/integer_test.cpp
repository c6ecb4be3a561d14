/*
 * Table-driven tests of tov::StrToInt, which turns decimal or hexadecimal text into a 32-bit
 * signed value or throws tov::Error quoting the text, and of tov::ErrorBoxText, which decides
 * whether a message gets a closing full stop.
 */
#include "core/text/error.h"
#include "core/text/integer.h"

#include <gtest/gtest.h>

namespace {

TEST(StrToInt, AcceptsDecimalAndHexForms) {
    // Hex may be marked with $, 0x, 0X, x or X; hex above $7FFFFFFF is read as a bit pattern, so
    // $FFFFFFFF gives -1, and nine digits with leading zeros still give 16.
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0", 0},
        {"100", 100},
        {"-40", -40},
        {"+7", 7},
        {"  12", 12},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$20", 32},
        {"0x20", 32},
        {"0X20", 32},
        {"x20", 32},
        {"X1f", 31},
        {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"0x000000010", 16},
        {"   $a", 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tov::StrToInt(c.text), c.value) << c.text;
    }
}

TEST(StrToInt, RejectsEverythingElseWithTheTextInTheMessage) {
    // Leading spaces pass, but a tab or a trailing space fails; a sign cannot precede a hex mark,
    // and 2147483648 or $100000000 overflow.
    const char* bad[] = {
        "",           " ",           "12px",       "1 ",  "-",    "+",    "$",
        "0x",         "x",           "--1",        "+-1", "-$10", "+0x1", "1.5",
        "2147483648", "-2147483649", "$100000000", "0xG", "\t1",  "1e3",  "99999999999999999999"};
    for (const char* text : bad) {
        try {
            tov::StrToInt(text);
            ADD_FAILURE() << "accepted: '" << text << "'";
        } catch (const tov::Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

TEST(ErrorBoxText, AddsAFullStopAfterCharactersThatSortAfterIt) {
    // A stop is added when the last byte compares above '.': '/' and digits do, '-' and ')' do
    // not, and \xE9 does as an unsigned byte; empty text stays empty.
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"'12px' is not a valid integer value", "'12px' is not a valid integer value."},
        {"Invalid data type for 'dir'", "Invalid data type for 'dir'"},
        {"Done.", "Done."},
        {"ends in a digit 5", "ends in a digit 5."},
        {"ends in a slash/", "ends in a slash/."},
        {"ends in a dash-", "ends in a dash-"},
        {"ends in a bracket)", "ends in a bracket)"},
        {"high byte \xE9", "high byte \xE9."},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tov::ErrorBoxText(c.message), c.shown) << c.message;
    }
}

} // namespace
