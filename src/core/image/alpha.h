#pragma once

#include <cstdint>
#include <span>

namespace tov {

// Straight alpha to premultiplied, in place, rounded: what a layered window draws.
void PremultiplyAlpha(std::span<std::uint8_t> bgra);

// Composes straight-alpha BGRA over an opaque colour in place, rounded; every alpha becomes
// 255.
void ComposeOverColour(std::span<std::uint8_t> bgra, std::uint8_t blue, std::uint8_t green,
                       std::uint8_t red);

// The same for premultiplied BGRA: what a layered window showed, over that colour instead.
void ComposePremultipliedOverColour(std::span<std::uint8_t> bgra, std::uint8_t blue,
                                    std::uint8_t green, std::uint8_t red);

// Whether any pixel is less than opaque.
bool HasTransparency(std::span<const std::uint8_t> bgra);

// Whether a click at x, y of a width x height picture of BGRA rows (straight or premultiplied)
// belongs to the picture: a wholly transparent pixel, and any point outside it, let the click
// through to what lies behind.
bool HitsPicture(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                 std::int64_t x, std::int64_t y);

} // namespace tov
