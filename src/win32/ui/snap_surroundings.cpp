/*
 * Gathers what a dragged widget snaps to. EnumDisplayMonitors adds each monitor's work area, then
 * EnumWindows adds the window rectangle of every other visible, non-minimized window of the widget
 * class, and the widget's DPI is read last. Each callback finds its target through the LPARAM and
 * always returns TRUE, so the enumeration runs to the end.
 */
#include "win32/ui/snap_surroundings.h"

#include "win32/ui/form.h"

#include <cstring>

namespace tov::win32 {

namespace {

// The widget window's class, which every Tov widget has.
constexpr char kWidgetClass[] = "TForm1";

struct Collecting {
    HWND widget;
    SnapSurroundings* surroundings;
};

ScreenRect FromRect(const RECT& r) {
    return ScreenRect{r.left, r.top, r.right, r.bottom};
}

BOOL CALLBACK AddWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    // A monitor whose information cannot be read is skipped.
    if (GetMonitorInfoA(monitor, &info)) {
        reinterpret_cast<SnapSurroundings*>(param)->workAreas.push_back(FromRect(info.rcWork));
    }
    return TRUE;
}

BOOL CALLBACK AddWidget(HWND wnd, LPARAM param) {
    const auto& collecting = *reinterpret_cast<const Collecting*>(param);
    // One character longer than the class name, so a longer name, even truncated, keeps an extra
    // character and cannot match.
    char name[sizeof(kWidgetClass) + 1] = {};
    RECT r = {};
    // The widget itself is left out.
    if (wnd != collecting.widget && IsWindowVisible(wnd) && !IsIconic(wnd) &&
        GetClassNameA(wnd, name, sizeof(name)) && std::strcmp(name, kWidgetClass) == 0 &&
        GetWindowRect(wnd, &r)) {
        collecting.surroundings->widgets.push_back(FromRect(r));
    }
    return TRUE;
}

} // namespace

SnapSurroundings CollectSnapSurroundings(HWND widget) {
    SnapSurroundings surroundings;
    EnumDisplayMonitors(nullptr, nullptr, &AddWorkArea, reinterpret_cast<LPARAM>(&surroundings));
    Collecting collecting{widget, &surroundings};
    EnumWindows(&AddWidget, reinterpret_cast<LPARAM>(&collecting));
    surroundings.dpi = WindowDpi(widget);
    return surroundings;
}

} // namespace tov::win32
