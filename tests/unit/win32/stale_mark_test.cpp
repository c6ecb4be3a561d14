/*
 * Tests DrawStaleMark, which paints a stale badge into a picture rectangle of a device context,
 * against the box PlaceStaleBadge gives for the same picture size and DPI. GreyDc supplies a
 * memory DC holding a uniformly grey 24-bit DIB, so any pixel the drawing touches shows up as
 * non-grey. The first test expects the badge area to contain white and dark pixels while its
 * corner and points outside it stay grey. The second expects small or empty rectangles to be
 * refused and the bitmap to stay untouched.
 */
#include "core/image/stale_badge.h"
#include "win32/os/handles.h"
#include "win32/ui/stale_mark.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace tov::win32 {
namespace {

// A grey 24-bit picture in a memory DC, the form a plain paint draws from.
struct GreyDc {
    // The destructor body restores the original object first; bitmap, declared after dc, is then
    // destroyed before dc, so the DIB is no longer selected when it is released.
    UniqueMemoryDc dc{CreateCompatibleDC(nullptr)};
    UniqueBitmap bitmap;
    HGDIOBJ old = nullptr;

    GreyDc(int width, int height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A positive height gives a bottom-up DIB; GetPixel works in logical coordinates, so the
        // row order does not affect the checks.
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        bitmap.Reset(CreateDIBSection(dc.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        // SelectObject returns the object previously in the DC, kept so the destructor can put it
        // back.
        old = SelectObject(dc.Get(), bitmap.Get());
        const RECT all{0, 0, width, height};
        const UniqueBrush grey(CreateSolidBrush(RGB(128, 128, 128)));
        FillRect(dc.Get(), &all, grey.Get());
    }
    ~GreyDc() { SelectObject(dc.Get(), old); }
};

TEST(DrawStaleMark, DrawsTheBadgeIntoAPaintedPictureAtItsCorner) {
    // The picture painted at an offset in the DC, as the window paints it.
    GreyDc grey(220, 160);
    // The picture is 200 by 140 at offset 10,10, so the badge box computed for 200 by 140 is
    // relative to the picture and gets 10 added on each axis below.
    const RECT picture{10, 10, 210, 150};
    ASSERT_TRUE(DrawStaleMark(grey.dc.Get(), picture, 96));
    const StaleBadgeBox box = PlaceStaleBadge(200, 140, 96);
    // Half the box size, for example 10 for a box of 20, gives the box's central pixel.
    const int middle = static_cast<int>(box.size / 2);
    const COLORREF centre = GetPixel(grey.dc.Get(), 10 + box.x + middle, 10 + box.y + middle);
    EXPECT_NE(centre, RGB(128, 128, 128));
    bool white = false;
    bool dark = false;
    for (std::uint32_t y = 0; y < box.size; ++y) {
        for (std::uint32_t x = 0; x < box.size; ++x) {
            const COLORREF c = GetPixel(grey.dc.Get(), 10 + box.x + x, 10 + box.y + y);
            white = white || c == RGB(255, 255, 255);
            // Grey sums to 384 across its channels, so a sum under 150 can only come from the
            // badge's dark drawing.
            dark = dark || GetRValue(c) + GetGValue(c) + GetBValue(c) < 150;
        }
    }
    EXPECT_TRUE(white);
    EXPECT_TRUE(dark);
    // The badge's square corner and everything beyond the badge keep the picture.
    EXPECT_EQ(GetPixel(grey.dc.Get(), 10 + box.x, 10 + box.y), RGB(128, 128, 128));
    EXPECT_EQ(GetPixel(grey.dc.Get(), 15, 15), RGB(128, 128, 128));
    // x = 215 lies past the picture's right edge at 210, inside the DC but outside the picture.
    EXPECT_EQ(GetPixel(grey.dc.Get(), 215, 12), RGB(128, 128, 128));
}

TEST(DrawStaleMark, LeavesATinyOrEmptyPictureAlone) {
    GreyDc grey(40, 40);
    // The first rectangle is expected to be too small at 96 DPI, the second has zero width, and
    // the third has its right and bottom before its left and top.
    for (const RECT picture : {RECT{0, 0, 30, 30}, RECT{5, 5, 5, 20}, RECT{20, 20, 10, 10}}) {
        EXPECT_FALSE(DrawStaleMark(grey.dc.Get(), picture, 96));
    }
    // Sampling every third pixel in both directions covers the whole bitmap coarsely.
    for (int y = 0; y < 40; y += 3) {
        for (int x = 0; x < 40; x += 3) {
            ASSERT_EQ(GetPixel(grey.dc.Get(), x, y), RGB(128, 128, 128));
        }
    }
}

} // namespace
} // namespace tov::win32
