/*
 * Finds the loop count in a looping application extension's data sub-blocks.
 */
#include "core/image/gif_loop.h"

#include <algorithm>
#include <string_view>

namespace tov {

std::optional<std::uint16_t> GifLoopCount(std::span<const std::uint8_t> application,
                                          std::span<const std::uint8_t> data) {
    const std::string_view name(reinterpret_cast<const char*>(application.data()),
                                application.size());
    if (name != "NETSCAPE2.0" && name != "ANIMEXTS1.0") {
        return std::nullopt;
    }
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t length = data[at];
        // An empty sub-block before the loop sub-block, or one longer than the bytes left, ends
        // the search. Since at < size, the subtraction cannot wrap.
        if (length == 0 || length > data.size() - at - 1) {
            return std::nullopt;
        }
        const std::uint8_t* block = data.data() + at + 1;
        // Sub-block 1 is the loop count; 2 (buffering) and others are passed over.
        if ((block[0] & 7) == 1 && length >= 3) {
            return static_cast<std::uint16_t>(block[1] | block[2] << 8);
        }
        at += 1 + length;
    }
    return std::nullopt;
}

} // namespace tov
