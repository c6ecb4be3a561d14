#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tov {

// An EXIF orientation: how the stored picture is turned to be shown, 1 (as stored) to 8.
// Anything else reads as 1.
int ShownOrientation(std::uint32_t tag);

// The Orientation tag (274) of a JPEG's APP1 Exif block, read from the file's first segments
// (up to the first scan, bounded): 1 when there is none or it cannot be read.
int JpegExifOrientation(std::span<const std::uint8_t> file);

// Whether the orientation swaps the picture's sides (5 to 8).
bool SwapsSides(int orientation);

// Straight or premultiplied BGRA rows of width x height, turned as browsers show the
// orientation; the result is height x width where the sides swap.
std::vector<std::uint8_t> Orient(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                 std::uint32_t height, int orientation);

} // namespace tov
