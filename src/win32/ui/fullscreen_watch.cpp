#include "win32/ui/fullscreen_watch.h"

#include "core/widget/fullscreen.h"
#include "win32/os/late_binding.h"

#include <shellapi.h>

#include <cstring>

namespace tov::win32 {

using namespace widget_messages;

namespace {

using UserStateQuery = decltype(&::SHQueryUserNotificationState);

tov::ShellUserState ShellState() {
    // shell32 is loaded already: the application bar is the shell's.
    static const auto query =
        LateBound<UserStateQuery>(GetModuleHandleA("shell32.dll"), "SHQueryUserNotificationState");
    QUERY_USER_NOTIFICATION_STATE state{};
    if (!query || FAILED(query(&state))) {
        return tov::ShellUserState::Unknown;
    }
    switch (state) {
    case QUNS_BUSY: // a full-screen program
        return tov::ShellUserState::FullScreenBusy;
    case QUNS_RUNNING_D3D_FULL_SCREEN:
        return tov::ShellUserState::Direct3dFullScreen;
    case QUNS_PRESENTATION_MODE:
        return tov::ShellUserState::Presentation;
    default:
        return tov::ShellUserState::Other;
    }
}

tov::ScreenRect ToScreenRect(const RECT& r) {
    return tov::ScreenRect{r.left, r.top, r.right, r.bottom};
}

bool IsDesktop(HWND wnd) {
    if (wnd == GetDesktopWindow() || wnd == GetShellWindow()) {
        return true;
    }
    char name[16] = {};
    GetClassNameA(wnd, name, sizeof name);
    return std::strcmp(name, "Progman") == 0 || std::strcmp(name, "WorkerW") == 0;
}

// The system's event hooks carry no context of ours; a process has one widget, and so one
// watch at most that listens.
FullscreenWatch* listening = nullptr;

} // namespace

FullscreenWatch::FullscreenWatch(HWND widget)
    : widget_(widget), start_(widget, kFullscreenStartTimerId) {}

FullscreenWatch::~FullscreenWatch() {
    Stop();
}

void FullscreenWatch::Stop() {
    start_.Cancel();
    Unhook();
    on_ = false;
}

void FullscreenWatch::SetOn(bool on) {
    if (on == on_) {
        return;
    }
    on_ = on;
    if (on) {
        if (!start_.Waits()) {
            Hook();
        }
        return;
    }
    start_.Cancel();
    Unhook();
    if (behind_) {
        ComeBack();
    }
}

void FullscreenWatch::Hook() {
    hooked_ = true;
    listening = this;
    // Registered as an application bar only to hear the shell's ABN_FULLSCREENAPP; it
    // claims no room on the screen.
    APPBARDATA bar = {};
    bar.cbSize = sizeof bar;
    bar.hWnd = widget_;
    bar.uCallbackMessage = kAppBarMessage;
    appBar_ = SHAppBarMessage(ABM_NEW, &bar) != 0;
    foregroundHook_.Reset(SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                          &FullscreenWatch::OnWinEvent, 0, 0,
                                          WINEVENT_OUTOFCONTEXT));
    createHook_.Reset(SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_CREATE, nullptr,
                                      &FullscreenWatch::OnWinEvent, 0, 0,
                                      WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS));
    WatchFront();
    Reconsider();
}

void FullscreenWatch::Unhook() {
    hooked_ = false;
    StopAwaiting();
    foregroundHook_.Reset();
    createHook_.Reset();
    UnwatchFront();
    if (listening == this) {
        listening = nullptr;
    }
    if (appBar_) {
        APPBARDATA bar = {};
        bar.cbSize = sizeof bar;
        bar.hWnd = widget_;
        SHAppBarMessage(ABM_REMOVE, &bar);
        appBar_ = false;
    }
}

void FullscreenWatch::WatchFront() {
    HWND front = GetForegroundWindow();
    if (front == front_) {
        return;
    }
    UnwatchFront();
    front_ = front;
    DWORD process = 0;
    const DWORD thread = front ? GetWindowThreadProcessId(front, &process) : 0;
    if (!thread || process == GetCurrentProcessId()) {
        return;
    }
    // Its end or hiding, and its moves, from that window's thread alone: no other program's
    // windows wake the widget.
    frontShowHook_.Reset(SetWinEventHook(EVENT_OBJECT_DESTROY, EVENT_OBJECT_HIDE, nullptr,
                                         &FullscreenWatch::OnWinEvent, process, thread,
                                         WINEVENT_OUTOFCONTEXT));
    frontMoveHook_.Reset(SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE,
                                         nullptr, &FullscreenWatch::OnWinEvent, process, thread,
                                         WINEVENT_OUTOFCONTEXT));
}

void FullscreenWatch::UnwatchFront() {
    frontShowHook_.Reset();
    frontMoveHook_.Reset();
    front_ = nullptr;
}

void CALLBACK FullscreenWatch::OnWinEvent(HWINEVENTHOOK, DWORD event, HWND wnd, LONG object,
                                          LONG child, DWORD, DWORD) noexcept {
    FullscreenWatch* watch = listening;
    if (!watch) {
        return;
    }
    if (event == EVENT_SYSTEM_FOREGROUND) {
        watch->WatchFront();
        watch->Reconsider();
    } else if (object != OBJID_WINDOW || child != CHILDID_SELF) {
        return;
    } else if (event == EVENT_OBJECT_CREATE) {
        // A new top-level window is not shown yet: the look waits until its thread takes
        // messages again, which a program does once it has shown its first window.
        if (GetAncestor(wnd, GA_PARENT) == GetDesktopWindow()) {
            SendMessageCallbackA(wnd, WM_NULL, 0, 0, &FullscreenWatch::OnCreatedWindowPumps, 0);
        }
    } else if (wnd == watch->front_) {
        if (event == EVENT_OBJECT_DESTROY) {
            watch->UnwatchFront();
        }
        watch->Reconsider();
    }
}

