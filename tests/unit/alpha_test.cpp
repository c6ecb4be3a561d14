/*
 * Checks the alpha helpers on BGRA bytes, with alpha at offset 3 of each pixel, against integer
 * formulas for every colour at every alpha. Premultiplying and composing over a ground colour must
 * round exactly. Composing premultiplied pixels may differ from the straight compose by one, and
 * HasTransparency must look at alpha bytes only.
 */
#include "core/image/alpha.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Every colour at every alpha, as one row of pixels.
std::vector<std::uint8_t> AllPairs() {
    std::vector<std::uint8_t> bgra;
    for (int alpha = 0; alpha < 256; ++alpha) {
        for (int colour = 0; colour < 256; ++colour) {
            // Blue, green and red get colour, 255 minus colour and half of colour, so one pixel's
            // channels are seldom alike and a swapped channel shows.
            bgra.insert(bgra.end(),
                        {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(255 - colour),
                         static_cast<std::uint8_t>(colour / 2), static_cast<std::uint8_t>(alpha)});
        }
    }
    return bgra;
}

int Rounded(int numerator) {
    // Divides by 255 rounded to nearest: colour 1 at alpha 128 gives 128, and (128 + 127) / 255 =
    // 1, where plain division would give 0.
    return (numerator + 127) / 255;
}

TEST(PremultiplyAlpha, ScalesEachColourByItsAlphaRounded) {
    const std::vector<std::uint8_t> straight = AllPairs();
    std::vector<std::uint8_t> bgra = straight;
    tov::PremultiplyAlpha(bgra);
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        const int alpha = straight[i + 3];
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(bgra[i + c], Rounded(straight[i + c] * alpha))
                << "colour " << int(straight[i + c]) << " alpha " << alpha;
        }
        ASSERT_EQ(bgra[i + 3], alpha);
    }
}

TEST(ComposeOverColour, MixesWithTheGroundAndMakesEveryPixelOpaque) {
    const std::vector<std::uint8_t> straight = AllPairs();
    std::vector<std::uint8_t> bgra = straight;
    const int ground[3] = {0xF0, 0x0F, 0x80};
    tov::ComposeOverColour(bgra, 0xF0, 0x0F, 0x80);
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        const int alpha = straight[i + 3];
        for (int c = 0; c < 3; ++c) {
            // The pixel and the ground are weighted by alpha and by 255 minus alpha and rounded
            // once, so alpha 0 must give the ground exactly and alpha 255 the colour itself.
            ASSERT_EQ(bgra[i + c], Rounded(straight[i + c] * alpha + ground[c] * (255 - alpha)))
                << "colour " << int(straight[i + c]) << " alpha " << alpha;
        }
        ASSERT_EQ(bgra[i + 3], 255);
    }
}

// Flattening the premultiplied pixels comes within one step of flattening the straight ones,
// so a layered picture the switch turns off looks as one loaded with it off.
TEST(ComposePremultipliedOverColour, MatchesComposingTheStraightPixels) {
    const std::vector<std::uint8_t> straight = AllPairs();
    std::vector<std::uint8_t> expected = straight;
    tov::ComposeOverColour(expected, 0xF0, 0x0F, 0x80);
    std::vector<std::uint8_t> bgra = straight;
    tov::PremultiplyAlpha(bgra);
    tov::ComposePremultipliedOverColour(bgra, 0xF0, 0x0F, 0x80);
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            // The premultiplied colours were already rounded once, so one step of difference is
            // allowed, while alpha must still come out 255.
            ASSERT_LE(std::abs(bgra[i + c] - expected[i + c]), 1)
                << "colour " << int(straight[i + c]) << " alpha " << int(straight[i + 3]);
        }
        ASSERT_EQ(bgra[i + 3], 255);
    }
}

TEST(HasTransparency, LooksAtEveryAlpha) {
    std::vector<std::uint8_t> bgra(4 * 5, 255);
    EXPECT_FALSE(tov::HasTransparency(bgra));
    // Only the last pixel's alpha drops below 255, so the check must reach the very end of the
    // buffer.
    bgra[4 * 4 + 3] = 254;
    EXPECT_TRUE(tov::HasTransparency(bgra));
    bgra[4 * 4 + 3] = 255;
    bgra[2] = 0; // a colour, not an alpha
    EXPECT_FALSE(tov::HasTransparency(bgra));
}

} // namespace
