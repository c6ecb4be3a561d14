#pragma once

#include "win32/os/handles.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <utility>

namespace tov::win32 {

// How a DIB section's pixels are laid out: two with the same form take the same bytes.
struct DibForm {
    std::int32_t Width = 0;
    std::int32_t Height = 0; // as created: negative for top-down
    std::uint16_t BitCount = 0;
    std::uint32_t Compression = 0;
    std::uint32_t ColoursUsed = 0;
    std::array<std::uint8_t, 256 * 4> Colours{}; // masks or palette
    bool operator==(const DibForm&) const = default;
};

// The header of a top-down DIB of that size, uncompressed, without a colour table.
inline BITMAPINFO TopDownBitmapInfo(int width, int height, WORD bitCount = 32) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bitCount;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A bitmap picture with its size; empty when it holds no bitmap. A DIB section made from a
// bitmap file also keeps its pixels' address and form, so that a later load can reuse it.
class Picture {
public:
    Picture() = default;
    Picture(UniqueBitmap bitmap, int width, int height)
        : bitmap_(std::move(bitmap)), width_(width), height_(height) {}
    Picture(UniqueBitmap bitmap, int width, int height, void* bits, const DibForm& form)
        : bitmap_(std::move(bitmap)), width_(width), height_(height), bits_(bits), form_(form) {}
    Picture(Picture&& other) noexcept { *this = std::move(other); }
    Picture& operator=(Picture&& other) noexcept {
        if (this != &other) {
            bitmap_ = std::move(other.bitmap_);
            width_ = std::exchange(other.width_, 0);
            height_ = std::exchange(other.height_, 0);
            bits_ = std::exchange(other.bits_, nullptr);
            form_ = other.form_;
        }
        return *this;
    }

    HBITMAP Handle() const { return bitmap_.Get(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return !bitmap_; }

    // The pixels of a DIB section of that form; nullptr otherwise.
    void* BitsOf(const DibForm& form) const {
        return !Empty() && bits_ != nullptr && form_ == form ? bits_ : nullptr;
    }
    // The pixels and form of a DIB section made with them; nullptr for other bitmaps.
    const void* Bits() const { return Empty() ? nullptr : bits_; }
    const DibForm& Form() const { return form_; }

private:
    UniqueBitmap bitmap_;
    int width_ = 0;
    int height_ = 0;
    void* bits_ = nullptr;
    DibForm form_{};
};

} // namespace tov::win32
