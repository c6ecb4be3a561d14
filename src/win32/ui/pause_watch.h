#pragma once

#include "core/unique.h"
#include "core/widget/pause.h"
#include "win32/ui/after_first_paint.h"
#include "win32/ui/widget_messages.h"

#include <windows.h>

#include <functional>

namespace tov::win32 {

// The "pause" switch: the widget's timed refreshes rest while nobody can see the screen, and it
// catches up on return and after a resume. Driven only by the system's notifications: its
// registrations exist while the switch is on, and it has no timer but its start's and the
// catch-up's in the first minute after a resume.
class PauseWatch {
public:
    // refresh: one refresh of the widget, which tells Refreshed how it went.
    PauseWatch(HWND widget, std::function<void()> refresh);
    PauseWatch(const PauseWatch&) = delete;
    PauseWatch& operator=(const PauseWatch&) = delete;
    ~PauseWatch();

    // Unregisters everything, as the window ends.
    void Stop();
    void SetOn(bool on);
    // The refresh timer's tick: whether it fetches.
    bool TimedRefreshDue();
    // After every refresh: whether any server answered.
    void Refreshed(bool answered);
    // The widget's messages of these notifications; true when handled, with its result.
    bool Message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    void Take(const tov::PauseStep& step);
    void Register();
    void Unregister();
    void PowerMessage(WPARAM wParam, LPARAM lParam);
    void SessionMessage(WPARAM wParam);

    HWND widget_;
    std::function<void()> refresh_;
    bool on_ = false;
    bool registered_ = false;
    AfterFirstPaint start_;
    tov::Pause pause_;
    using PowerNotification = tov::Unique<HPOWERNOTIFY, ::UnregisterPowerSettingNotification>;
    bool sessionRegistered_ = false;
    PowerNotification displayState_;
    PowerNotification sessionDisplay_;
    HANDLE addressChange_ = nullptr;
    bool catchUpTimer_ = false;
};

} // namespace tov::win32
