#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace tov {

// Reads up to size bytes at offset of the file: fewer at its end, 0 past it or on failure.
using ReadUpTo =
    std::function<std::size_t(std::uint64_t offset, unsigned char* buffer, std::size_t size)>;

struct ImageSize {
    std::uint64_t Width = 0;
    std::uint64_t Height = 0;
};

// The picture's size as its header claims it, for the formats whose decoders may decode the
// whole picture on opening before its size can be asked for: PNG, GIF, BMP and JPEG (whose
// markers are walked up to the first frame header). Nothing for other or damaged files.
std::optional<ImageSize> ClaimedImageSize(const ReadUpTo& read);

} // namespace tov
