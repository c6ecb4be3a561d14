// The converter's header sniffing: the size a PNG, GIF, BMP or JPEG header claims.
//
// Input: a flags byte and two 16-bit sides, then the file. The file is sniffed as it is (it
// must end, within the segment limit, without reading far past the file); then a header of
// the format the flags pick is written with those sides before the same bytes as filler,
// and must claim exactly those sides.

#include "core/image/claimed_size.h"
#include "core/text/byte_order.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstring>

namespace {

std::optional<tov::ImageSize> Sniff(const std::string& file, int& reads) {
    reads = 0;
    return tov::ClaimedImageSize(
        [&](std::uint64_t offset, unsigned char* buffer, std::size_t size) -> std::size_t {
            ++reads;
            if (offset >= file.size()) {
                return 0;
            }
            const std::size_t n = std::min<std::uint64_t>(size, file.size() - offset);
            std::memcpy(buffer, file.data() + offset, n);
            return n;
        });
}

void Be16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
}
void Be32(std::string& out, std::uint32_t v) {
    Be16(out, static_cast<std::uint16_t>(v >> 16));
    Be16(out, static_cast<std::uint16_t>(v & 0xFFFF));
}
void Le16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void Le32(std::string& out, std::uint32_t v) {
    Le16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    Le16(out, static_cast<std::uint16_t>(v >> 16));
}

// A header of the picked format claiming width x height, with the filler where the format
// allows bytes of any value.
std::string Header(int format, std::uint16_t width, std::uint16_t height,
                   const std::string& filler) {
    std::string out;
    switch (format) {
    case 0:
        out = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        Be32(out, width);
        Be32(out, height);
        return out + filler;
    case 1:
        out = "GIF89a";
        Le16(out, width);
        Le16(out, height);
        return out + filler;
    case 2: // BITMAPINFOHEADER, bottom-up or top-down
    case 3:
        out = "BM" + std::string(12, '\0');
        Le32(out, 40);
        Le32(out, width);
        Le32(out, format == 2 ? std::uint32_t{height} : 0u - height);
        return out + filler;
    case 4: // BITMAPCOREHEADER
        out = "BM" + std::string(12, '\0');
        Le32(out, 12);
        Le16(out, width);
        Le16(out, height);
        Le16(out, 1);  // planes
        Le16(out, 24); // bits per pixel
        return out + filler;
    default: { // JPEG: an application segment holding the filler, then the frame header
        const std::string segment = filler.substr(0, 65533);
        out = "\xFF\xD8\xFF\xE0";
        Be16(out, static_cast<std::uint16_t>(segment.size() + 2));
        out += segment;
        out += "\xFF\xC0";
        Be16(out, 17);
        out += '\x08';
        Be16(out, height);
        Be16(out, width);
        return out;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    const std::string file(reinterpret_cast<const char*>(data + 5), size - 5);
    int reads = 0;
    Sniff(file, reads);
    TOV_FUZZ_CHECK(reads <= 4098);

    const int format = data[0] % 6;
    const std::uint16_t width = tov::ReadLe16(data + 1);
    const std::uint16_t height = tov::ReadLe16(data + 3);
    const auto claimed = Sniff(Header(format, width, height, file), reads);
    TOV_FUZZ_CHECK(claimed.has_value());
    TOV_FUZZ_CHECK(claimed->Width == width && claimed->Height == height);
    return 0;
}
