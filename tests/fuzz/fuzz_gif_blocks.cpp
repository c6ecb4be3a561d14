// The walk over a GIF's blocks (core/image) that finds a loop extension wherever it stands, as
// the conversion library does when the decoder hands none over.
//
// Input: the blocks after a GIF's header and logical screen (its flags byte from the input's
// first byte). A count is found only where an application extension of either loop name is in
// the data; a loop extension placed right after the screen reads back as its count.

#include "core/image/gif_blocks.h"
#include "fuzz_check.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string screen = std::string("GIF89a\x01\x00\x01\x00", 10) +
                               static_cast<char>(bytes[0]) + std::string(2, '\0');
    std::string table(bytes[0] & 0x80 ? std::size_t{3} << ((bytes[0] & 7) + 1) : 0, '\x10');
    const std::string blocks = tov::fuzz::Text(bytes + 1, size - 1);

    const std::string file = screen + table + blocks;
    const std::optional<std::uint16_t> count =
        tov::GifFileLoopCount(std::vector<std::uint8_t>(file.begin(), file.end()));
    if (count) {
        TOV_FUZZ_CHECK(file.find("\x21\xFF\x0BNETSCAPE2.0") != std::string::npos ||
                       file.find("\x21\xFF\x0B"
                                 "ANIMEXTS1.0") != std::string::npos);
    }

    const std::uint16_t wanted =
        size >= 3 ? static_cast<std::uint16_t>(bytes[1] | bytes[2] << 8) : 0;
    const std::string loop = std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16) +
                             static_cast<char>(wanted & 0xFF) + static_cast<char>(wanted >> 8) +
                             std::string(1, '\0');
    const std::string first = screen + table + loop + blocks;
    TOV_FUZZ_CHECK(tov::GifFileLoopCount(std::vector<std::uint8_t>(first.begin(), first.end())) ==
                   wanted);
    return 0;
}
