/*
 * Reads a JPEG's EXIF orientation by walking its marker segments to an APP1 Exif block, then that
 * block's TIFF header and first IFD to tag 274. Any malformed or missing step yields 1, meaning as
 * stored. Orient moves every pixel to where the orientation shows it, and SwapsSides tells callers
 * when width and height trade places.
 */
#include "core/image/orientation.h"

#include "core/text/byte_order.h"

#include <cstddef>
#include <cstring>

namespace tov {

namespace {

constexpr int kMaxSegments = 64;
constexpr std::uint16_t kOrientationTag = 274;
constexpr std::uint16_t kShortType = 3;

// The orientation in a TIFF structure (the Exif block after its "Exif\0\0"), from IFD0.
int TiffOrientation(std::span<const std::uint8_t> tiff) {
    if (tiff.size() < 8) {
        return 1;
    }
    // "II" marks little-endian and "MM" big-endian; every later field is read in that order.
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) {
        return 1;
    }
    const auto u16 = [&](std::size_t at) {
        return little ? ReadLe16(tiff.data() + at) : ReadBe16(tiff.data() + at);
    };
    const auto u32 = [&](std::size_t at) {
        return little ? ReadLe32(tiff.data() + at) : ReadBe32(tiff.data() + at);
    };
    // The IFD offset is counted from the TIFF header and kept in 64 bits, so the additions below
    // cannot wrap.
    const std::uint64_t ifd = u32(4);
    if (ifd + 2 > tiff.size()) {
        return 1;
    }
    const std::size_t entries = u16(static_cast<std::size_t>(ifd));
    for (std::size_t i = 0; i < entries; ++i) {
        // Each entry is 12 bytes: tag, type, count and a 4-byte value field.
        const std::uint64_t at = ifd + 2 + i * 12;
        if (at + 12 > tiff.size()) {
            return 1;
        }
        const auto entry = static_cast<std::size_t>(at);
        if (u16(entry) == kOrientationTag) {
            // Only a single SHORT is accepted. Its value sits in the first two bytes of the value
            // field, in the file's byte order. Values outside 1 to 8 fall back to 1 through
            // ShownOrientation.
            return u16(entry + 2) == kShortType && u32(entry + 4) == 1
                       ? ShownOrientation(u16(entry + 8))
                       : 1;
        }
    }
    return 1;
}

} // namespace

int ShownOrientation(std::uint32_t tag) {
    return tag >= 1 && tag <= 8 ? static_cast<int>(tag) : 1;
}

int JpegExifOrientation(std::span<const std::uint8_t> file) {
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) {
        return 1;
    }
    std::size_t at = 2;
    // Each step needs the marker and the length field. at never passes the end, because the length
    // check below keeps at + 2 + length within the file.
    for (int segments = 0; segments < kMaxSegments && file.size() - at >= 4; ++segments) {
        if (file[at] != 0xFF) {
            return 1;
        }
        const std::uint8_t kind = file[at + 1];
        if (kind == 0xDA || kind == 0xD9) { // the scan or the end: no more headers
            return 1;
        }
        const std::size_t length = ReadBe16(file.data() + at + 2);
        // The length counts its own two bytes but not the marker, and must fit in what follows the
        // marker.
        if (length < 2 || length > file.size() - at - 2) {
            return 1;
        }
        const std::span<const std::uint8_t> body = file.subspan(at + 4, length - 2);
        if (kind == 0xE1 && body.size() >= 6 && std::memcmp(body.data(), "Exif\0\0", 6) == 0) {
            return TiffOrientation(body.subspan(6));
        }
        at += 2 + length;
    }
    return 1;
}

bool SwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

std::vector<std::uint8_t> Orient(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                 std::uint32_t height, int orientation) {
    const bool swap = SwapsSides(orientation);
    const std::uint32_t outWidth = swap ? height : width;
    // Width times height is the same either way round, so one size serves both shapes.
    std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Where the stored pixel x, y shows.
            std::uint32_t toX = x;
            std::uint32_t toY = y;
            switch (orientation) {
            case 2:
                toX = width - 1 - x;
                break;
            case 3:
                toX = width - 1 - x;
                toY = height - 1 - y;
                break;
            case 4:
                toY = height - 1 - y;
                break;
            case 5:
                toX = y;
                toY = x;
                break;
            case 6:
                toX = height - 1 - y;
                toY = x;
                break;
            case 7:
                toX = height - 1 - y;
                toY = width - 1 - x;
                break;
            case 8:
                toX = y;
                toY = width - 1 - x;
                break;
            // Orientation 1 and any other value copy the pixels unchanged; none of these swap
            // sides.
            default:
                break;
            }
            std::memcpy(&out[(std::size_t{toY} * outWidth + toX) * 4],
                        &bgra[(std::size_t{y} * width + x) * 4], 4);
        }
    }
    return out;
}

} // namespace tov
