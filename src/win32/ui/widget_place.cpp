#include "win32/ui/widget_place.h"

namespace tov::win32 {

namespace {

constexpr UINT kZOrderOnly = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER;

void SetOwner(HWND wnd, HWND owner) {
    // The owner of a top-level window is kept in what the system calls its parent slot.
    SetWindowLongPtrA(wnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
}

// The shell's desktop window, whose owned windows stay shown when the user shows the desktop.
HWND ShellDesktop() {
    HWND progman = FindWindowA("Progman", nullptr);
    // Only the shell's own: a window of this process by that name is none.
    DWORD process = 0;
    if (progman && GetWindowThreadProcessId(progman, &process) &&
        process != GetCurrentProcessId()) {
        return progman;
    }
    return nullptr;
}

} // namespace

WidgetPlacer::WidgetPlacer(HWND widget)
    : widget_(widget), firstOwner_(GetWindow(widget, GW_OWNER)) {}

void WidgetPlacer::Apply(WidgetPlace place) {
    place_ = place;
    // Without a shell desktop (as under Wine) the widget on the desktop has no owner: the
    // system keeps an owned window above its owner, and nothing else would hold it there.
    const HWND owner = place == WidgetPlace::OnDesktop ? ShellDesktop() : firstOwner_;
    // Apart while they move: Wine keeps an owned window and its owner in the band they share.
    SetOwner(widget_, nullptr);
    const HWND order[] = {firstOwner_, widget_};
    for (HWND wnd : order) {
        if (!wnd) {
            continue;
        }
        if (place == WidgetPlace::OnTop) {
            SetWindowPos(wnd, HWND_TOPMOST, 0, 0, 0, 0, kZOrderOnly);
        } else {
            SetWindowPos(wnd, HWND_NOTOPMOST, 0, 0, 0, 0, kZOrderOnly);
            // Among windows it shows where a window just opened would.
            SetWindowPos(wnd, place == WidgetPlace::OnDesktop ? HWND_BOTTOM : HWND_TOP, 0, 0, 0, 0,
                         kZOrderOnly);
        }
    }
    SetOwner(widget_, owner);
}

bool WidgetPlacer::Message(UINT msg, WPARAM, LPARAM lParam, LRESULT& result) {
    if (place_ != WidgetPlace::OnDesktop) {
        return false;
    }
    switch (msg) {
    case WM_WINDOWPOSCHANGING: {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        if (!(pos->flags & SWP_NOZORDER)) {
            pos->hwndInsertAfter = HWND_BOTTOM;
        }
        // Not answered: the form's own handling still sees the move.
        return false;
    }
    case WM_MOUSEACTIVATE:
        result = MA_NOACTIVATE;
        return true;
    default:
        return false;
    }
}

} // namespace tov::win32
