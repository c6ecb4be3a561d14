#pragma once

#include <cstdint>

namespace tov {

// The process-wide pseudo-random generator the cipher draws its IVs from.
// Start-up seeds it once from the time of day; `extra` is system randomness
// mixed in so that widgets started in the same millisecond draw different IVs
// (0 when none is available). Reseeding with the same arguments repeats the
// sequence, which tests rely on. Not guarded: one thread uses it.
void SeedRandom(std::uint32_t msSinceMidnight, std::uint64_t extra = 0);

// A uniform integer in [0, bound); 0 when bound is 0.
std::uint32_t RandomBelow(std::uint32_t bound);

// Milliseconds since midnight for a clock time, the seed start-up passes.
constexpr std::uint32_t MsSinceMidnight(unsigned hour, unsigned minute, unsigned second,
                                        unsigned ms) {
    return ((hour * 60u + minute) * 60u + second) * 1000u + ms;
}

} // namespace tov
