/*
 * Blends and converts pixels in place in a span of 4-byte BGRA pixels, with alpha as the fourth
 * byte. Trailing bytes short of a whole pixel are never touched. Opaque pixels are skipped, since
 * each blend leaves them unchanged. Div255 gives the rounding throughout.
 */
#include "core/image/alpha.h"

#include <algorithm>

namespace tov {

void PremultiplyAlpha(std::span<std::uint8_t> bgra) {
    for (std::size_t i = 0; i + 4 <= bgra.size(); i += 4) {
        const std::uint32_t alpha = bgra[i + 3];
        if (alpha == 255) {
            continue;
        }
        // Colour 200 at alpha 128 gives Div255(25600), which is 100. The alpha byte is kept.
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
            // Colour 200 at alpha 128 over a ground of 0 gives 100. The pixel is then made opaque.
            bgra[i + c] = OverGround(bgra[i + c], static_cast<std::uint8_t>(alpha), ground[c]);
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
    // Only every fourth byte from index 3 is read. An empty span gives false.
    for (std::size_t i = 3; i < bgra.size(); i += 4) {
        if (bgra[i] != 255) {
            return true;
        }
    }
    return false;
}

} // namespace tov