void CALLBACK FullscreenWatch::OnCreatedWindowPumps(HWND, UINT, ULONG_PTR, LRESULT) noexcept {
    if (FullscreenWatch* watch = listening) {
        watch->WatchFront();
        watch->Reconsider();
    }
}

void FullscreenWatch::Reconsider() {
    if (!on_) {
        return;
    }
    HWND front = GetForegroundWindow();
    tov::ForegroundFacts facts;
    HMONITOR monitor = MonitorFromWindow(widget_, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    tov::ScreenRect widgetMonitor;
    if (monitor && GetMonitorInfoA(monitor, &info)) {
        widgetMonitor = ToScreenRect(info.rcMonitor);
    }
    RECT rect = {};
    if (front && IsWindow(front) && GetWindowRect(front, &rect)) {
        DWORD process = 0;
        GetWindowThreadProcessId(front, &process);
        const LONG_PTR style = GetWindowLongPtrA(front, GWL_STYLE);
        facts.present = true;
        facts.ownProcess = process == GetCurrentProcessId();
        facts.desktop = IsDesktop(front);
        facts.visible = IsWindowVisible(front) != FALSE;
        facts.minimized = IsIconic(front) != FALSE;
        facts.maximizedWithCaption = IsZoomed(front) != FALSE && (style & WS_CAPTION) == WS_CAPTION;
        facts.rect = ToScreenRect(rect);
        facts.onWidgetMonitor = MonitorFromWindow(front, MONITOR_DEFAULTTONEAREST) == monitor;
    }
    const tov::ShellUserState shell =
        facts.present && !facts.ownProcess ? ShellState() : tov::ShellUserState::Unknown;
    if (tov::FullscreenInFront(facts, widgetMonitor, shell)) {
        if (!behind_ || behindOf_ != front) {
            GoBehind(front);
        }
    } else if (behind_) {
        ComeBack();
    }
}

void FullscreenWatch::GoBehind(HWND front) {
    // Out of the topmost band to the bottom, behind the window in front, never activated. The
    // hidden application window owns the widget, which stays above its owner: both go.
    const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    for (HWND wnd : {GetWindow(widget_, GW_OWNER), widget_}) {
        if (wnd) {
            SetWindowPos(wnd, HWND_BOTTOM, 0, 0, 0, 0, flags);
        }
    }
    behind_ = true;
    behindOf_ = front;
    AwaitFrontsEnd(front);
}

void FullscreenWatch::AwaitFrontsEnd(HWND front) {
    StopAwaiting();
    DWORD process = 0;
    GetWindowThreadProcessId(front, &process);
    frontProcess_ = process ? OpenProcess(SYNCHRONIZE, FALSE, process) : nullptr;
    if (frontProcess_ &&
        !RegisterWaitForSingleObject(&frontWait_, frontProcess_, &FullscreenWatch::OnFrontEnded,
                                     widget_, INFINITE, WT_EXECUTEONLYONCE)) {
        frontWait_ = nullptr;
    }
}

void FullscreenWatch::StopAwaiting() {
    if (frontWait_) {
        UnregisterWaitEx(frontWait_, INVALID_HANDLE_VALUE); // waits for a callback under way
        frontWait_ = nullptr;
    }
    if (frontProcess_) {
        CloseHandle(frontProcess_);
        frontProcess_ = nullptr;
    }
}

void CALLBACK FullscreenWatch::OnFrontEnded(void* widget, BOOLEAN) noexcept {
    // On a system thread: the widget's own thread takes it from its queue.
    PostMessageA(static_cast<HWND>(widget), kFrontEndedMessage, 0, 0);
}

void FullscreenWatch::ComeBack() {
    const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    if (HWND owner = GetWindow(widget_, GW_OWNER)) {
        SetWindowPos(owner, HWND_TOPMOST, 0, 0, 0, 0, flags);
    }
    SetWindowPos(widget_, HWND_TOPMOST, 0, 0, 0, 0, flags);
    behind_ = false;
    behindOf_ = nullptr;
    StopAwaiting();
}

bool FullscreenWatch::Message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (msg) {
    case WM_WINDOWPOSCHANGED:
        // Shown while a full-screen program is in front: a fresh show puts it on top again.
        if (on_ && behind_ &&
            (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW)) {
            behindOf_ = nullptr;
            Reconsider();
        }
        return false;
    case WM_DISPLAYCHANGE:
        Reconsider();
        return false;
    case kAppBarMessage:
        // The shell's word that a full-screen program opened or closed on the widget's monitor;
        // the rule looks at the window in front itself.
        if (wParam == ABN_FULLSCREENAPP) {
            Reconsider();
        }
        return true;
    case kFrontEndedMessage:
        WatchFront();
        Reconsider();
        return true;
    case WM_TIMER:
        if (!start_.Due(wParam)) {
            return false;
        }
        if (on_ && !hooked_) {
            Hook();
        }
        return true;
    default:
        return false;
    }
}

} // namespace tov::win32
