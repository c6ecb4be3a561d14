#include "core/image/stale_badge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

namespace {

struct Buffer {
    std::uint32_t width, height, bytesPerPixel, stride;
    std::vector<std::uint8_t> bytes;

    // Rows padded to four bytes like a DIB's, every byte set to fill.
    Buffer(std::uint32_t w, std::uint32_t h, std::uint32_t bpp, std::uint8_t fill)
        : width(w), height(h), bytesPerPixel(bpp), stride((w * bpp + 3) / 4 * 4),
          bytes(std::size_t{stride} * h, fill) {}

    tov::PixelRows Rows() { return {bytes.data(), width, height, stride, bytesPerPixel}; }
    const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const {
        return bytes.data() + std::size_t{y} * stride + std::size_t{x} * bytesPerPixel;
    }
    std::tuple<int, int, int> Bgr(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = At(x, y);
        return {p[0], p[1], p[2]};
    }
};

TEST(PlaceStaleBadge, ScalesWithDpiAndKeepsToASmallPartOfThePicture) {
    struct Case {
        std::uint32_t width, height, dpi, size;
    };
    const Case cases[] = {
        {640, 480, 96, 16},  {640, 480, 144, 24}, {640, 480, 192, 32},
        {640, 480, 120, 20}, {640, 480, 0, 16}, // a dpi not known yet counts as 96
        {40, 400, 96, 10},                      // the shorter side's quarter shrinks it
        {400, 40, 192, 10},  {64, 64, 96, 16},    {31, 200, 96, 0}, // a quarter under 8: none
        {0, 0, 96, 0},
    };
    for (const Case& c : cases) {
        const tov::StaleBadgeBox box = tov::PlaceStaleBadge(c.width, c.height, c.dpi);
        ASSERT_EQ(box.size, c.size) << c.width << "x" << c.height << " at " << c.dpi;
        if (box.size != 0) {
            // The top-right corner, inside the picture.
            EXPECT_EQ(box.y, box.size / 4);
            EXPECT_EQ(box.x + box.size + box.size / 4, c.width);
        }
    }
}

TEST(DrawStaleBadge, HasBothOutlineColoursOpaqueOnAClearPicture) {
    for (const std::uint32_t dpi : {96u, 144u, 192u}) {
        // Fully transparent premultiplied pixels: what a layered window shows through.
        Buffer buffer(200, 150, 4, 0);
        ASSERT_TRUE(tov::DrawStaleBadge(buffer.Rows(), dpi));
        const tov::StaleBadgeBox box = tov::PlaceStaleBadge(200, 150, dpi);
        std::set<std::tuple<int, int, int>> colours;
        for (std::uint32_t y = 0; y < buffer.height; ++y) {
            for (std::uint32_t x = 0; x < buffer.width; ++x) {
                const bool inside =
                    x >= box.x && x < box.x + box.size && y >= box.y && y < box.y + box.size;
                const std::uint8_t alpha = buffer.At(x, y)[3];
                if (!inside) {
                    ASSERT_EQ(alpha, 0) << "outside the badge at " << x << "," << y;
                } else if (alpha != 0) {
                    ASSERT_EQ(alpha, 255) << "a badge pixel less than opaque at " << x << "," << y;
                    colours.insert(buffer.Bgr(x, y));
                }
            }
        }
        const std::tuple<int, int, int> light{255, 255, 255};
        EXPECT_TRUE(colours.count(light)) << dpi;
        bool dark = false;
        for (const auto& [b, g, r] : colours) {
            dark = dark || (b + g + r) < 150;
        }
        EXPECT_TRUE(dark) << dpi;
        // The middle of the badge is drawn; its corners are the picture's.
        const std::uint32_t middle = box.size / 2;
        EXPECT_EQ(buffer.At(box.x + middle, box.y + middle)[3], 255);
        EXPECT_EQ(buffer.At(box.x, box.y)[3], 0);
    }
}

TEST(DrawStaleBadge, KeepsToItsPixelsInBgrRowsBothWaysUp) {
    // 3 bytes a pixel with padded rows: the padding and the rest of the picture stay.
    for (const bool bottomUp : {false, true}) {
        Buffer buffer(67, 50, 3, 0x5A);
        tov::PixelRows rows = buffer.Rows();
        if (bottomUp) {
            rows.rows = buffer.bytes.data() + std::size_t{buffer.stride} * (buffer.height - 1);
            rows.stride = -static_cast<std::int64_t>(buffer.stride);
        }
        ASSERT_TRUE(tov::DrawStaleBadge(rows, 96));
        const tov::StaleBadgeBox box = tov::PlaceStaleBadge(67, 50, 96);
        ASSERT_EQ(box.size, 12u);
        int changed = 0;
        for (std::uint32_t y = 0; y < buffer.height; ++y) {
            // The row as the picture sees it: a bottom-up buffer holds the top row last.
            const std::uint32_t shownY = bottomUp ? buffer.height - 1 - y : y;
            for (std::uint32_t i = 0; i < buffer.stride; ++i) {
                const std::uint8_t byte = buffer.bytes[std::size_t{y} * buffer.stride + i];
                const std::uint32_t x = i / 3;
                const bool inside = i < buffer.width * 3 && x >= box.x && x < box.x + box.size &&
                                    shownY >= box.y && shownY < box.y + box.size;
                if (!inside) {
                    ASSERT_EQ(byte, 0x5A) << "byte " << i << " of row " << y;
                } else if (byte != 0x5A) {
                    ++changed;
                }
            }
        }
        EXPECT_GT(changed, 0);
    }
}

TEST(DrawStaleBadge, LeavesATinyPictureAlone) {
    Buffer buffer(30, 30, 4, 0x11);
    const std::vector<std::uint8_t> before = buffer.bytes;
    EXPECT_FALSE(tov::DrawStaleBadge(buffer.Rows(), 96));
    EXPECT_EQ(buffer.bytes, before);
}

TEST(DrawStaleBadge, ClipsABoxThatRunsOffThePixels) {
    // A buffer of exactly its rows: a write past them is a sanitizer's fault.
    Buffer buffer(10, 10, 4, 0);
    tov::DrawStaleBadgeAt(buffer.Rows(), {4, 4, 16});
    EXPECT_EQ(buffer.At(9, 9)[3], 255);
    EXPECT_EQ(buffer.At(3, 9)[3], 0);
}

} // namespace
