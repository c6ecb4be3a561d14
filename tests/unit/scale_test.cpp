/*
 * Checks tov::ScalePixels against a reference worked out in doubles. Weights gives each source
 * column's or row's share of one target pixel, and Expected multiplies the two axes' shares over a
 * Fixture picture, allowing one level of rounding. Images are sized with tov::BitmapStride, so
 * rows may carry padding and every index goes through Stride. Further tests pin exact results for
 * a copy, a halved checkerboard, an even colour, an enlargement, a bottom-up source and the
 * largest sides, and the arguments that throw.
 */
#include "core/image/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Owns a zero-filled picture laid out the way ScalePixels reads it; Source and Target are views of
// the same bytes, so a scaled result is read back through At.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<std::uint8_t> bytes; // top-down, rows of whole words as in a bitmap

    Image(int w, int h, int c) : width(w), height(h), channels(c) {
        bytes.assign(tov::BitmapStride(w, c) * static_cast<std::size_t>(h), 0);
    }
    std::ptrdiff_t Stride() const {
        return static_cast<std::ptrdiff_t>(tov::BitmapStride(width, channels));
    }
    std::uint8_t& At(int x, int y, int c) {
        return bytes[static_cast<std::size_t>(y * Stride() + x * channels + c)];
    }
    tov::SourcePixels Source() const { return {bytes.data(), width, height, Stride()}; }
    tov::TargetPixels Target() { return {bytes.data(), width, height, Stride()}; }
};

// A picture where every sample differs from its neighbours.
Image Fixture(int w, int h, int c) {
    Image image(w, h, c);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < c; ++k) {
                image.At(x, y, k) = static_cast<std::uint8_t>((x * 67 + y * 131 + k * 89) % 256);
            }
        }
    }
    return image;
}

// What a target pixel should hold, in real numbers: per axis the source pixels' overlap with
// the target pixel's span when shrinking, linear between the nearest centres when growing.
std::vector<std::pair<int, double>> Weights(int source, int target, int j) {
    std::vector<std::pair<int, double>> weights;
    if (target <= source) {
        // Shrinking averages over the target pixel's span in source units: for 7 to 3, j = 1 spans
        // 2.333 to 4.667, so columns 2, 3 and 4 overlap by 0.667, 1 and 0.667 and get 0.286, 0.429
        // and 0.286. Equal sizes land here too, with a single weight of 1.
        const double begin = static_cast<double>(j) * source / target;
        const double end = static_cast<double>(j + 1) * source / target;
        for (int x = static_cast<int>(begin); x < source && x < end; ++x) {
            const double overlap = std::min<double>(x + 1, end) - std::max<double>(x, begin);
            if (overlap > 0) {
                weights.emplace_back(x, overlap / (end - begin));
            }
        }
    } else {
        // Growing maps the target pixel's centre into source coordinates and clamps it, so edge
        // pixels repeat rather than reach past the picture; for 2 to 4, j = 1 gives 0.25,
        // weighting pixel 0 by 0.75 and pixel 1 by 0.25.
        double centre = (j + 0.5) * source / target - 0.5;
        centre = std::clamp(centre, 0.0, static_cast<double>(source - 1));
        const int first = static_cast<int>(centre);
        const double fraction = centre - first;
        weights.emplace_back(first, 1 - fraction);
        weights.emplace_back(std::min(first + 1, source - 1), fraction);
    }
    return weights;
}

// Returns the unrounded value of sample c at target (x, y) for from scaled to tw by th. Reads
// bytes through Stride rather than At, because At is not const.
double Expected(const Image& from, int tw, int th, int x, int y, int c) {
    double sum = 0;
    for (const auto& [sy, wy] : Weights(from.height, th, y)) {
        for (const auto& [sx, wx] : Weights(from.width, tw, x)) {
            sum +=
                wx * wy *
                from.bytes[static_cast<std::size_t>(sy * from.Stride() + sx * from.channels + c)];
        }
    }
    return sum;
}

Image Scaled(const Image& from, int w, int h) {
    Image to(w, h, from.channels);
    tov::ScalePixels(from.Source(), to.Target(), from.channels);
    return to;
}

