/*
 * Checks DraggedPosition, which places a dragged window so that the grabbed point stays under the
 * pointer.
 */
#include "core/widget/drag.h"

#include <gtest/gtest.h>

namespace {

using tov::DraggedPosition;
using tov::ScreenPoint;

TEST(DraggedPosition, KeepsTheGrabbedPointUnderThePointer) {
    const struct {
        const char* what;
        ScreenPoint window;
        ScreenPoint pointer;
        ScreenPoint grabbed;
        ScreenPoint expected;
    } cases[] = {
        {"not moved", {622, 292}, {10, 5}, {10, 5}, {622, 292}},
        {"right and down", {300, 200}, {60, 45}, {10, 10}, {350, 235}},
        {"left and up, off the screen", {300, 200}, {-630, -415}, {350, 245}, {-680, -460}},
        {"the pointer left of the picture", {0, 0}, {-1, 3}, {0, 0}, {-1, 3}},
    };
    for (const auto& c : cases) {
        // The result is window + pointer - grabbed, so 300 + 60 - 10 = 350 and 200 + 45 - 10 =
        // 235.
        EXPECT_EQ(DraggedPosition(c.window, c.pointer, c.grabbed), c.expected) << c.what;
    }
}

} // namespace
