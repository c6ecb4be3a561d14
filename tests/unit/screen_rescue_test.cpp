/*
 * Checks tov::RescuedPosition, which gives a new top-left for a window that cannot be reached on
 * any work area, or nullopt to leave it where it is. The cases set the rules. A window stays if at
 * least 32 x 32 of it, or all of a smaller one, lies on some area. Otherwise it moves flush
 * against the nearest area's edge, or to that area's top-left when it is larger. Empty areas count
 * as none and leave the window alone.
 */
#include "core/widget/screen_rescue.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using tov::RescuedPosition;
using tov::ScreenPoint;
using tov::ScreenRect;

ScreenRect At(int left, int top, int width, int height) {
    // Takes a size and returns edge coordinates, so right and bottom are exclusive: At(1248, 500,
    // 160, 77) reaches to 1408.
    return ScreenRect{left, top, left + width, top + height};
}

// One 1280 x 1024 screen with a task bar of 30 at the bottom, and a second one of
// 1024 x 768 to its right, lower by 100.
const ScreenRect kMain{0, 0, 1280, 994};
const ScreenRect kRight{1280, 100, 2304, 868};

struct RescueCase {
    std::string what;
    ScreenRect window;
    std::vector<ScreenRect> areas;
    std::optional<ScreenPoint> expected;
};

TEST(RescuedPosition, MovesOnlyAWidgetThatCannotBeReached) {
    const std::vector<ScreenRect> one{kMain};
    const std::vector<ScreenRect> two{kMain, kRight};
    // 1120 is 1280 - 160 and 917 is 994 - 77: a moved window is pushed just far enough to lie
    // wholly inside, keeping its other coordinate.
    const std::vector<RescueCase> cases = {
        {"inside", At(622, 292, 160, 77), one, std::nullopt},
        {"32 x 32 left at the right edge", At(1248, 500, 160, 77), one, std::nullopt},
        {"32 x 32 left at the top-left corner", At(-128, -45, 160, 77), one, std::nullopt},
        {"31 left at the right edge", At(1249, 500, 160, 77), one, ScreenPoint{1120, 500}},
        {"31 left at the bottom", At(10, 963, 160, 77), one, ScreenPoint{10, 917}},
        {"far up and left", At(-5000, -5000, 160, 77), one, ScreenPoint{0, 0}},
        {"beyond the right edge", At(1400, 300, 160, 77), one, ScreenPoint{1120, 300}},
        {"on the task bar only", At(300, 994, 160, 30), one, ScreenPoint{300, 964}},
        {"a small window must show whole", At(1270, 10, 20, 20), one, ScreenPoint{1260, 10}},
        {"a small window shown whole", At(1260, 10, 20, 20), one, std::nullopt},
        {"larger than the area", At(-3000, 50, 3000, 1200), one, ScreenPoint{0, 0}},
        {"on the second monitor", At(1500, 300, 160, 77), two, std::nullopt},
        {"nearest is the second monitor", At(2400, 400, 160, 77), two, ScreenPoint{2144, 400}},
        {"above the second monitor, nearest", At(1800, 20, 160, 77), two, ScreenPoint{1800, 100}},
        {"a monitor that is gone", At(2400, 400, 160, 77), one, ScreenPoint{1120, 400}},
        {"no work areas", At(-5000, -5000, 160, 77), {}, std::nullopt},
        {"empty work areas are none", At(-5000, -5000, 160, 77), {ScreenRect{}}, std::nullopt},
    };
    for (const RescueCase& c : cases) {
        EXPECT_EQ(RescuedPosition(c.window, c.areas), c.expected) << c.what;
    }
}

// Differences between coordinates at the ends of int's range do not fit an int.
TEST(RescuedPosition, HoldsAtTheEndsOfTheCoordinates) {
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    const std::vector<ScreenRect> two{kMain, kRight};
    // kMin + 864 and kMin + 947 are the far monitor's right and bottom less the window's 160 and
    // 77. A window spanning every column still counts as reached when it crosses a monitor.
    const std::vector<RescueCase> cases = {
        {"far left, a second monitor", At(kMin, 300, 160, 77), two, ScreenPoint{0, 300}},
        {"far right, a monitor far left",
         At(kMax - 160, 300, 160, 77),
         {ScreenRect{kMin, 0, kMin + 1024, 768}},
         ScreenPoint{kMin + 864, 300}},
        {"far down, a monitor far up",
         At(300, kMax - 77, 160, 77),
         {ScreenRect{0, kMin, 1280, kMin + 1024}},
         ScreenPoint{300, kMin + 947}},
        {"nearest of monitors at both ends",
         At(kMin, 300, 160, 77),
         {kMain, ScreenRect{kMax - 1024, 0, kMax, 768}},
         ScreenPoint{0, 300}},
        {"a window over every column", ScreenRect{kMin, 300, kMax, 377}, two, std::nullopt},
        {"a window over every column, below",
         ScreenRect{kMin, 2000, kMax, 2077},
         {kMain},
         ScreenPoint{0, 917}},
    };
    for (const RescueCase& c : cases) {
        EXPECT_EQ(RescuedPosition(c.window, c.areas), c.expected) << c.what;
    }
}

} // namespace
