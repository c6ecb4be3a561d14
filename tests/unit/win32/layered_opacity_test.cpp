/*
 * Checks that an opacity percentage becomes a byte alpha, clamped to 0–100, and that a real popup
 * window, once made layered, carries that alpha as its constant layered attribute.
 */
#include "win32/ui/layered_opacity.h"

#include <gtest/gtest.h>

namespace {

using tov::win32::OpacityAlpha;

TEST(LayeredOpacity, EachStepIsItsNearestAlphaAndOutOfRangeIsClamped) {
    const struct {
        int percent;
        BYTE alpha;
    } cases[] = {{100, 255}, {90, 230}, {75, 191}, {50, 128},
                 {25, 64},   {0, 0},    {-5, 0},   {150, 255}};
    // Each percent maps to the nearest of percent × 255 / 100: 90 gives 229.5, read as 230; 75
    // gives 191.25, read as 191; 25 gives 63.75, read as 64. -5 and 150 land on 0 and 255.
    for (const auto& c : cases) {
        EXPECT_EQ(OpacityAlpha(c.percent), c.alpha) << c.percent;
    }
    const BLENDFUNCTION blend = tov::win32::OpacityBlend(50);
    EXPECT_EQ(blend.SourceConstantAlpha, 128);
    EXPECT_EQ(blend.AlphaFormat, AC_SRC_ALPHA);
}

TEST(LayeredOpacity, AWindowTakesItsConstantAlpha) {
    HWND wnd = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 40, 30, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    // The first call makes the window layered. The second must still succeed and replace the
    // alpha, so the window ends at 25 percent, which is 64.
    ASSERT_TRUE(tov::win32::ApplyLayeredOpacity(wnd, 75));
    ASSERT_TRUE(tov::win32::ApplyLayeredOpacity(wnd, 25)); // once layered, it changes only alpha
    EXPECT_NE(GetWindowLongPtrA(wnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(wnd, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 64);
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
    DestroyWindow(wnd);
}

} // namespace
