#pragma once

#include <cstddef>
#include <cstdint>

namespace tov {

// Rows of 8-bit samples, a pixel's samples side by side. Row(y + 1) is Stride bytes after
// Row(y); a bottom-up bitmap has Top at its last row in memory and a negative Stride.
template <typename Byte> struct PixelRows {
    Byte* Top = nullptr;
    int Width = 0;
    int Height = 0;
    std::ptrdiff_t Stride = 0;

    Byte* Row(int y) const { return Top + static_cast<std::ptrdiff_t>(y) * Stride; }
};
using SourcePixels = PixelRows<const std::uint8_t>;
using TargetPixels = PixelRows<std::uint8_t>;

// Bytes of one row of a Windows bitmap: whole 32-bit words.
inline std::size_t BitmapStride(int width, int bytesPerPixel) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel) + 3) &
           ~static_cast<std::size_t>(3);
}

// Scales from into to, each at its own size (at least 1 x 1), with channels samples a pixel
// (1 to 4), each axis on its own: an axis that shrinks (or keeps its size) averages the
// source pixels each target pixel covers, weighted by how much of them it covers; one that
// grows interpolates linearly between the two nearest source pixels' centres. Works one
// target row at a time through a few rows of intermediate samples, in integers.
void ScalePixels(const SourcePixels& from, const TargetPixels& to, int channels);

} // namespace tov
