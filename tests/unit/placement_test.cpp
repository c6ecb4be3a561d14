/*
 * Checks where a new widget window opens next to the Add window, and where a dropped one lands,
 * against a work-area rectangle. In the AddedWidgetPlace cases the widget sits 8 pixels off one
 * side of the Add window and lies whole in the area. Later indices step by kCascadeStep and,
 * within the indices tried, come back to the first place. DroppedWidgetPlace only moves the drop
 * point as far as needed to keep the widget inside. The local helpers treat rectangles as
 * half-open, with right and bottom outside.
 */
#include "core/widget/placement.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using tov::ScreenPoint;
using tov::ScreenRect;

constexpr ScreenRect kScreen = {0, 0, 1280, 1024};
// The Add window as it opens, near the top-right corner; and a second monitor left of the first.
constexpr ScreenRect kAtRightEdge = {934, 40, 1240, 200};
// A work area lying wholly at negative x, so results must not be clamped to x >= 0.
constexpr ScreenRect kLeftMonitor = {-1920, 0, 0, 1040};

// Rectangles that only touch do not overlap, since right and bottom lie just outside each one.
bool Overlap(const ScreenRect& a, const ScreenRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

ScreenRect At(ScreenPoint p, int width, int height) {
    return {p.x, p.y, p.x + width, p.y + height};
}

// True when r lies within area; an edge may coincide with the area's edge.
bool Inside(const ScreenRect& r, const ScreenRect& area) {
    return r.left >= area.left && r.top >= area.top && r.right <= area.right &&
           r.bottom <= area.bottom;
}

// Left of kAtRightEdge the x is 934 - 8 - 600 = 326, level with the window's top at 40. Index 1
// moves 24 further left and 24 down, to 302, 64. Below a full-width window the y is 300 + 8 = 308,
// and x is pulled in to 1280 - 300 = 980. Next to a window at y 900 the widget is raised to 1024 -
// 400 = 624. A widget larger than the area goes to the area's corner whatever the index.
TEST(AddedWidgetPlace, LiesBesideTheWindowWhereThereIsRoom) {
    const struct {
        const char* what;
        int width, height;
        ScreenRect add, work;
        int index;
        ScreenPoint expected;
    } cases[] = {
        {"left of the window, level with it", 600, 400, kAtRightEdge, kScreen, 0, {326, 40}},
        {"the next one a step further, down and away",
         600,
         400,
         kAtRightEdge,
         kScreen,
         1,
         {302, 64}},
        {"right of a window at the left edge", 600, 400, {10, 40, 316, 200}, kScreen, 0, {324, 40}},
        {"below a window as wide as the screen",
         300,
         200,
         {0, 0, 1280, 300},
         kScreen,
         0,
         {980, 308}},
        {"above a window at the bottom", 300, 200, {0, 800, 1280, 1024}, kScreen, 0, {980, 592}},
        {"raised to lie whole beside a low window",
         600,
         400,
         {934, 900, 1240, 1000},
         kScreen,
         0,
         {326, 624}},
        {"on the window's own monitor",
         600,
         400,
         {-400, 100, -100, 260},
         kLeftMonitor,
         0,
         {-1008, 100}},
        {"a work area without the taskbar's strip",
         600,
         400,
         kAtRightEdge,
         {0, 30, 1280, 994},
         0,
         {326, 40}},
        // A fitted 4000 x 3000 picture on a 1280 x 1024 area: no room beside, over the window.
        {"as large as the area: at its corner", 1280, 960, kAtRightEdge, kScreen, 0, {0, 40}},
        {"larger than the area: at its top-left corner",
         5000,
         3000,
         kAtRightEdge,
         kScreen,
         3,
         {0, 0}},
    };
    for (const auto& c : cases) {
        const ScreenPoint place = tov::AddedWidgetPlace(c.width, c.height, c.add, c.work, c.index);
        EXPECT_EQ(place, c.expected) << c.what;
    }
}

TEST(AddedWidgetPlace, CascadesWholeOnTheAreaAndOffTheWindowThenBeginsAgain) {
    const struct {
        const char* what;
        int width, height;
        ScreenRect add;
    } cases[] = {
        {"left of the window", 600, 400, kAtRightEdge},
        {"right of the window", 600, 400, {10, 40, 316, 200}},
        {"below the window", 300, 200, {0, 0, 1280, 300}},
        {"above the window", 300, 200, {0, 800, 1280, 1024}},
    };
    for (const auto& c : cases) {
        // The place for index 0 is the one the cascade must come back to.
        ScreenPoint previous = tov::AddedWidgetPlace(c.width, c.height, c.add, kScreen, 0);
        const ScreenPoint first = previous;
        bool beganAgain = false;
        // Tries up to 99 further indices and stops at the first one that is back at the start.
        for (int index = 1; index < 100 && !beganAgain; ++index) {
            const ScreenPoint place =
                tov::AddedWidgetPlace(c.width, c.height, c.add, kScreen, index);
            const ScreenRect shown = At(place, c.width, c.height);
            EXPECT_TRUE(Inside(shown, kScreen)) << c.what << " #" << index;
            EXPECT_FALSE(Overlap(shown, c.add)) << c.what << " #" << index;
            // Every place, including the one that repeats the first, must lie whole in the area
            // and clear of the window.
            beganAgain = place == first;
            if (!beganAgain) {
                // Each axis may step either way, so only the size of the step is compared.
                EXPECT_EQ(std::abs(place.x - previous.x), tov::kCascadeStep) << c.what;
                EXPECT_EQ(std::abs(place.y - previous.y), tov::kCascadeStep) << c.what;
            }
            previous = place;
        }
        // A cascade that never returns within 99 indices fails here.
        EXPECT_TRUE(beganAgain) << c.what;
    }
}

// Near the right edge x becomes 1280 - 600 = 680 and y stays the same. A widget wider than the
// area keeps its y and sits at x 0.
TEST(DroppedWidgetPlace, MovesAsLittleAsItMustToLieWhole) {
    const struct {
        const char* what;
        ScreenPoint drop;
        int width, height;
        ScreenPoint expected;
    } cases[] = {
        {"room enough: at the drop point", {100, 200}, 600, 400, {100, 200}},
        {"near the right edge: moved left only", {1000, 200}, 600, 400, {680, 200}},
        {"near the bottom-right corner", {1200, 1000}, 600, 400, {680, 624}},
        {"above and left of the area", {-50, -10}, 600, 400, {0, 0}},
        {"wider than the area: at its left edge", {300, 200}, 2000, 400, {0, 200}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tov::DroppedWidgetPlace(c.drop, c.width, c.height, kScreen), c.expected)
            << c.what;
    }
}

} // namespace
