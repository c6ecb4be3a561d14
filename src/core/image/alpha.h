#pragma once

#include <cstdint>
#include <span>

namespace tov {

// Straight alpha to premultiplied, in place, rounded: what a layered window draws.
void PremultiplyAlpha(std::span<std::uint8_t> bgra);

// value / 255 rounded to nearest, for value up to 255 * 255, without a division.
inline std::uint8_t Div255(std::uint32_t value) {
    value += 128;
    return static_cast<std::uint8_t>((value + (value >> 8)) >> 8);
}

// One straight-alpha colour channel over an opaque ground's, rounded.
inline std::uint8_t OverGround(std::uint8_t colour, std::uint8_t alpha, std::uint8_t ground) {
    return Div255(std::uint32_t{colour} * alpha + std::uint32_t{ground} * (255u - alpha));
}

// Composes straight-alpha BGRA over an opaque colour in place, rounded; every alpha becomes
// 255.
void ComposeOverColour(std::span<std::uint8_t> bgra, std::uint8_t blue, std::uint8_t green,
                       std::uint8_t red);

// The same for premultiplied BGRA: what a layered window showed, over that colour instead.
void ComposePremultipliedOverColour(std::span<std::uint8_t> bgra, std::uint8_t blue,
                                    std::uint8_t green, std::uint8_t red);

// Whether any pixel is less than opaque.
bool HasTransparency(std::span<const std::uint8_t> bgra);

} // namespace tov
