#pragma once

#include "core/unique.h"
#include "win32/ui/after_first_paint.h"
#include "win32/ui/widget_messages.h"

#include <windows.h>

namespace tov::win32 {

// The "fullscreen" switch: the widget steps out of the topmost band while a full-screen program
// of another process is in front on its monitor, and comes back when it ends. Driven only by the
// system's notifications: its hooks exist while the switch is on, and it has no timer but its
// start's.
class FullscreenWatch {
public:
    explicit FullscreenWatch(HWND widget);
    FullscreenWatch(const FullscreenWatch&) = delete;
    FullscreenWatch& operator=(const FullscreenWatch&) = delete;
    ~FullscreenWatch();

    // Unhooks everything, as the window ends; the window is left as it is.
    void Stop();
    void SetOn(bool on);
    // The widget's messages of these notifications; true when handled, with its result.
    bool Message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    static void CALLBACK OnWinEvent(HWINEVENTHOOK hook, DWORD event, HWND wnd, LONG object,
                                    LONG child, DWORD thread, DWORD time) noexcept;
    static void CALLBACK OnCreatedWindowPumps(HWND wnd, UINT msg, ULONG_PTR data,
                                              LRESULT result) noexcept;
    static void CALLBACK OnFrontEnded(void* widget, BOOLEAN timedOut) noexcept;

    void Hook();
    void Unhook();
    void WatchFront();
    void UnwatchFront();
    void Reconsider();
    void GoBehind(HWND front);
    void ComeBack();
    void AwaitFrontsEnd(HWND front);
    void StopAwaiting();

    HWND widget_;
    bool on_ = false;
    bool hooked_ = false;
    AfterFirstPaint start_;
    using WinEventHook = tov::Unique<HWINEVENTHOOK, ::UnhookWinEvent>;

    WinEventHook foregroundHook_;
    // Other processes' new windows: where the system tells nothing else (Wine), the window
    // created in front.
    WinEventHook createHook_;
    bool appBar_ = false;
    // On the front window's thread only: its end, hiding and moves.
    WinEventHook frontShowHook_;
    WinEventHook frontMoveHook_;
    HWND front_ = nullptr;
    bool behind_ = false;
    // The window the widget went behind.
    HWND behindOf_ = nullptr;
    // Its process, waited for: its end is what Wine tells another process of its windows'
    // end.
    HANDLE frontProcess_ = nullptr;
    HANDLE frontWait_ = nullptr;
};

} // namespace tov::win32
