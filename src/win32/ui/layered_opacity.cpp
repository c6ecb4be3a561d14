/*
 * Turns an opacity in percent into an 8-bit alpha, either as a blend for a window drawn with
 * per-pixel alpha or as the constant alpha of a layered window.
 */
#include "win32/ui/layered_opacity.h"

#include <algorithm>

namespace tov::win32 {

BYTE OpacityAlpha(int percent) {
    const int clamped = std::clamp(percent, 0, 100);
    // Adding 50 before dividing rounds to the nearest value: 50 % gives (12750 + 50) / 100 = 128,
    // and 0 and 100 give 0 and 255.
    return static_cast<BYTE>((clamped * 255 + 50) / 100);
}

BLENDFUNCTION OpacityBlend(int percent) {
    return BLENDFUNCTION{AC_SRC_OVER, 0, OpacityAlpha(percent), AC_SRC_ALPHA};
}

bool ApplyLayeredOpacity(HWND wnd, int percent) {
    const LONG_PTR exStyle = GetWindowLongPtrA(wnd, GWL_EXSTYLE);
    if (!(exStyle & WS_EX_LAYERED)) {
        SetWindowLongPtrA(wnd, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    }
    return SetLayeredWindowAttributes(wnd, 0, OpacityAlpha(percent), LWA_ALPHA) != FALSE;
}

} // namespace tov::win32
