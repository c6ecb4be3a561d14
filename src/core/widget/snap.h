#pragma once

#include "core/widget/screen_rescue.h"

#include <vector>

namespace tov {

// How near an edge must come to snap, in pixels at 96 dpi.
inline constexpr int kSnapDistanceAt96Dpi = 10;

// The snapping distance on a monitor of that dpi (96 for anything below 1).
int SnapDistance(int dpi);

// What a dragged widget snaps to: the work areas of the monitors and the other widgets'
// rectangles (not its own), and the dpi of the monitor the widget is on.
struct SnapSurroundings {
    std::vector<ScreenRect> workAreas;
    std::vector<ScreenRect> widgets;
    int dpi = 96;
};

// Where a dragged widget goes, given where the drag rule would put it (its top-left corner)
// and its size. Each axis on its own: of the edges within SnapDistance of the window's two
// edges on that axis, the nearest wins and moves the window onto it; none, and the window stays
// where proposed. An edge counts only where its rectangle overlaps or touches the window's span
// on the other axis, or comes within SnapDistance of it (so that a widget set under another
// lines up with it as it snaps into touching); a widget far below is no edge to line up with.
// A window's edge snaps to either edge of a rectangle: lined up inside a work area or beside
// another widget, and flush with a widget's side too. Shift held: no snapping.
ScreenPoint SnappedPosition(ScreenPoint proposed, int width, int height,
                            const SnapSurroundings& surroundings, bool shiftHeld);

} // namespace tov