struct SizeCase {
    int fromWidth, fromHeight, toWidth, toHeight, channels;
};

std::string Name(const SizeCase& s) {
    return std::to_string(s.fromWidth) + "x" + std::to_string(s.fromHeight) + " to " +
           std::to_string(s.toWidth) + "x" + std::to_string(s.toHeight) + " (" +
           std::to_string(s.channels) + ")";
}

// Cases mix shrinking, growing, equal sizes, single rows or columns and one axis shrinking while
// the other grows, over 1 to 4 channels.
TEST(ScalePixels, EverySampleWithinOneLevelOfTheExactAverageOrInterpolation) {
    const SizeCase cases[] = {
        {8, 8, 4, 4, 3},   {7, 5, 3, 2, 3},   {5, 7, 5, 3, 4},    {9, 2, 4, 5, 3},
        {2, 9, 5, 4, 4},   {1, 9, 1, 4, 3},   {9, 1, 4, 1, 3},    {1, 4, 1, 9, 3},
        {4, 1, 9, 1, 4},   {1, 1, 5, 3, 3},   {3, 3, 7, 7, 3},    {2, 2, 3, 3, 1},
        {13, 11, 1, 1, 3}, {6, 4, 6, 4, 3},   {40, 30, 10, 7, 4}, {40, 30, 93, 71, 3},
        {17, 3, 33, 2, 2}, {3, 17, 2, 33, 3}, {100, 1, 33, 1, 3}, {1, 100, 1, 67, 4},
    };
    for (const SizeCase& s : cases) {
        SCOPED_TRACE(Name(s));
        const Image from = Fixture(s.fromWidth, s.fromHeight, s.channels);
        Image to = Scaled(from, s.toWidth, s.toHeight);
        for (int y = 0; y < s.toHeight; ++y) {
            for (int x = 0; x < s.toWidth; ++x) {
                for (int c = 0; c < s.channels; ++c) {
                    const double expected = Expected(from, s.toWidth, s.toHeight, x, y, c);
                    ASSERT_LE(std::abs(to.At(x, y, c) - expected), 1.0)
                        << "at " << x << "," << y << " sample " << c;
                }
            }
        }
    }
}

TEST(ScalePixels, TheSameSizeCopiesAndAOnePixelCheckerboardHalvedIsAnEvenGrey) {
    const Image from = Fixture(7, 5, 3);
    // Whole buffers are compared, padding included, so an equal-size scale must copy every sample
    // and leave the padding zero.
    EXPECT_EQ(Scaled(from, 7, 5).bytes, from.bytes);

    for (const int side : {2, 8, 10, 64}) {
        SCOPED_TRACE(side);
        Image board(side, side, 3);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                for (int c = 0; c < 3; ++c) {
                    board.At(x, y, c) = (x + y) % 2 == 0 ? 255 : 0;
                }
            }
        }
        // Each target pixel covers a 2 x 2 block of two 255s and two 0s, exactly 127.5, which must
        // come out as 128.
        Image half = Scaled(board, side / 2, side / 2);
        for (int y = 0; y < side / 2; ++y) {
            for (int x = 0; x < side / 2; ++x) {
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(half.At(x, y, c), 128) << x << "," << y;
                }
            }
        }
    }
}

TEST(ScalePixels, AnEvenColourStaysExactAtTheEdgesAtAnySize) {
    Image from(5, 3, 4);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Values 1, 128, 254 and 255 sit by the byte limits, so weights summing to a
                // little more or less than one would show.
                from.At(x, y, c) = static_cast<std::uint8_t>(std::string("\x01\x80\xFE\xFF")[c]);
            }
        }
    }
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {4, 2}, {11, 7}, {25, 2}, {3, 15}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Image to = Scaled(from, w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(to.At(x, y, 0), 0x01);
                ASSERT_EQ(to.At(x, y, 1), 0x80);
                ASSERT_EQ(to.At(x, y, 2), 0xFE);
                ASSERT_EQ(to.At(x, y, 3), 0xFF);
            }
        }
    }
}

