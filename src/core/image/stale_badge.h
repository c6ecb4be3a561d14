#pragma once

// The mark of a picture that is no longer confirmed: a small clock in the picture's top-right
// corner, drawn over what is shown (never into the stored picture). An amber face in a dark
// ring inside a white ring, so that it reads on light and dark pictures alike; every pixel it
// covers is written opaque, so that it shows on a layered window's per-pixel alpha too.

#include <cstdint>

namespace tov {

inline constexpr std::uint32_t kStaleBadgeSizeAt96Dpi = 16;
// Smaller than this a clock no longer reads, so a picture too small for it shows none.
inline constexpr std::uint32_t kStaleBadgeMinSize = 8;

// Where the badge goes on a picture of width x height at a monitor's dpi; size 0 for none.
// The size is 16 px at 96 dpi, scaled with the dpi, and never more than a quarter of the
// picture's shorter side: shrunk to that, or left out below the smallest size that reads.
// It sits a quarter of its size in from the top and right edges.
struct StaleBadgeBox {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t size = 0;
};
StaleBadgeBox PlaceStaleBadge(std::uint32_t width, std::uint32_t height, std::uint32_t dpi);

// Rows of pixels to draw into: top-down rows of stride bytes, each pixel 3 bytes (BGR) or 4
// (BGRA, straight or premultiplied: the badge's pixels are opaque, the same in both). A
// bottom-up DIB passes its last row as rows and a negative stride.
struct PixelRows {
    std::uint8_t* rows = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int64_t stride = 0;
    std::uint32_t bytesPerPixel = 4;
};

// Draws the badge in box (clipped to the pixels).
void DrawStaleBadgeAt(const PixelRows& pixels, const StaleBadgeBox& box);

// Places and draws the badge for a picture that fills the pixels; false when it is too small.
bool DrawStaleBadge(const PixelRows& pixels, std::uint32_t dpi);

} // namespace tov
