#pragma once

#include "core/widget/screen_rescue.h"

#include <windows.h>

#include <functional>

namespace tov::win32 {

// The user marking a part of the window with the mouse: a cross pointer, the mouse captured,
// an inverted outline following a left-button drag. Releasing reports the press and the
// release in the window's client pixels; Esc, a right click or the capture lost to another
// window ends it with no report. The outline is drawn by inversion and taken off the same
// way, so the window must not repaint under it while a drag is under way.
class PartSelection {
public:
    using Marked = std::function<void(ScreenPoint press, ScreenPoint release)>;

    PartSelection(HWND wnd, Marked marked);
    PartSelection(const PartSelection&) = delete;
    PartSelection& operator=(const PartSelection&) = delete;
    ~PartSelection();

    void Start();
    void Cancel();
    bool Active() const { return active_; }

    // While active, the window procedure passes its mouse and keyboard messages (and
    // WM_SETCURSOR, WM_CAPTURECHANGED) here first; true when taken, with nothing left to do.
    bool Message(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    void Outline(); // inverts the outline between press_ and now_
    void End();

    HWND wnd_;
    Marked marked_;
    bool active_ = false;
    bool dragging_ = false;
    ScreenPoint press_;
    ScreenPoint now_;
};

} // namespace tov::win32
