/*
 * Checks a Windows bitmap file through a caller-given read function before anything of the image's
 * size is allocated. It reads the 14-byte file header and the info header's size, then the rest of
 * the info header into one fixed buffer. It rejects unknown header sizes, dimensions and depths,
 * and fills a BitmapLayout. Colour masks or a palette are read after the header, which moves the
 * end of the table. Last it computes the aligned stride and image size and requires the pixels to
 * lie between the table's end and the end of the file.
 */
#include "core/image/bitmap_header.h"

#include "core/text/byte_order.h"
#include "core/text/error.h"

#include <cstring>

namespace tov {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
// The largest info header (BITMAPV5HEADER); smaller ones are read into its start.
constexpr std::size_t kMaxInfoSize = 124;

const char kNotValid[] = "Bitmap image is not valid";

std::int32_t I32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(ReadLe32(p));
}

bool KnownInfoSize(std::uint32_t size) {
    // BITMAPINFOHEADER, the two Adobe variants with masks, V4 and V5.
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

} // namespace

BitmapLayout ReadBitmapLayout(std::uint64_t fileSize, const ReadExactly& read) {
    // The first read needs the file header and the four-byte size that opens the info header.
    if (fileSize < kFileHeaderSize + 4) {
        throw Error(kNotValid);
    }
    std::array<std::uint8_t, kFileHeaderSize + kMaxInfoSize> head{};
    read(0, head.data(), kFileHeaderSize + 4);
    if (head[0] != 'B' || head[1] != 'M') {
        throw Error(kNotValid);
    }
    // The pixel offset sits at byte 10 of the file header, and the info header's size at byte 14.
    const std::uint32_t pixelOffset = ReadLe32(&head[10]);
    const std::uint32_t infoSize = ReadLe32(&head[14]);
    if (!KnownInfoSize(infoSize)) {
        throw Error(kNotValid);
    }
    // Only the known sizes, 124 at most, reach this read, so the rest of the info header fits in
    // head.
    read(kFileHeaderSize + 4, &head[kFileHeaderSize + 4], infoSize - 4);
    const std::uint8_t* info = &head[kFileHeaderSize];

    BitmapLayout layout;
    // The fields sit at info offsets 4, 8, 12, 14, 16 and 32.
    layout.Width = I32(info + 4);
    layout.Height = I32(info + 8);
    const std::uint16_t planes = ReadLe16(info + 12);
    layout.BitCount = ReadLe16(info + 14);
    layout.Compression = ReadLe32(info + 16);
    const std::uint32_t coloursUsed = ReadLe32(info + 32);

    // 64-bit arithmetic: a hostile height of INT_MIN must not overflow.
    const std::int64_t width = layout.Width;
    const std::int64_t rows = layout.Height < 0 ? -std::int64_t{layout.Height} : layout.Height;
    if (width <= 0 || rows == 0 || width > kMaxBitmapSide || rows > kMaxBitmapSide ||
        width * rows > kMaxBitmapPixels || planes != 1) {
        throw Error(kNotValid);
    }
    layout.Rows = static_cast<std::int32_t>(rows);
    const std::uint16_t bits = layout.BitCount;
    const bool depthKnown =
        bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // Bit fields are accepted only for 16 and 32 bits. Every other depth must be uncompressed.
    const bool bitFields = layout.Compression == kBitmapBitFields && (bits == 16 || bits == 32);
    if (!depthKnown || (layout.Compression != kBitmapRgb && !bitFields)) {
        throw Error(kNotValid);
    }

    std::uint64_t tableEnd = kFileHeaderSize + infoSize;
    if (bitFields) {
        // Headers of 52 bytes or more hold the three masks at offset 40. A 40-byte header is
        // followed by them, which moves the end of the table by 12.
        if (infoSize >= 52) {
            std::memcpy(layout.Colours.data(), info + 40, 12);
        } else {
            read(tableEnd, layout.Colours.data(), 12);
            tableEnd += 12;
        }
    } else if (bits <= 8) {
        // A count of 0 means the full table. For 4 bits the maximum is 16, so a count of 20 fails.
        const std::uint32_t maxColours = 1u << bits;
        const std::uint32_t count = coloursUsed == 0 ? maxColours : coloursUsed;
        if (count > maxColours) {
            throw Error(kNotValid);
        }
        read(tableEnd, layout.Colours.data(), std::size_t{count} * 4);
        tableEnd += std::uint64_t{count} * 4;
        for (std::uint32_t i = 0; i < count; ++i) {
            layout.Colours[i * 4 + 3] = 0;
        }
        // Indices past a short table show black rather than whatever memory held.
        layout.ColoursUsed = maxColours;
    }

    // Each row is padded to whole 32-bit words. 3 pixels at 24 bits give 72 bits and a 12-byte
    // stride, and 1 pixel at 1 bit gives 4 bytes.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    layout.ImageBytes = stride * static_cast<std::uint64_t>(rows);
    layout.PixelOffset = pixelOffset;
    // The pixels must really be there before anything of that size is allocated.
    if (pixelOffset < tableEnd || pixelOffset + layout.ImageBytes > fileSize) {
        throw Error(kNotValid);
    }
    return layout;
}

} // namespace tov
