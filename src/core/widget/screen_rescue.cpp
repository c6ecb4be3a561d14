#include "core/widget/screen_rescue.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tov {

namespace {

// Screen coordinates are any int values: differences of two of them, and their squares, are
// taken in 64 bits, where they cannot overflow.

std::int64_t Overlap(std::int64_t start, std::int64_t end, std::int64_t areaStart,
                     std::int64_t areaEnd) {
    return std::max<std::int64_t>(0, std::min(end, areaEnd) - std::max(start, areaStart));
}

bool Reachable(const ScreenRect& window, const ScreenRect& area) {
    const std::int64_t needX =
        std::clamp<std::int64_t>(std::int64_t{window.right} - window.left, 0, kMinVisibleSide);
    const std::int64_t needY =
        std::clamp<std::int64_t>(std::int64_t{window.bottom} - window.top, 0, kMinVisibleSide);
    return Overlap(window.left, window.right, area.left, area.right) >=
               std::max<std::int64_t>(needX, 1) &&
           Overlap(window.top, window.bottom, area.top, area.bottom) >=
               std::max<std::int64_t>(needY, 1);
}

// The gap between two ranges along one axis; 0 when they overlap.
std::uint64_t Gap(std::int64_t start, std::int64_t end, std::int64_t areaStart,
                  std::int64_t areaEnd) {
    if (end <= areaStart) {
        return static_cast<std::uint64_t>(areaStart - end);
    }
    if (start >= areaEnd) {
        return static_cast<std::uint64_t>(start - areaEnd);
    }
    return 0;
}

// A gap is below 2^32, so its square fits; the sum of two saturates.
std::uint64_t SquaredDistance(const ScreenRect& window, const ScreenRect& area) {
    const std::uint64_t dx = Gap(window.left, window.right, area.left, area.right);
    const std::uint64_t dy = Gap(window.top, window.bottom, area.top, area.bottom);
    const std::uint64_t x = dx * dx;
    const std::uint64_t y = dy * dy;
    return x > std::numeric_limits<std::uint64_t>::max() - y
               ? std::numeric_limits<std::uint64_t>::max()
               : x + y;
}

// The start of a range [start, end) moved as little as possible into [areaStart, areaEnd);
// one that does not fit starts at the area's start. The result lies in the area.
int Into(std::int64_t start, std::int64_t end, std::int64_t areaStart, std::int64_t areaEnd) {
    const std::int64_t size = end - start;
    if (size >= areaEnd - areaStart) {
        return static_cast<int>(areaStart);
    }
    return static_cast<int>(std::clamp(start, areaStart, areaEnd - size));
}

} // namespace

std::optional<ScreenPoint> RescuedPosition(const ScreenRect& window,
                                           const std::vector<ScreenRect>& workAreas) {
    const ScreenRect* nearest = nullptr;
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    for (const ScreenRect& area : workAreas) {
        if (area.right <= area.left || area.bottom <= area.top) {
            continue;
        }
        if (Reachable(window, area)) {
            return std::nullopt;
        }
        const std::uint64_t distance = SquaredDistance(window, area);
        if (!nearest || distance < best) {
            best = distance;
            nearest = &area;
        }
    }
    if (!nearest) {
        return std::nullopt;
    }
    return ScreenPoint{Into(window.left, window.right, nearest->left, nearest->right),
                       Into(window.top, window.bottom, nearest->top, nearest->bottom)};
}

} // namespace tov
