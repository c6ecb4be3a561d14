/*
 * Runs SnappedPosition through table cases on two side-by-side work areas, and SnapDistance
 * through a table of DPI values. SnappedPosition moves each axis on its own to the nearest screen
 * or widget edge within the snap distance. It keeps the proposed point when no edge is within
 * reach or Shift is held. SnapDistance sets that reach from the monitor's DPI.
 */
#include "core/widget/snap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tov::ScreenPoint;
using tov::ScreenRect;
using tov::SnapDistance;
using tov::SnappedPosition;
using tov::SnapSurroundings;

// A 1920 x 1080 screen with a task bar of 40 at the bottom, and a shorter one to its right.
const ScreenRect kMain{0, 0, 1920, 1040};
// Its bottom at 1024 lies above the main area's bottom, so a widget on the main monitor is not
// beside it.
const ScreenRect kRight{1920, 0, 3200, 1024};
const int kWidth = 160;
const int kHeight = 77;

ScreenRect Widget(int left, int top) {
    return ScreenRect{left, top, left + kWidth, top + kHeight};
}

// Cases that name no DPI run at 96, where the reach is 10 pixels, so a widget 10 away snaps and
// one 11 away does not.
struct SnapCase {
    std::string what;
    ScreenPoint proposed;
    std::vector<ScreenRect> widgets;
    ScreenPoint expected;
    int dpi = 96;
    bool shift = false;
};

// Widget edges count only when the widgets overlap on the other axis. At 668 the left side is 8
// from a widget's right edge at 660 and snaps. With two widgets, the second one's left edge at 837
// is 9 from our right side at 828, so the nearer 660 wins. A widget at 170 pulls a right side at
// 167 from 3 away, beating the screen edge 7 away.
TEST(SnappedPosition, SnapsEachAxisToTheNearestEdgeWithinReach) {
    const std::vector<SnapCase> cases = {
        {"free", {600, 300}, {}, {600, 300}},
        {"6 from the left", {6, 300}, {}, {0, 300}},
        {"10 from the left", {10, 300}, {}, {0, 300}},
        {"11 from the left", {11, 300}, {}, {11, 300}},
        {"beyond the left, within reach", {-8, 300}, {}, {0, 300}},
        {"near the right", {1920 - kWidth - 7, 300}, {}, {1920 - kWidth, 300}},
        {"near the task bar", {600, 1040 - kHeight - 4}, {}, {600, 1040 - kHeight}},
        {"near the top-left corner", {5, -3}, {}, {0, 0}},
        {"both axes at once", {3, 1040 - kHeight + 3}, {}, {0, 1040 - kHeight}},
        {"across the monitors' border", {1925, 300}, {}, {1920, 300}},
        {"near the second monitor's top", {2400, 6}, {}, {2400, 0}},
        {"the other monitor's bottom is not beside it",
         {1000, 1024 - kHeight + 3},
         {},
         {1000, 1024 - kHeight + 3}},
        {"beside a widget's right side", {668, 340}, {Widget(500, 300)}, {660, 340}},
        {"beside a widget's left side",
         {500 - kWidth - 9, 340},
         {Widget(500, 300)},
         {500 - kWidth, 340}},
        {"lined up with a widget's top", {668, 304}, {Widget(500, 300)}, {660, 300}},
        {"set under a widget, lined up", {505, 380}, {Widget(500, 300)}, {500, 377}},
        {"a widget far below does not count", {668, 300}, {Widget(500, 600)}, {668, 300}},
        {"a widget far right does not count", {600, 384}, {Widget(1200, 300)}, {600, 384}},
        {"the nearer of screen and widget", {4, 300}, {Widget(170, 300)}, {0, 300}},
        {"the nearer of widget and screen", {7, 400}, {Widget(170, 400)}, {10, 400}},
        {"the nearer of two widgets", {668, 500}, {Widget(500, 500), Widget(837, 500)}, {660, 500}},
        {"an empty rectangle is none", {6, 300}, {ScreenRect{0, 0, 0, 0}}, {0, 300}},
        {"150 %: 15 pixels", {14, 300}, {}, {0, 300}, 144},
        {"150 %: not 16", {16, 300}, {}, {16, 300}, 144},
        {"200 %: 20 pixels", {1920 - kWidth - 20, 300}, {}, {1920 - kWidth, 300}, 192},
        {"96 dpi: not 14", {14, 300}, {}, {14, 300}, 96},
        {"Shift held", {6, 300}, {Widget(170, 300)}, {6, 300}, 96, true},
        {"Shift held beside a widget", {668, 304}, {Widget(500, 300)}, {668, 304}, 96, true},
    };
    for (const SnapCase& c : cases) {
        const SnapSurroundings around{{kMain, kRight}, c.widgets, c.dpi};
        EXPECT_EQ(SnappedPosition(c.proposed, kWidth, kHeight, around, c.shift), c.expected)
            << c.what;
    }
}

TEST(SnappedPosition, WithoutWorkAreasOrWidgetsStaysWhereProposed) {
    EXPECT_EQ(SnappedPosition({6, 6}, kWidth, kHeight, SnapSurroundings{}, false),
              (ScreenPoint{6, 6}));
}

TEST(SnapDistance, ScalesWithTheMonitorsDpi) {
    const struct {
        int dpi;
        int expected;
    } cases[] = {{96, 10}, {120, 13}, {144, 15}, {192, 20}, {72, 8}, {0, 10}, {-5, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(SnapDistance(c.dpi), c.expected) << c.dpi;
    }
}

} // namespace
