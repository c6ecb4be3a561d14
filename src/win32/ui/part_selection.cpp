/*
 * Lets the user drag out a rectangle over the window. Start takes the focus and the mouse capture,
 * and Message then takes the mouse and keyboard input, inverting a focus-rectangle outline on each
 * move and reporting the press and release points through the callback on a left-button release.
 * End is the single way out: it inverts any outline still showing, so the window's pixels are
 * restored, and then gives up the capture. Cancel and the destructor go through End only while a
 * selection is active.
 */
#include "win32/ui/part_selection.h"

#include "win32/os/handles.h"

#include <windowsx.h>

#include <algorithm>
#include <utility>

namespace tov::win32 {

namespace {

ScreenPoint PointOf(LPARAM lParam) {
    return ScreenPoint{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

void ShowCross() {
    SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_CROSS)));
}

} // namespace

PartSelection::PartSelection(HWND wnd, Marked marked) : wnd_(wnd), marked_(std::move(marked)) {}

PartSelection::~PartSelection() {
    Cancel();
}

void PartSelection::Start() {
    active_ = true;
    dragging_ = false;
    // Esc comes to the window with the focus.
    SetFocus(wnd_);
    SetCapture(wnd_);
    ShowCross();
}

void PartSelection::Cancel() {
    if (active_) {
        End();
    }
}

void PartSelection::End() {
    if (dragging_) {
        Outline();
    }
    dragging_ = false;
    active_ = false;
    // The capture is released only while this window holds it, so that when the capture has
    // already gone to another window, that window keeps it.
    if (GetCapture() == wnd_) {
        ReleaseCapture(); // sends WM_CAPTURECHANGED, which finds this no longer active
    }
}

void PartSelection::Outline() {
    // The +1 makes the rectangle include both end pixels: a press at (10,5) and a point now at
    // (3,8) give left 3, top 5, right 11, bottom 9.
    RECT r = {std::min(press_.x, now_.x), std::min(press_.y, now_.y),
              std::max(press_.x, now_.x) + 1, std::max(press_.y, now_.y) + 1};
    const WindowDc dc(wnd_);
    // Two pixels wide, so that it reads at any zoom; inverting again takes it off.
    for (int inset = 0; inset < 2 && r.right - r.left > 2 * inset && r.bottom - r.top > 2 * inset;
         ++inset) {
        // Each pass insets by one more pixel, and the loop condition stops before an inset that
        // would collapse the rectangle, so a drag one or two pixels wide or tall draws a single
        // ring.
        RECT edge = {r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
        DrawFocusRect(dc.Get(), &edge);
    }
}

bool PartSelection::Message(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!active_) {
        return false;
    }
    switch (msg) {
    case WM_SETCURSOR:
        ShowCross();
        return true;
    case WM_LBUTTONDOWN:
        press_ = now_ = PointOf(lParam);
        dragging_ = true;
        Outline();
        return true;
    case WM_MOUSEMOVE:
        if (dragging_) {
            // The old outline is inverted again to erase it before the point moves and the new one
            // is drawn, so exactly one outline is on screen at a time.
            Outline();
            now_ = PointOf(lParam);
            Outline();
        }
        return true;
    case WM_LBUTTONUP:
        if (dragging_) {
            now_ = PointOf(lParam);
            // The points are copied before End, so the report is made with the outline erased, the
            // capture released and the selection already inactive.
            const ScreenPoint press = press_;
            const ScreenPoint release = now_;
            End();
            marked_(press, release);
        }
        return true;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            End();
        }
        return true;
    case WM_RBUTTONUP:
        // Ended on the release, which is then taken: no menu follows the cancelling click.
        End();
        return true;
    case WM_RBUTTONDOWN:
    case WM_CONTEXTMENU:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_CHAR:
    case WM_KEYUP:
        // These are swallowed so that the window does not act on them while a selection is under
        // way.
        return true;
    case WM_CAPTURECHANGED:
        // Losing the capture to another window cancels the selection, while the capture coming to
        // this window does not. Returning false lets the window procedure still see the message.
        if (reinterpret_cast<HWND>(lParam) != wnd_) {
            End();
        }
        return false;
    default:
        return false;
    }
}

} // namespace tov::win32
