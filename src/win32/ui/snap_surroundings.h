#pragma once

#include "core/widget/snap.h"

#include <windows.h>

namespace tov::win32 {

// What the widget window snaps to as it is dragged now: every monitor's work area, the
// rectangles of the other widgets shown on the desktop (of any Tov process) and the dpi of
// the widget's monitor.
SnapSurroundings CollectSnapSurroundings(HWND widget);

} // namespace tov::win32
