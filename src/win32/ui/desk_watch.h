#pragma once

#include "core/unique.h"
#include "core/widget/refresh_pause.h"

#include <windows.h>

#include <functional>

namespace tov::win32 {

// The widget's manners on the desktop, each behind its switch: it steps out of the topmost band
// while a full-screen program of another process is in front on its monitor, and it rests its
// timed refreshes while nobody can see the screen. Driven only by the system's notifications:
// its hooks and registrations exist while a switch is on (made once the widget has first shown),
// and it adds no timer of its own but that start's and the catch-up's in the first minute after
// a resume.
class DeskWatch {
public:
    // refresh: one refresh of the widget, which tells Refreshed how it went.
    DeskWatch(HWND widget, std::function<void()> refresh);
    DeskWatch(const DeskWatch&) = delete;
    DeskWatch& operator=(const DeskWatch&) = delete;
    ~DeskWatch();

    // Unhooks and unregisters everything, as the window ends; the window is left as it is.
    void Stop();

    void SetStepAside(bool on);
    void SetRestWhileAway(bool on);

    // The refresh timer's tick: whether it fetches.
    bool TimedRefreshDue();
    // After every refresh: whether any server answered.
    void Refreshed(bool answered);
    // The widget's messages of these notifications; true when handled, with its result.
    bool Message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    static void CALLBACK OnWinEvent(HWINEVENTHOOK hook, DWORD event, HWND wnd, LONG object,
                                    LONG child, DWORD thread, DWORD time) noexcept;
    static void WINAPI OnAddressChange(void* context, void* row, int type) noexcept;

    bool StartWhenShown();
    void Hook();
    void Unhook();
    void WatchFront();
    void UnwatchFront();
    void Reconsider();
    void StepAside(HWND front);
    void ComeBack();
    void Take(const tov::PauseStep& step);
    void Register();
    void Unregister();

    HWND widget_;
    std::function<void()> refresh_;

    bool startTimer_ = false;
    bool stepAside_ = false;
    bool hooked_ = false;
    bool aside_ = false;
    using WinEventHook = tov::Unique<HWINEVENTHOOK, ::UnhookWinEvent>;
    using PowerNotification = tov::Unique<HPOWERNOTIFY, ::UnregisterPowerSettingNotification>;

    WinEventHook foregroundHook_;
    bool appBar_ = false;
    // On the front window's thread only: its end, hiding and moves.
    WinEventHook frontShowHook_;
    WinEventHook frontMoveHook_;
    HWND front_ = nullptr;
    // The window the widget stepped behind.
    HWND behind_ = nullptr;

    bool rest_ = false;
    bool registered_ = false;
    tov::RefreshPause pause_;
    bool sessionRegistered_ = false;
    PowerNotification displayState_;
    PowerNotification sessionDisplay_;
    HANDLE addressChange_ = nullptr;
    bool catchUpTimer_ = false;
};

// Posted to the widget when an address of the computer changed (from a system thread).
inline constexpr UINT kNetworkChangedMessage = WM_APP + 29;
// The shell's notifications to the widget as an application bar.
inline constexpr UINT kAppBarMessage = WM_APP + 30;

} // namespace tov::win32
