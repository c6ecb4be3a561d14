// The loop count of a GIF application extension (core/image), as the conversion library reads it
// from the decoder's metadata.
//
// Input: a byte that picks the identifier (NETSCAPE2.0, ANIMEXTS1.0, or the next 11 bytes), then
// the data sub-blocks. A count is read only from a whole loop sub-block that a walk of the
// sub-blocks reaches; a loop sub-block written first reads back as its count.

#include "core/image/gif_loop.h"
#include "fuzz_check.h"

#include <string>
#include <vector>

namespace {

// The count a plain walk of the sub-blocks finds, for the property.
std::optional<std::uint16_t> Walk(const std::vector<std::uint8_t>& data) {
    std::size_t at = 0;
    while (at < data.size() && data[at] != 0 && at + 1 + data[at] <= data.size()) {
        if (data[at] >= 3 && (data[at + 1] & 7) == 1) {
            return static_cast<std::uint16_t>(data[at + 2] | data[at + 3] << 8);
        }
        at += 1 + data[at];
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string name;
    std::size_t at = 1;
    if (bytes[0] % 3 == 0) {
        name = "NETSCAPE2.0";
    } else if (bytes[0] % 3 == 1) {
        name = "ANIMEXTS1.0";
    } else {
        name = tov::fuzz::Text(bytes + 1, std::min<std::size_t>(11, size - 1));
        at += name.size();
    }
    const std::vector<std::uint8_t> application(name.begin(), name.end());
    const std::vector<std::uint8_t> data(bytes + at, bytes + size);
    const bool known = name == "NETSCAPE2.0" || name == "ANIMEXTS1.0";

    const std::optional<std::uint16_t> count = tov::GifLoopCount(application, data);
    TOV_FUZZ_CHECK(count == (known ? Walk(data) : std::nullopt));

    // Written first, a loop sub-block is what counts, whatever follows it.
    const std::uint16_t wanted =
        size >= 2 ? static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8) : 0;
    std::vector<std::uint8_t> first{3, 1, static_cast<std::uint8_t>(wanted & 0xFF),
                                    static_cast<std::uint8_t>(wanted >> 8)};
    first.insert(first.end(), data.begin(), data.end());
    TOV_FUZZ_CHECK(tov::GifLoopCount(application, first) ==
                   (known ? std::optional<std::uint16_t>(wanted) : std::nullopt));
    return 0;
}