TEST(ScalePixels, EnlargingKeepsTheCornersAndMeetsTheCentres) {
    // Two pixels 0 and 255 to four: centres at -0.25 (clamped), 0.25, 0.75, 1.25 (clamped).
    Image from(2, 1, 1);
    from.At(1, 0, 0) = 255;
    Image to = Scaled(from, 4, 1);
    EXPECT_EQ(to.At(0, 0, 0), 0);
    // 0.75 x 0 + 0.25 x 255 = 63.75, rounded to 64; pixel 2 gives 191.25, rounded to 191.
    EXPECT_EQ(to.At(1, 0, 0), 64);
    EXPECT_EQ(to.At(2, 0, 0), 191);
    EXPECT_EQ(to.At(3, 0, 0), 255);
}

TEST(ScalePixels, ABottomUpSourceIsReadFromItsTopRow) {
    const Image topDown = Fixture(6, 5, 3);
    Image bottomUp(6, 5, 3);
    for (int y = 0; y < 5; ++y) {
        std::copy_n(&topDown.bytes[static_cast<std::size_t>(y * topDown.Stride())], 18,
                    &bottomUp.bytes[static_cast<std::size_t>((4 - y) * bottomUp.Stride())]);
    }
    // Starts at the last stored row and steps by a negative stride, so row 0 as read is the top
    // row and the result must equal scaling topDown.
    const tov::SourcePixels source{bottomUp.bytes.data() + 4 * bottomUp.Stride(), 6, 5,
                                   -bottomUp.Stride()};
    Image to(4, 7, 3);
    tov::ScalePixels(source, to.Target(), 3);
    EXPECT_EQ(to.bytes, Scaled(topDown, 4, 7).bytes);
}

TEST(ScalePixels, TheLargestSidesAverageExactly) {
    // 32768 pixels a side, the most the loader takes: one row and one column, each half 10 and
    // half 250, and a side that divides by nothing the target does.
    for (const int side : {32768, 32767}) {
        SCOPED_TRACE(side);
        Image row(side, 1, 1);
        Image column(1, side, 1);
        for (int i = 0; i < side; ++i) {
            row.At(i, 0, 0) = i < side / 2 ? 10 : 250;
            column.At(0, i, 0) = i < side / 2 ? 10 : 250;
        }
        // For 32767 that is 16383 tens and 16384 values of 250, about 130.004; for 32768 it is
        // exactly 130.
        const double whole = (10.0 * (side / 2) + 250.0 * (side - side / 2)) / side;
        EXPECT_LE(std::abs(Scaled(row, 1, 1).At(0, 0, 0) - whole), 0.5);
        EXPECT_LE(std::abs(Scaled(column, 1, 1).At(0, 0, 0) - whole), 0.5);
        Image rowThird = Scaled(row, 3, 1);
        Image columnThird = Scaled(column, 1, 3);
        for (int j = 0; j < 3; ++j) {
            const double expected = Expected(row, 3, 1, j, 0, 0);
            EXPECT_LE(std::abs(rowThird.At(j, 0, 0) - expected), 1.0) << j;
            EXPECT_LE(std::abs(columnThird.At(0, j, 0) - expected), 1.0) << j;
        }
        // 25 %, with every target pixel inside one half.
        Image quarter = Scaled(row, side / 4, 1);
        // For 32767 each target pixel spans about 4.0005 source pixels, so the first still ends
        // before 16383 and the last starts after it.
        EXPECT_EQ(quarter.At(0, 0, 0), 10);
        EXPECT_EQ(quarter.At(side / 4 - 1, 0, 0), 250);
    }
}

TEST(ScalePixels, RefusesEmptyPicturesAndOtherSampleCounts) {
    Image one(1, 1, 3);
    Image none(1, 1, 3);
    tov::TargetPixels empty = none.Target();
    // Only the width is zeroed, so this throw comes from the empty target; the second call keeps
    // valid sizes and asks for 5 samples per pixel.
    empty.Width = 0;
    EXPECT_THROW(tov::ScalePixels(one.Source(), empty, 3), std::invalid_argument);
    EXPECT_THROW(tov::ScalePixels(one.Source(), none.Target(), 5), std::invalid_argument);
}

} // namespace
