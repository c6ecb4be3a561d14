#pragma once

#include <optional>
#include <vector>

namespace tov {

// A rectangle in screen pixels: right and bottom are one past the last pixel.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// How much of a widget must lie on a work area for the user to see and grab it; a smaller
// window must lie there whole.
inline constexpr int kMinVisibleSide = 32;

// Where a window at `window` must move so that the user can reach it again: nothing when it
// overlaps one of the work areas by at least kMinVisibleSide in each direction (or all of a
// smaller window), else the top-left corner that puts it into the nearest work area, as far
// inside as it fits (a window larger than the area keeps its top-left corner in it). No work
// areas, nothing to move to.
std::optional<ScreenPoint> RescuedPosition(const ScreenRect& window,
                                           const std::vector<ScreenRect>& workAreas);

} // namespace tov
