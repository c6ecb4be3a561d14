#pragma once

#include <windows.h>

namespace tov::win32 {

// Puts a watch's start after the widget's first paint (a timer comes after the paint), so that
// the first show waits for none of its system DLLs, round trips and registrations.
class AfterFirstPaint {
public:
    AfterFirstPaint(HWND widget, UINT_PTR timerId) : widget_(widget), timerId_(timerId) {}
    AfterFirstPaint(const AfterFirstPaint&) = delete;
    AfterFirstPaint& operator=(const AfterFirstPaint&) = delete;
    ~AfterFirstPaint() { Cancel(); }

    // Whether the start waits: the widget has not shown yet and the timer is set.
    bool Waits() {
        if (IsWindowVisible(widget_)) {
            return false;
        }
        if (!waiting_) {
            waiting_ = SetTimer(widget_, timerId_, 0, nullptr) != 0;
        }
        return waiting_;
    }
    // The widget's WM_TIMER: true, and the timer gone, when it is this one's.
    bool Due(WPARAM timerId) {
        if (timerId != timerId_) {
            return false;
        }
        Cancel();
        return true;
    }
    void Cancel() {
        if (waiting_) {
            KillTimer(widget_, timerId_);
            waiting_ = false;
        }
    }

private:
    HWND widget_;
    UINT_PTR timerId_;
    bool waiting_ = false;
};

} // namespace tov::win32
