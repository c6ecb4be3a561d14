#include "core/image/alpha.h"

#include <algorithm>

namespace tov {

namespace {

// value / 255 rounded to nearest, for value up to 255 * 255, without a division.
std::uint8_t Div255(std::uint32_t value) {
    value += 128;
    return static_cast<std::uint8_t>((value + (value >> 8)) >> 8);
}

} // namespace

void PremultiplyAlpha(std::span<std::uint8_t> bgra) {
    for (std::size_t i = 0; i + 4 <= bgra.size(); i += 4) {
        const std::uint32_t alpha = bgra[i + 3];
        if (alpha == 255) {
            continue;
        }
        bgra[i] = Div255(bgra[i] * alpha);
        bgra[i + 1] = Div255(bgra[i + 1] * alpha);
        bgra[i + 2] = Div255(bgra[i + 2] * alpha);
    }
}

void ComposeOverColour(std::span<std::uint8_t> bgra, std::uint8_t blue, std::uint8_t green,
                       std::uint8_t red) {
    const std::uint8_t ground[3] = {blue, green, red};
    for (std::size_t i = 0; i + 4 <= bgra.size(); i += 4) {
        const std::uint32_t alpha = bgra[i + 3];
        if (alpha == 255) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            bgra[i + c] = Div255(bgra[i + c] * alpha + ground[c] * (255 - alpha));
        }
        bgra[i + 3] = 255;
    }
}

void ComposePremultipliedOverColour(std::span<std::uint8_t> bgra, std::uint8_t blue,
                                    std::uint8_t green, std::uint8_t red) {
    const std::uint8_t ground[3] = {blue, green, red};
    for (std::size_t i = 0; i + 4 <= bgra.size(); i += 4) {
        const std::uint32_t alpha = bgra[i + 3];
        if (alpha == 255) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            // A colour above its alpha is no premultiplied colour; it saturates.
            const std::uint32_t mixed = bgra[i + c] + Div255(ground[c] * (255 - alpha));
            bgra[i + c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(mixed, 255));
        }
        bgra[i + 3] = 255;
    }
}

bool HasTransparency(std::span<const std::uint8_t> bgra) {
    for (std::size_t i = 3; i < bgra.size(); i += 4) {
        if (bgra[i] != 255) {
            return true;
        }
    }
    return false;
}

bool HitsPicture(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                 std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return false;
    }
    const std::uint64_t at = (static_cast<std::uint64_t>(y) * width + x) * 4 + 3;
    return at < bgra.size() && bgra[at] != 0;
}

} // namespace tov
