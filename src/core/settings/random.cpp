#include "core/settings/random.h"

namespace tov {

namespace {

// SplitMix64: one 64-bit word of state, every seed gives a full-period sequence.
constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ull;

std::uint64_t Mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

// Mixing the time first keeps neighbouring milliseconds far apart in the sequence.
RandomSource::RandomSource(std::uint32_t msSinceMidnight, std::uint64_t extra)
    : state_(Mix(msSinceMidnight) ^ extra) {}

std::uint64_t RandomSource::Next() {
    state_ += kGamma;
    return Mix(state_);
}

std::uint32_t RandomSource::Below(std::uint32_t bound) {
    if (bound <= 1) {
        return 0;
    }
    // Lemire's multiply-and-reject: uniform for every bound.
    const std::uint32_t threshold = (std::uint32_t(0) - bound) % bound; // 2^32 mod bound
    for (;;) {
        const std::uint64_t product = (Next() >> 32) * bound;
        if (static_cast<std::uint32_t>(product) >= threshold) {
            return static_cast<std::uint32_t>(product >> 32);
        }
    }
}

} // namespace tov
