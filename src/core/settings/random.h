#pragma once

#include <cstdint>

namespace tov {

// The pseudo-random generator the cipher draws its IVs from. Whoever makes a settings store
// makes one and seeds it once: start-up passes the time of day, and `extra` is system
// randomness mixed in so that widgets started in the same millisecond draw different IVs
// (0 when none is available). The same seed repeats the sequence, which tests rely on.
// Not guarded: one thread uses it.
class RandomSource {
public:
    explicit RandomSource(std::uint32_t msSinceMidnight, std::uint64_t extra = 0);

    // A uniform integer in [0, bound); 0 when bound is 0.
    std::uint32_t Below(std::uint32_t bound);

private:
    std::uint64_t Next();

    std::uint64_t state_;
};

// Milliseconds since midnight for a clock time, the seed start-up passes.
constexpr std::uint32_t MsSinceMidnight(unsigned hour, unsigned minute, unsigned second,
                                        unsigned ms) {
    return ((hour * 60u + minute) * 60u + second) * 1000u + ms;
}

} // namespace tov
