#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tov {

// The loop count of a GIF application extension, given its 11-byte identifier and the data
// sub-blocks after it (each a length byte and that many bytes; the terminating empty one may
// be missing): the NETSCAPE2.0 (or ANIMEXTS1.0) sub-block 1 holds it. Nothing for any other
// extension, or when no whole loop sub-block comes before the data ends or goes wrong.
std::optional<std::uint16_t> GifLoopCount(std::span<const std::uint8_t> application,
                                          std::span<const std::uint8_t> data);

} // namespace tov
