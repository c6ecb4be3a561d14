#include "core/widget/snap.h"

#include <cstdint>
#include <cstdlib>

namespace tov {

namespace {

// One axis: the window's span [low, high) and the other axis' span it must meet.
struct Axis {
    std::int64_t low;
    std::int64_t high;
};

// The nearest move within reach that puts one of the window's edges on one of the rectangle
// edges along this axis.
class NearestEdge {
public:
    // Only moves nearer than one past the reach win.
    explicit NearestEdge(std::int64_t reach) : distance_(reach + 1) {}

    void Offer(Axis window, std::int64_t edge) {
        for (const std::int64_t own : {window.low, window.high}) {
            const std::int64_t move = edge - own;
            if (std::llabs(move) < distance_) {
                distance_ = std::llabs(move);
                move_ = move;
            }
        }
    }

    std::int64_t Move() const { return move_; }

private:
    std::int64_t distance_;
    std::int64_t move_ = 0;
};

// Overlapping, touching, or as near as the snap on the other axis may bring them.
bool Meet(Axis a, Axis b, std::int64_t reach) {
    return a.low <= b.high + reach && b.low <= a.high + reach;
}

} // namespace

int SnapDistance(int dpi) {
    if (dpi < 1) {
        dpi = 96;
    }
    return static_cast<int>((static_cast<std::int64_t>(kSnapDistanceAt96Dpi) * dpi + 48) / 96);
}

ScreenPoint SnappedPosition(ScreenPoint proposed, int width, int height,
                            const SnapSurroundings& surroundings, bool shiftHeld) {
    if (shiftHeld) {
        return proposed;
    }
    const Axis across{proposed.x, static_cast<std::int64_t>(proposed.x) + width};
    const Axis down{proposed.y, static_cast<std::int64_t>(proposed.y) + height};
    const std::int64_t reach = SnapDistance(surroundings.dpi);
    NearestEdge x(reach);
    NearestEdge y(reach);
    for (const std::vector<ScreenRect>* rects : {&surroundings.workAreas, &surroundings.widgets}) {
        for (const ScreenRect& r : *rects) {
            if (r.Width() <= 0 || r.Height() <= 0) {
                continue;
            }
            if (Meet(down, Axis{r.top, r.bottom}, reach)) {
                x.Offer(across, r.left);
                x.Offer(across, r.right);
            }
            if (Meet(across, Axis{r.left, r.right}, reach)) {
                y.Offer(down, r.top);
                y.Offer(down, r.bottom);
            }
        }
    }
    return ScreenPoint{static_cast<int>(proposed.x + x.Move()),
                       static_cast<int>(proposed.y + y.Move())};
}

} // namespace tov
