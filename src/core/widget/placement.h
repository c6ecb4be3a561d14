#pragma once

#include "core/widget/screen_rescue.h"

namespace tov {

// How far each further widget from the Add window lies from the one before, and the room
// left between a widget and the Add window.
inline constexpr int kCascadeStep = 24;
inline constexpr int kBesideGap = 8;

// The top-left corner of the index-th (from 0) widget of width x height that the Add window
// at addWindow starts, on the work area of the Add window's monitor: beside the window where
// there is room (left of it, else right, below, above), level with its top or right edge, each
// further one a step further away along the cascade; once the cascade would leave the area (or
// reach the window) it begins again. Without room on any side the widget lies where it fits
// best, over the window. Always wholly on the work area; a widget larger than it keeps its
// top-left corner there.
ScreenPoint AddedWidgetPlace(int width, int height, const ScreenRect& addWindow,
                             const ScreenRect& work, int index);

// A widget dropped at drop: there, moved as little as it must to lie wholly on the work area
// (a widget larger than it at its top-left corner).
ScreenPoint DroppedWidgetPlace(ScreenPoint drop, int width, int height, const ScreenRect& work);

} // namespace tov
