/*
 * Reads a Picture's bitmap back through GDI as one COLORREF per pixel, row after row, so tests can
 * compare colours without a window.
 */
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "win32/ui/controls.h"
#include "win32/os/handles.h"
#include "win32/os/picture.h"

namespace tov::win32 {

// The picture's pixels, read back through GDI, top-down.
inline std::vector<COLORREF> ReadPixels(const Picture& picture) {
    BITMAPINFO info = TopDownBitmapInfo(picture.Width(), picture.Height());
    // One RGBQUAD per pixel. The width is widened to size_t before the multiplication.
    std::vector<RGBQUAD> quads(std::size_t(picture.Width()) * picture.Height());
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    // GetDIBits returns the number of scan lines it copied, so a short read fails the current test
    // without stopping it.
    EXPECT_EQ(GetDIBits(dc.Get(), picture.Handle(), 0, picture.Height(), quads.data(), &info,
                        DIB_RGB_COLORS),
              picture.Height());
    std::vector<COLORREF> colours;
    for (const RGBQUAD& q : quads) {
        // An RGBQUAD stores blue, green, red. RGB reorders the channels into a COLORREF that
        // compares with RGB() constants.
        colours.push_back(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
    }
    return colours;
}

} // namespace tov::win32
