#pragma once

#include <windows.h>

namespace tov::win32 {

// The constant alpha for an opacity in percent (clamped to 0..100), rounded to the nearest.
BYTE OpacityAlpha(int percent);

// The blend that UpdateLayeredWindow takes for a window drawn with per-pixel alpha: the
// picture's own alpha times the opacity.
BLENDFUNCTION OpacityBlend(int percent);

// The whole window at that opacity, for a window not drawn with UpdateLayeredWindow: makes it
// layered where it is not and sets its constant alpha. At 100 % the caller takes the layered
// style off again unless something else needs it. False when the system refused.
bool ApplyLayeredOpacity(HWND wnd, int percent);

} // namespace tov::win32
