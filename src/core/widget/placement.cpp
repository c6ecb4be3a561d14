/*
 * Places widgets on a monitor's work area. A dropped widget is only kept whole on the area. An
 * added one goes beside the window it was added from, along a cascade indexed by its number.
 * ChooseCascade picks the side and direction, AddedWidgetPlace counts the cascade places that fit
 * and wraps the index over them, and OnArea keeps the chosen spot on the area.
 */
#include "core/widget/placement.h"

#include <algorithm>

namespace tov {

namespace {

// The nearest start of a span of size within [low, high), or low when it does not fit.
int Within(int at, int size, int low, int high) {
    // With at 900, size 200 and an area of [0, 1000), the result is 800. A span larger than the
    // area gets low: size 1200 gives 0.
    return std::max(low, std::min(at, high - size));
}

ScreenPoint OnArea(ScreenPoint at, int width, int height, const ScreenRect& work) {
    return ScreenPoint{Within(at.x, width, work.left, work.right),
                       Within(at.y, height, work.top, work.bottom)};
}

bool Overlaps(const ScreenRect& a, const ScreenRect& b) {
    // Strict comparisons: rectangles that only share an edge do not overlap.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

struct Cascade {
    ScreenPoint first;
    int dx = 0;
    int dy = 0;
    bool besideWindow = false; // each place must keep off the window
};

Cascade ChooseCascade(int width, int height, const ScreenRect& add, const ScreenRect& work) {
    const int level = Within(add.top, height, work.top, work.bottom);
    const int flush = Within(add.right - width, width, work.left, work.right);
    const bool tallEnough = height <= work.Height();
    const bool wideEnough = width <= work.Width();
    // The sides are tried in order: left of the window, right, below, above. Left and right places
    // start level with the window's top; below and above places are flush with its right edge.
    if (tallEnough && add.left - kBesideGap - width >= work.left) {
        return {{add.left - kBesideGap - width, level}, -kCascadeStep, kCascadeStep, true};
    }
    if (tallEnough && add.right + kBesideGap + width <= work.right) {
        return {{add.right + kBesideGap, level}, kCascadeStep, kCascadeStep, true};
    }
    if (wideEnough && add.bottom + kBesideGap + height <= work.bottom) {
        return {{flush, add.bottom + kBesideGap}, -kCascadeStep, kCascadeStep, true};
    }
    if (wideEnough && add.top - kBesideGap - height >= work.top) {
        return {{flush, add.top - kBesideGap - height}, -kCascadeStep, -kCascadeStep, true};
    }
    // No side has room, so the cascade starts at the window's own corner, kept on the area, and is
    // not kept off the window.
    return {OnArea({add.left, add.top}, width, height, work), kCascadeStep, kCascadeStep, false};
}

} // namespace

ScreenPoint AddedWidgetPlace(int width, int height, const ScreenRect& addWindow,
                             const ScreenRect& work, int index) {
    const Cascade cascade = ChooseCascade(width, height, addWindow, work);
    // The places along the cascade that keep the widget whole on the area (and off the
    // window); the first counts always.
    int places = 1;
    // Counts steps until the first one that leaves the area or, for a beside cascade, overlaps the
    // window.
    for (;; ++places) {
        const ScreenRect next{cascade.first.x + places * cascade.dx,
                              cascade.first.y + places * cascade.dy,
                              cascade.first.x + places * cascade.dx + width,
                              cascade.first.y + places * cascade.dy + height};
        if (next.left < work.left || next.top < work.top || next.right > work.right ||
            next.bottom > work.bottom || (cascade.besideWindow && Overlaps(next, addWindow))) {
            break;
        }
    }
    // With four places, index 6 gives step 2; a negative index gives the first place.
    const int step = std::max(index, 0) % places;
    // OnArea again, because the first place of the fallback cascade may itself lie partly off the
    // area.
    return OnArea({cascade.first.x + step * cascade.dx, cascade.first.y + step * cascade.dy}, width,
                  height, work);
}

ScreenPoint DroppedWidgetPlace(ScreenPoint drop, int width, int height, const ScreenRect& work) {
    return OnArea(drop, width, height, work);
}

} // namespace tov
