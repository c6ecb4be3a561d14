#include "core/widget/screen_rescue.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tov {

namespace {

int Overlap(int start, int end, int areaStart, int areaEnd) {
    return std::max(0, std::min(end, areaEnd) - std::max(start, areaStart));
}

bool Reachable(const ScreenRect& window, const ScreenRect& area) {
    const int needX = std::clamp(window.Width(), 0, kMinVisibleSide);
    const int needY = std::clamp(window.Height(), 0, kMinVisibleSide);
    return Overlap(window.left, window.right, area.left, area.right) >= std::max(needX, 1) &&
           Overlap(window.top, window.bottom, area.top, area.bottom) >= std::max(needY, 1);
}

// The gap between two ranges along one axis; 0 when they overlap.
std::int64_t Gap(int start, int end, int areaStart, int areaEnd) {
    if (end <= areaStart) {
        return static_cast<std::int64_t>(areaStart) - end;
    }
    if (start >= areaEnd) {
        return static_cast<std::int64_t>(start) - areaEnd;
    }
    return 0;
}

std::int64_t SquaredDistance(const ScreenRect& window, const ScreenRect& area) {
    const std::int64_t dx = Gap(window.left, window.right, area.left, area.right);
    const std::int64_t dy = Gap(window.top, window.bottom, area.top, area.bottom);
    return dx * dx + dy * dy;
}

// The start of a range of `size` moved as little as possible into [areaStart, areaEnd);
// one that does not fit starts at the area's start.
int Into(int start, int size, int areaStart, int areaEnd) {
    if (size >= areaEnd - areaStart) {
        return areaStart;
    }
    return std::clamp(start, areaStart, areaEnd - size);
}

} // namespace

std::optional<ScreenPoint> RescuedPosition(const ScreenRect& window,
                                           const std::vector<ScreenRect>& workAreas) {
    const ScreenRect* nearest = nullptr;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const ScreenRect& area : workAreas) {
        if (area.Width() <= 0 || area.Height() <= 0) {
            continue;
        }
        if (Reachable(window, area)) {
            return std::nullopt;
        }
        const std::int64_t distance = SquaredDistance(window, area);
        if (distance < best) {
            best = distance;
            nearest = &area;
        }
    }
    if (!nearest) {
        return std::nullopt;
    }
    return ScreenPoint{Into(window.left, window.Width(), nearest->left, nearest->right),
                       Into(window.top, window.Height(), nearest->top, nearest->bottom)};
}

} // namespace tov
