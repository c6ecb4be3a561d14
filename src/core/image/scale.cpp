#include "core/image/scale.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace tov {

namespace {

// The rows between the passes hold each sample in 8.8 fixed point.
constexpr std::uint32_t kOne = 256;

// A shrinking axis: target pixel j covers source [j*S/D, (j+1)*S/D). In units of 1/d of a
// source pixel (S/D reduced to s/d) it spans s units, a source pixel d; the weights are the
// overlaps, integers adding up to s.
struct BoxTap {
    int first = 0;
    int last = 0;
    std::uint32_t firstWeight = 0;
    std::uint32_t lastWeight = 0;
};

struct BoxAxis {
    std::uint32_t full = 0;       // a source pixel covered whole
    std::uint32_t span = 0;       // s: the weights' sum
    std::uint64_t reciprocal = 0; // 2^24 / s, rounded
    std::vector<BoxTap> taps;
};

BoxAxis MakeBoxAxis(int source, int target) {
    const std::int64_t g = std::gcd(source, target);
    const std::int64_t s = source / g;
    const std::int64_t d = target / g;
    BoxAxis axis;
    axis.full = static_cast<std::uint32_t>(d);
    axis.span = static_cast<std::uint32_t>(s);
    axis.reciprocal = ((std::uint64_t{1} << 24) + static_cast<std::uint64_t>(s / 2)) /
                      static_cast<std::uint64_t>(s);
    axis.taps.resize(static_cast<std::size_t>(target));
    for (std::int64_t j = 0; j < target; ++j) {
        const std::int64_t begin = j * s;
        const std::int64_t end = begin + s;
        BoxTap& tap = axis.taps[static_cast<std::size_t>(j)];
        tap.first = static_cast<int>(begin / d);
        tap.last = static_cast<int>((end - 1) / d);
        if (tap.first == tap.last) {
            tap.firstWeight = static_cast<std::uint32_t>(s);
        } else {
            tap.firstWeight = static_cast<std::uint32_t>((tap.first + 1) * d - begin);
            tap.lastWeight = static_cast<std::uint32_t>(end - tap.last * d);
        }
    }
    return axis;
}

// A growing axis: target pixel j's centre at ((j + 0.5) * S / D - 0.5) in source pixels,
// clamped to the first and last centres; fraction in 1/256 towards second.
struct LinearTap {
    int first = 0;
    int second = 0;
    std::uint32_t fraction = 0;
};

std::vector<LinearTap> MakeLinearAxis(int source, int target) {
    std::vector<LinearTap> taps(static_cast<std::size_t>(target));
    const std::int64_t twiceTarget = 2 * static_cast<std::int64_t>(target);
    for (std::int64_t j = 0; j < target; ++j) {
        // The centre in units of 1 / (2 * D) source pixels.
        const std::int64_t centre = (2 * j + 1) * source - target;
        LinearTap& tap = taps[static_cast<std::size_t>(j)];
        if (centre > 0) {
            tap.first = static_cast<int>(centre / twiceTarget);
            tap.fraction = static_cast<std::uint32_t>(
                ((centre % twiceTarget) * kOne + twiceTarget / 2) / twiceTarget);
            if (tap.fraction == kOne) {
                ++tap.first;
                tap.fraction = 0;
            }
        }
        if (tap.first >= source - 1) {
            tap.first = source - 1;
            tap.fraction = 0;
        }
        tap.second = std::min(tap.first + 1, source - 1);
    }
    return taps;
}

// The horizontal box as a kernel of one length for every target pixel: the overlaps from
// first on, zeros where a pixel covers fewer, so that the inner loop has no branch.
struct BoxKernel {
    int length = 0;
    std::vector<int> first;
    std::vector<std::uint32_t> weights; // length a target pixel
    std::uint64_t reciprocal = 0;
};

BoxKernel MakeBoxKernel(int source, int target) {
    const BoxAxis axis = MakeBoxAxis(source, target);
    BoxKernel kernel;
    kernel.reciprocal = axis.reciprocal;
    for (const BoxTap& tap : axis.taps) {
        kernel.length = std::max(kernel.length, tap.last - tap.first + 1);
    }
    const auto length = static_cast<std::size_t>(kernel.length);
    kernel.first.resize(static_cast<std::size_t>(target));
    kernel.weights.assign(static_cast<std::size_t>(target) * length, 0);
    for (std::size_t j = 0; j < axis.taps.size(); ++j) {
        const BoxTap& tap = axis.taps[j];
        // Near the right edge the kernel starts earlier and its first weights stay zero.
        const int first = std::min(tap.first, source - kernel.length);
        kernel.first[j] = first;
        std::uint32_t* w = &kernel.weights[j * length];
        w[tap.first - first] = tap.firstWeight;
        if (tap.last != tap.first) {
            for (int x = tap.first + 1; x < tap.last; ++x) {
                w[x - first] = axis.full;
            }
            w[tap.last - first] = tap.lastWeight;
        }
    }
    return kernel;
}

// One target pixel of the horizontal box. The sums are named one by one: as an array the
// compiler keeps them in memory, and every tap waits for the store before it.
template <int C>
void BoxPixel(const std::uint8_t* p, const std::uint32_t* w, std::size_t length,
              std::uint64_t reciprocal, std::uint16_t* out) {
    std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (std::size_t k = 0; k < length; ++k, p += C) {
        const std::uint32_t weight = w[k];
        s0 += p[0] * weight;
        if constexpr (C > 1) {
            s1 += p[1] * weight;
        }
        if constexpr (C > 2) {
            s2 += p[2] * weight;
        }
        if constexpr (C > 3) {
            s3 += p[3] * weight;
        }
    }
    const std::uint32_t sums[4] = {s0, s1, s2, s3};
    // sum <= 255 * s, so sum * (2^24 / s) stays below 2^32.
    for (int c = 0; c < C; ++c) {
        out[c] = static_cast<std::uint16_t>(
            (static_cast<std::uint64_t>(sums[c]) * reciprocal + (1u << 15)) >> 16);
    }
}

// One source row scaled to the target's width, in 8.8. Length 0 is the kernel's at run time;
// a short kernel's length is a constant, so that the compiler unrolls its taps.
template <int C, int Length>
void BoxRowOf(const std::uint8_t* source, const BoxKernel& kernel, std::uint16_t* out) {
    const std::size_t length = Length > 0 ? Length : static_cast<std::size_t>(kernel.length);
    const std::uint32_t* w = kernel.weights.data();
    for (const int first : kernel.first) {
        BoxPixel<C>(source + static_cast<std::ptrdiff_t>(first) * C, w, length, kernel.reciprocal,
                    out);
        w += length;
        out += C;
    }
}

template <int C>
void BoxRow(const std::uint8_t* source, const BoxKernel& kernel, std::uint16_t* out) {
    switch (kernel.length) {
    case 1:
        return BoxRowOf<C, 1>(source, kernel, out);
    case 2:
        return BoxRowOf<C, 2>(source, kernel, out);
    case 3:
        return BoxRowOf<C, 3>(source, kernel, out);
    case 4:
        return BoxRowOf<C, 4>(source, kernel, out);
    case 5:
        return BoxRowOf<C, 5>(source, kernel, out);
    default:
        return BoxRowOf<C, 0>(source, kernel, out);
    }
}

template <int C>
void LinearRow(const std::uint8_t* source, const std::vector<LinearTap>& taps, std::uint16_t* out) {
    for (const LinearTap& tap : taps) {
        const std::uint8_t* a = source + static_cast<std::ptrdiff_t>(tap.first) * C;
        const std::uint8_t* b = source + static_cast<std::ptrdiff_t>(tap.second) * C;
        const std::uint32_t wb = tap.fraction;
        const std::uint32_t wa = kOne - wb;
        for (int c = 0; c < C; ++c) {
            *out++ = static_cast<std::uint16_t>(a[c] * wa + b[c] * wb);
        }
    }
}

template <int C> class Scaler {
public:
    Scaler(const SourcePixels& from, const TargetPixels& to) : from_(from), to_(to) {
        samples_ = static_cast<std::size_t>(to.Width) * C;
        horizontalBox_ = to.Width <= from.Width;
        if (horizontalBox_) {
            boxX_ = MakeBoxKernel(from.Width, to.Width);
        } else {
            linearX_ = MakeLinearAxis(from.Width, to.Width);
        }
    }

    void Run() {
        if (to_.Height <= from_.Height) {
            Shrink();
        } else {
            Grow();
        }
    }

private:
    void Horizontal(int y, std::uint16_t* out) const {
        if (horizontalBox_) {
            BoxRow<C>(from_.Row(y), boxX_, out);
        } else {
            LinearRow<C>(from_.Row(y), linearX_, out);
        }
    }

    void Shrink() {
        const BoxAxis axis = MakeBoxAxis(from_.Height, to_.Height);
        std::vector<std::uint16_t> row(samples_);
        std::vector<std::uint32_t> sum(samples_);
        int rowY = -1;
        const auto add = [&](int y, std::uint32_t weight, bool start) {
            if (y != rowY) {
                Horizontal(y, row.data());
                rowY = y;
            }
            // row <= 65280 + 65 and the weights add up to s <= 32768: below 2^31.
            if (start) {
                for (std::size_t i = 0; i < samples_; ++i) {
                    sum[i] = row[i] * weight;
                }
            } else {
                for (std::size_t i = 0; i < samples_; ++i) {
                    sum[i] += row[i] * weight;
                }
            }
        };
        for (int j = 0; j < to_.Height; ++j) {
            const BoxTap& tap = axis.taps[static_cast<std::size_t>(j)];
            add(tap.first, tap.firstWeight, true);
            if (tap.last != tap.first) {
                for (int y = tap.first + 1; y < tap.last; ++y) {
                    add(y, axis.full, false);
                }
                add(tap.last, tap.lastWeight, false);
            }
            std::uint8_t* out = to_.Row(j);
            for (std::size_t i = 0; i < samples_; ++i) {
                const std::uint64_t v = (sum[i] * axis.reciprocal + (std::uint64_t{1} << 31)) >> 32;
                out[i] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
            }
        }
    }

    void Grow() {
        const std::vector<LinearTap> taps = MakeLinearAxis(from_.Height, to_.Height);
        std::vector<std::uint16_t> rows[2] = {std::vector<std::uint16_t>(samples_),
                                              std::vector<std::uint16_t>(samples_)};
        int rowY[2] = {-1, -1};
        // The slot holding source row y, filled now unless it holds it already; the other
        // slot's row (keep) stays.
        const auto fetch = [&](int y, int keep) -> const std::uint16_t* {
            for (int slot = 0; slot < 2; ++slot) {
                if (rowY[slot] == y) {
                    return rows[slot].data();
                }
            }
            const int slot = rowY[0] == keep ? 1 : 0;
            Horizontal(y, rows[slot].data());
            rowY[slot] = y;
            return rows[slot].data();
        };
        for (int j = 0; j < to_.Height; ++j) {
            const LinearTap& tap = taps[static_cast<std::size_t>(j)];
            std::uint8_t* out = to_.Row(j);
            const std::uint16_t* a = fetch(tap.first, tap.second);
            if (tap.fraction == 0) {
                for (std::size_t i = 0; i < samples_; ++i) {
                    out[i] = static_cast<std::uint8_t>((a[i] + kOne / 2) >> 8);
                }
                continue;
            }
            const std::uint16_t* b = fetch(tap.second, tap.first);
            const std::uint32_t wb = tap.fraction;
            const std::uint32_t wa = kOne - wb;
            for (std::size_t i = 0; i < samples_; ++i) {
                out[i] = static_cast<std::uint8_t>((a[i] * wa + b[i] * wb + (1u << 15)) >> 16);
            }
        }
    }

    SourcePixels from_;
    TargetPixels to_;
    std::size_t samples_ = 0;
    bool horizontalBox_ = true;
    BoxKernel boxX_;
    std::vector<LinearTap> linearX_;
};

} // namespace

void ScalePixels(const SourcePixels& from, const TargetPixels& to, int channels) {
    if (from.Width < 1 || from.Height < 1 || to.Width < 1 || to.Height < 1) {
        throw std::invalid_argument("ScalePixels: empty picture");
    }
    switch (channels) {
    case 1:
        Scaler<1>(from, to).Run();
        break;
    case 2:
        Scaler<2>(from, to).Run();
        break;
    case 3:
        Scaler<3>(from, to).Run();
        break;
    case 4:
        Scaler<4>(from, to).Run();
        break;
    default:
        throw std::invalid_argument("ScalePixels: 1 to 4 channels");
    }
}

} // namespace tov
