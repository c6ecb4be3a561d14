#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tov {

// Reads exactly size bytes at offset of the file, or raises tov::Error.
using ReadExactly = std::function<void(std::uint64_t offset, void* buffer, std::size_t size)>;

// The compressions read here, with the values the file stores (BI_RGB, BI_BITFIELDS).
inline constexpr std::uint32_t kBitmapRgb = 0;
inline constexpr std::uint32_t kBitmapBitFields = 3;

inline constexpr std::int64_t kMaxBitmapSide = 32768;
inline constexpr std::int64_t kMaxBitmapPixels = 100'000'000;

// What a device-independent bitmap is built from, taken from a checked file.
struct BitmapLayout {
    std::int32_t Width = 0;
    std::int32_t Height = 0; // as stored: negative for a top-down bitmap
    std::int32_t Rows = 0;   // the height's magnitude
    std::uint16_t BitCount = 0;
    std::uint32_t Compression = kBitmapRgb;
    // The three colour masks (bit fields) or the palette as RGBQUADs with the reserved byte
    // cleared; zeros past a short palette.
    std::array<std::uint8_t, 256 * 4> Colours{};
    std::uint32_t ColoursUsed = 0; // the whole palette for 8 bits or fewer, else 0
    std::uint64_t PixelOffset = 0;
    std::uint64_t ImageBytes = 0; // rows of 32-bit aligned strides
};

// Checks a Windows bitmap file's headers (1, 4, 8, 16, 24 or 32 bits per pixel,
// uncompressed or bit fields, bottom-up or top-down, at most kMaxBitmapPixels and
// kMaxBitmapSide a side) and that all its pixels are in the file, before anything of their
// size is allocated. Raises tov::Error "Bitmap image is not valid" otherwise, or what read
// raises.
BitmapLayout ReadBitmapLayout(std::uint64_t fileSize, const ReadExactly& read);

} // namespace tov
