/*
 * Finds the width and height an image file's header claims, without decoding it, through a read
 * function that may return fewer bytes than asked. The first 26 bytes decide the format by
 * signature: PNG, then GIF, then BMP, then JPEG. Anything else gives nullopt. For JPEG, JpegClaim
 * walks the markers until a frame header. Results are built width first.
 */
#include "core/image/claimed_size.h"

#include "core/image/gif_blocks.h"
#include "core/text/byte_order.h"

#include <cstring>

namespace tov {

namespace {

std::optional<ImageSize> JpegClaim(const ReadUpTo& read) {
    std::uint64_t offset = 2;
    // The segment count bounds the walk on a file of endless markers.
    for (int segments = 0; segments < 4096; ++segments) {
        unsigned char marker[9];
        // Four bytes give the 0xFF, the marker kind and, for most kinds, a two-byte length.
        if (read(offset, marker, 4) < 4 || marker[0] != 0xFF) {
            return std::nullopt;
        }
        const unsigned char kind = marker[1];
        if (kind == 0xFF) { // fill byte
            offset += 1;
            continue;
        }
        // TEM, RST0 to RST7 and SOI stand alone, with no length after them.
        if (kind == 0x01 || (kind >= 0xD0 && kind <= 0xD8)) { // no length
            offset += 2;
            continue;
        }
        if (kind == 0xD9 || kind == 0xDA) { // end or scan: no frame header before it
            return std::nullopt;
        }
        // C0 to CF are frame headers except C4, C8 and CC.
        const bool frame =
            kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
        if (frame) {
            if (read(offset, marker, 9) < 9) {
                return std::nullopt;
            }
            // After the marker and length come the precision, then the height at 5 and the width
            // at 7, big-endian.
            return ImageSize{ReadBe16(marker + 7), ReadBe16(marker + 5)};
        }
        // The stored length counts its own two bytes, so a length of 16 moves the offset by 18.
        offset += 2 + ReadBe16(marker + 2);
    }
    return std::nullopt;
}

} // namespace

std::optional<ImageSize> ClaimedImageSize(const ReadUpTo& read) {
    unsigned char head[26] = {};
    const std::size_t got = read(0, head, sizeof head);
    // The IHDR width and height follow the signature and chunk header at bytes 16 and 20.
    if (got >= 24 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
        return ImageSize{ReadBe32(head + 16), ReadBe32(head + 20)};
    }
    // The logical screen's width and height are little-endian at bytes 6 and 8.
    if (got >= 10 && StartsAsGif({reinterpret_cast<const char*>(head), got})) {
        return ImageSize{ReadLe16(head + 6), ReadLe16(head + 8)};
    }
    if (got >= 26 && head[0] == 'B' && head[1] == 'M') {
        // A 12-byte header has 16-bit sides, and the larger headers have 32-bit sides. A negative
        // height, meaning top-down, counts by its magnitude.
        if (ReadLe32(head + 14) == 12) { // BITMAPCOREHEADER
            return ImageSize{ReadLe16(head + 18), ReadLe16(head + 20)};
        }
        const auto height = static_cast<std::int32_t>(ReadLe32(head + 22));
        return ImageSize{ReadLe32(head + 18),
                         static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height)};
    }
    if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
        return JpegClaim(read);
    }
    return std::nullopt;
}

} // namespace tov
