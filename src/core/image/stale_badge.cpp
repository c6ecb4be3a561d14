#include "core/image/stale_badge.h"

#include <algorithm>
#include <cmath>

namespace tov {

namespace {

struct Colour {
    std::uint8_t blue, green, red;
};

constexpr Colour kHalo{255, 255, 255};
constexpr Colour kRing{32, 32, 32};
constexpr Colour kFace{0, 176, 255};

// The colour of the badge at a point of it, in units of its radius from its centre (y down);
// nothing outside the circle.
const Colour* ColourAt(double x, double y, double pixel) {
    const double distance = std::sqrt(x * x + y * y);
    if (distance > 1.0) {
        return nullptr;
    }
    // Each ring at least a pixel wide, so that a small badge keeps both outline colours.
    const double halo = std::max(0.125, pixel);
    const double ring = std::max(0.125, pixel);
    if (distance > 1.0 - halo) {
        return &kHalo;
    }
    if (distance > 1.0 - halo - ring) {
        return &kRing;
    }
    // The hands: one up to noon, one to three o'clock, each a pixel or an eighth wide.
    const double hand = std::max(0.0625, pixel / 2);
    const bool minute = std::abs(x) <= hand && y <= hand && y >= -0.55;
    const bool hour = std::abs(y) <= hand && x >= -hand && x <= 0.4;
    return minute || hour ? &kRing : &kFace;
}

} // namespace

StaleBadgeBox PlaceStaleBadge(std::uint32_t width, std::uint32_t height, std::uint32_t dpi) {
    // A dpi not known yet counts as the system's base of 96.
    const std::uint64_t known = dpi == 0 ? 96 : dpi;
    const std::uint64_t wanted = (kStaleBadgeSizeAt96Dpi * known + 48) / 96;
    const std::uint32_t room = std::min(width, height) / 4;
    const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, room));
    if (size < kStaleBadgeMinSize) {
        return {};
    }
    const std::uint32_t margin = size / 4;
    return {width - margin - size, margin, size};
}

void DrawStaleBadgeAt(const PixelRows& pixels, const StaleBadgeBox& box) {
    if (box.size == 0 || pixels.rows == nullptr ||
        (pixels.bytesPerPixel != 3 && pixels.bytesPerPixel != 4)) {
        return;
    }
    const double radius = box.size / 2.0;
    const double pixel = 1.0 / radius;
    const std::uint32_t right =
        std::min<std::uint64_t>(std::uint64_t{box.x} + box.size, pixels.width);
    const std::uint32_t bottom =
        std::min<std::uint64_t>(std::uint64_t{box.y} + box.size, pixels.height);
    for (std::uint32_t row = box.y; row < bottom; ++row) {
        std::uint8_t* line = pixels.rows + static_cast<std::int64_t>(row) * pixels.stride;
        for (std::uint32_t column = box.x; column < right; ++column) {
            // Sampled at the pixel's centre.
            const double x = (column - box.x + 0.5 - radius) / radius;
            const double y = (row - box.y + 0.5 - radius) / radius;
            const Colour* colour = ColourAt(x, y, pixel);
            if (colour == nullptr) {
                continue;
            }
            std::uint8_t* at = line + std::size_t{column} * pixels.bytesPerPixel;
            at[0] = colour->blue;
            at[1] = colour->green;
            at[2] = colour->red;
            if (pixels.bytesPerPixel == 4) {
                at[3] = 255;
            }
        }
    }
}

bool DrawStaleBadge(const PixelRows& pixels, std::uint32_t dpi) {
    const StaleBadgeBox box = PlaceStaleBadge(pixels.width, pixels.height, dpi);
    DrawStaleBadgeAt(pixels, box);
    return box.size != 0;
}

} // namespace tov
