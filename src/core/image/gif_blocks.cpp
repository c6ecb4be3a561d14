#include "core/image/gif_blocks.h"

#include "core/image/gif_loop.h"

#include <cstddef>

namespace tov {

namespace {

constexpr std::uint8_t kExtension = 0x21;
constexpr std::uint8_t kApplicationLabel = 0xFF;
constexpr std::uint8_t kImage = 0x2C;
constexpr std::size_t kHeaderAndScreen = 13;
constexpr std::size_t kImageDescriptor = 10;
constexpr std::size_t kApplicationIdentifier = 11;

// Where the sub-blocks starting at `at` end, past their empty terminator; nothing when they
// run past the data.
std::optional<std::size_t> SkipSubBlocks(std::span<const std::uint8_t> file, std::size_t at) {
    while (at < file.size()) {
        const std::size_t length = file[at];
        if (length == 0) {
            return at + 1;
        }
        at += 1 + length;
    }
    return std::nullopt;
}

// A colour table's size from the flags byte it follows.
std::size_t ColourTableBytes(std::uint8_t flags) {
    return (flags & 0x80) != 0 ? std::size_t{3} << ((flags & 7) + 1) : 0;
}

} // namespace

bool StartsAsGif(std::string_view bytes) {
    return bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a");
}

std::optional<std::uint16_t> GifFileLoopCount(std::span<const std::uint8_t> file) {
    if (file.size() < kHeaderAndScreen ||
        !StartsAsGif({reinterpret_cast<const char*>(file.data()), 6})) {
        return std::nullopt;
    }
    std::size_t at = kHeaderAndScreen + ColourTableBytes(file[10]);
    for (int blocks = 0; blocks < kMaxGifBlocks && at < file.size(); ++blocks) {
        std::optional<std::size_t> end;
        if (file[at] == kExtension) {
            const std::size_t first = at + 2; // past the introducer and the label
            if (first >= file.size()) {
                return std::nullopt;
            }
            if (file[at + 1] == kApplicationLabel && file[first] == kApplicationIdentifier &&
                file.size() - first > kApplicationIdentifier) {
                if (const auto count =
                        GifLoopCount(file.subspan(first + 1, kApplicationIdentifier),
                                     file.subspan(first + 1 + kApplicationIdentifier))) {
                    return count;
                }
            }
            end = SkipSubBlocks(file, first);
        } else if (file[at] == kImage) {
            if (file.size() - at < kImageDescriptor) {
                return std::nullopt;
            }
            // The local colour table, then the LZW code size byte, then the data.
            end = SkipSubBlocks(file, at + kImageDescriptor +
                                          ColourTableBytes(file[at + kImageDescriptor - 1]) + 1);
        } else {
            return std::nullopt; // the trailer, or no block at all
        }
        if (!end) {
            return std::nullopt;
        }
        at = *end;
    }
    return std::nullopt;
}

} // namespace tov
