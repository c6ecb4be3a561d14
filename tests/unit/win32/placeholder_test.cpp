/*
 * Checks the placeholder picture by its pixels: an 80 by 32, 24-bit bitmap holding only the blue
 * ground and red text. The text must spread wide enough to be words and keep off every edge.
 */
#include "win32/ui/placeholder.h"

#include "picture_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using tov::win32::MakePlaceholderPicture;
using tov::win32::Picture;

TEST(Placeholder, IsRedTextOnTheBlueGroundAt80By32With24Bits) {
    const Picture picture = MakePlaceholderPicture();
    ASSERT_EQ(picture.Width(), 80);
    ASSERT_EQ(picture.Height(), 32);
    BITMAP bitmap = {};
    ASSERT_TRUE(GetObjectA(picture.Handle(), sizeof(bitmap), &bitmap));
    EXPECT_EQ(bitmap.bmWidth, 80);
    EXPECT_EQ(bitmap.bmHeight, 32);
    EXPECT_EQ(bitmap.bmBitsPixel, 24);

    const COLORREF ground = RGB(0x66, 0x99, 0xCC);
    const COLORREF red = RGB(0xFF, 0x00, 0x00);
    const std::vector<COLORREF> pixels = tov::win32::ReadPixels(picture);
    ASSERT_EQ(pixels.size(), 80u * 32u);
    int others = 0;
    int redPixels = 0;
    // The bounds start inverted, so the first red pixel sets all four. Right and bottom then hold
    // the last red column and row, inclusive.
    RECT text = {80, 32, -1, -1}; // the red pixels' bounds
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 80; ++x) {
            const COLORREF p = pixels[static_cast<size_t>(y) * 80 + x];
            if (p == red) {
                ++redPixels;
                text = RECT{std::min<LONG>(text.left, x), std::min<LONG>(text.top, y),
                            std::max<LONG>(text.right, x), std::max<LONG>(text.bottom, y)};
            } else if (p != ground) {
                ++others;
            }
        }
    }
    EXPECT_EQ(others, 0) << "only the ground and the text's red";
    // Words, not a dot: red strokes spread over most of the width, inside a margin of ground.
    EXPECT_GT(redPixels, 60);
    EXPECT_GT(text.right - text.left, 40);
    // These four checks keep at least one pixel of ground on each side: red stays within columns 1
    // to 78 and rows 1 to 30.
    EXPECT_GE(text.left, 1);
    EXPECT_GE(text.top, 1);
    EXPECT_LE(text.right, 78);
    EXPECT_LE(text.bottom, 30);
    // All four corners must be ground.
    for (int x : {0, 79}) {
        for (int y : {0, 31}) {
            EXPECT_EQ(pixels[static_cast<size_t>(y) * 80 + x], ground) << x << "," << y;
        }
    }
}

} // namespace
