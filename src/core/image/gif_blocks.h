#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tov {

// Whether the bytes begin as a GIF does: "GIF87a" or "GIF89a".
bool StartsAsGif(std::string_view bytes);

// Beyond this many blocks (extensions and images) a walk gives up.
inline constexpr int kMaxGifBlocks = 8192;

// The loop count of the first NETSCAPE2.0 (or ANIMEXTS1.0) application extension that a walk
// over the GIF's blocks meets, wherever it stands among the images, as browsers read it.
// Nothing when none comes before the trailer, the data ends or goes wrong, or kMaxGifBlocks
// blocks have passed.
std::optional<std::uint16_t> GifFileLoopCount(std::span<const std::uint8_t> file);

} // namespace tov
