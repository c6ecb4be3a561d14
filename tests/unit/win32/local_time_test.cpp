#include "win32/os/local_time.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

namespace tov::win32 {
namespace {

FILETIME FromUnits(std::uint64_t units) {
    ULARGE_INTEGER value{};
    value.QuadPart = units;
    return {value.LowPart, value.HighPart};
}

std::uint64_t Units(const FILETIME& time) {
    ULARGE_INTEGER value{};
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return value.QuadPart;
}

TEST(WallClockAtTick, TakesTheTicksDistanceOffNow) {
    struct Case {
        std::uint64_t tick, nowTick, nowUnits, expected;
    };
    const Case cases[] = {
        {5000, 65000, 1'000'000'000, 1'000'000'000 - 60000 * 10000ull}, // a minute back
        {65000, 65000, 7, 7},                                           // now
        {70000, 65000, 7, 7}, // a tick ahead of now counts as now
        {0, 65000, 100, 0},   // never before the clock's start
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Units(WallClockAtTick(c.tick, c.nowTick, FromUnits(c.nowUnits))), c.expected)
            << c.tick << " at " << c.nowTick;
    }
}

// The time of day the user reads: digits around a separator, no seconds.
void ExpectShortTime(const std::string& text) {
    ASSERT_FALSE(text.empty());
    int digits = 0;
    int separators = 0;
    bool inDigits = false;
    for (const char c : text) {
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (digit && !inDigits) {
            ++digits;
        }
        inDigits = digit;
        separators += c == ':' || c == '.' ? 1 : 0;
    }
    // Hours and minutes: two runs of digits, one separator between them; seconds would add a
    // third run.
    EXPECT_EQ(digits, 2) << text;
    EXPECT_GE(separators, 1) << text;
}

TEST(ShortTimeText, WritesHoursAndMinutesWithoutSeconds) {
    SYSTEMTIME universal{};
    universal.wYear = 2026;
    universal.wMonth = 6;
    universal.wDay = 15;
    universal.wHour = 14;
    universal.wMinute = 5;
    universal.wSecond = 37;
    FILETIME utc{};
    ASSERT_TRUE(SystemTimeToFileTime(&universal, &utc));
    const std::string text = ShortTimeText(utc);
    ExpectShortTime(text);
    EXPECT_EQ(text.find("37"), std::string::npos) << text;
}

TEST(ShortTimeText, WritesTheTimeOfARecentTick) {
    ExpectShortTime(TickTimeText(GetTickCount64() - 1000));
}

} // namespace
} // namespace tov::win32
