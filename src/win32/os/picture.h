#pragma once

#include "win32/os/handles.h"

#include <windows.h>

#include <utility>

namespace tov::win32 {

// A bitmap picture with its size; empty when it holds no bitmap.
class Picture {
public:
    Picture() = default;
    Picture(UniqueBitmap bitmap, int width, int height)
        : bitmap_(std::move(bitmap)), width_(width), height_(height) {}

    HBITMAP Handle() const { return bitmap_.Get(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return !bitmap_; }

private:
    UniqueBitmap bitmap_;
    int width_ = 0;
    int height_ = 0;
};

} // namespace tov::win32
