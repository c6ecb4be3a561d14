#include "win32/ui/desk_watch.h"

#include "core/widget/step_aside.h"
#include "win32/os/late_binding.h"

#include <shellapi.h>
#include <wtsapi32.h>

#include <cstring>
#include <utility>

namespace tov::win32 {

namespace {

constexpr UINT_PTR kCatchUpTimerId = 29;
// Fires once the widget's first picture is painted (a timer comes after the paint).
constexpr UINT_PTR kStartTimerId = 30;

// The power settings whose changes say whether any display is on: the console's (Vista on) and
// the session's (Windows 8 on); 0 is off, 1 on, 2 dimmed.
constexpr GUID kConsoleDisplayState = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
constexpr GUID kSessionDisplayStatus = {
    0x2b84c20e, 0xad23, 0x4ddf, {0x93, 0xdb, 0x05, 0xff, 0xbd, 0x7e, 0xfc, 0xa5}};

// The system's functions for sessions and addresses come from DLLs that only a widget with
// `pause` on needs, loaded then; the shell's state is looked up where the system has it.
template <typename Function> Function SystemFunction(const char* library, const char* name) {
    const HMODULE loaded = GetModuleHandleA(library);
    return LateBound<Function>(loaded ? loaded : SystemLibrary(library), name);
}

using SessionNotification = decltype(&::WTSRegisterSessionNotification);
using SessionUnnotification = decltype(&::WTSUnRegisterSessionNotification);
// Written out for now: mingw-w64 declares these only after the sockets' headers, and their
// callback's types would have to reach the watch's own header.
using AddressCallback = void(WINAPI*)(void*, void*, int);
using AddressNotification = DWORD(WINAPI*)(USHORT, AddressCallback, void*, BOOLEAN, HANDLE*);
using CancelNotification = DWORD(WINAPI*)(HANDLE);
using UserStateQuery = decltype(&::SHQueryUserNotificationState);

tov::ShellUserState ShellState() {
    static const auto query =
        SystemFunction<UserStateQuery>("shell32.dll", "SHQueryUserNotificationState");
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

std::uint64_t Now() {
    return GetTickCount64();
}

// The system's event hooks carry no context of ours; a process has one widget, and so one
// watch at most that listens.
DeskWatch* listening = nullptr;

} // namespace

DeskWatch::DeskWatch(HWND widget, std::function<void()> refresh)
    : widget_(widget), refresh_(std::move(refresh)) {}

DeskWatch::~DeskWatch() {
    Stop();
}

void DeskWatch::Stop() {
    if (startTimer_) {
        KillTimer(widget_, kStartTimerId);
        startTimer_ = false;
    }
    Unhook();
    stepAside_ = false;
    Unregister();
    rest_ = false;
}

void DeskWatch::Unhook() {
    hooked_ = false;
    foregroundHook_.Reset();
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

void DeskWatch::SetStepAside(bool on) {
    if (on == stepAside_) {
        return;
    }
    stepAside_ = on;
    if (on) {
        if (!StartWhenShown()) {
            Hook();
        }
        return;
    }
    Unhook();
    if (aside_) {
        ComeBack();
    }
}

bool DeskWatch::StartWhenShown() {
    // Before the widget first shows, its start waits for none of this: the system DLLs, the
    // shell's round trip and the registrations come after the first paint.
    if (IsWindowVisible(widget_)) {
        return false;
    }
    if (!startTimer_) {
        startTimer_ = SetTimer(widget_, kStartTimerId, 0, nullptr) != 0;
    }
    return startTimer_;
}

void DeskWatch::Hook() {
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
                                          &DeskWatch::OnWinEvent, 0, 0, WINEVENT_OUTOFCONTEXT));
    WatchFront();
    Reconsider();
}

void DeskWatch::SetRestWhileAway(bool on) {
    if (on == rest_) {
        return;
    }
    rest_ = on;
    if (!on) {
        Unregister();
    } else if (!StartWhenShown()) {
        Register();
    }
}

void DeskWatch::WatchFront() {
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
                                         &DeskWatch::OnWinEvent, process, thread,
                                         WINEVENT_OUTOFCONTEXT));
    frontMoveHook_.Reset(SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE,
                                         nullptr, &DeskWatch::OnWinEvent, process, thread,
                                         WINEVENT_OUTOFCONTEXT));
}

void DeskWatch::UnwatchFront() {
    frontShowHook_.Reset();
    frontMoveHook_.Reset();
    front_ = nullptr;
}

void CALLBACK DeskWatch::OnWinEvent(HWINEVENTHOOK, DWORD event, HWND wnd, LONG object, LONG child,
                                    DWORD, DWORD) noexcept {
    DeskWatch* watch = listening;
    if (!watch) {
        return;
    }
    try {
        if (event == EVENT_SYSTEM_FOREGROUND) {
            watch->WatchFront();
            watch->Reconsider();
        } else if (wnd == watch->front_ && object == OBJID_WINDOW && child == CHILDID_SELF) {
            if (event == EVENT_OBJECT_DESTROY) {
                watch->UnwatchFront();
            }
            watch->Reconsider();
        }
    } catch (...) {
        // Nothing here raises; the system's callback must not see it if something did.
    }
}

void DeskWatch::Reconsider() {
    if (!stepAside_) {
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
    const bool aside = tov::StepsAside(facts, widgetMonitor, shell);
    if (aside) {
        if (!aside_ || behind_ != front) {
            StepAside(front);
        }
    } else if (aside_) {
        ComeBack();
    }
}

void DeskWatch::StepAside(HWND front) {
    // Out of the topmost band to the bottom, behind the window in front, never activated. The
    // hidden application window owns the widget, which stays above its owner: both go.
    const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    for (HWND wnd : {GetWindow(widget_, GW_OWNER), widget_}) {
        if (wnd) {
            SetWindowPos(wnd, HWND_BOTTOM, 0, 0, 0, 0, flags);
        }
    }
    aside_ = true;
    behind_ = front;
}

void DeskWatch::ComeBack() {
    const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    if (HWND owner = GetWindow(widget_, GW_OWNER)) {
        SetWindowPos(owner, HWND_TOPMOST, 0, 0, 0, 0, flags);
    }
    SetWindowPos(widget_, HWND_TOPMOST, 0, 0, 0, 0, flags);
    aside_ = false;
    behind_ = nullptr;
}

bool DeskWatch::TimedRefreshDue() {
    if (!rest_) {
        return true;
    }
    const tov::PauseStep step = pause_.Tick();
    return step.refresh;
}

void DeskWatch::Refreshed(bool answered) {
    if (rest_) {
        Take(pause_.Refreshed(answered, Now()));
    }
}

void DeskWatch::Take(const tov::PauseStep& step) {
    switch (step.retry) {
    case tov::PauseStep::Retry::Keep:
        break;
    case tov::PauseStep::Retry::Stop:
        if (catchUpTimer_) {
            KillTimer(widget_, kCatchUpTimerId);
            catchUpTimer_ = false;
        }
        break;
    case tov::PauseStep::Retry::Start:
        catchUpTimer_ = SetTimer(widget_, kCatchUpTimerId, step.retryInMs, nullptr) != 0;
        break;
    }
    if (step.refresh) {
        refresh_();
    }
}

void DeskWatch::Register() {
    registered_ = true;
    static const auto notify =
        SystemFunction<SessionNotification>("wtsapi32.dll", "WTSRegisterSessionNotification");
    sessionRegistered_ = notify && notify(widget_, NOTIFY_FOR_THIS_SESSION);
    displayState_.Reset(RegisterPowerSettingNotification(widget_, &kConsoleDisplayState,
                                                         DEVICE_NOTIFY_WINDOW_HANDLE));
    sessionDisplay_.Reset(RegisterPowerSettingNotification(widget_, &kSessionDisplayStatus,
                                                           DEVICE_NOTIFY_WINDOW_HANDLE));
    static const auto addresses =
        SystemFunction<AddressNotification>("iphlpapi.dll", "NotifyUnicastIpAddressChange");
    HANDLE handle = nullptr;
    if (addresses && addresses(0 /* AF_UNSPEC */, &DeskWatch::OnAddressChange, widget_, FALSE,
                               &handle) == NO_ERROR) {
        addressChange_ = handle;
    }
}

void DeskWatch::Unregister() {
    registered_ = false;
    if (sessionRegistered_) {
        static const auto unnotify = SystemFunction<SessionUnnotification>(
            "wtsapi32.dll", "WTSUnRegisterSessionNotification");
        if (unnotify) {
            unnotify(widget_);
        }
        sessionRegistered_ = false;
    }
    displayState_.Reset();
    sessionDisplay_.Reset();
    if (addressChange_) {
        static const auto cancel =
            SystemFunction<CancelNotification>("iphlpapi.dll", "CancelMibChangeNotify2");
        if (cancel) {
            cancel(addressChange_); // waits for a callback under way
        }
        addressChange_ = nullptr;
    }
    if (catchUpTimer_) {
        KillTimer(widget_, kCatchUpTimerId);
        catchUpTimer_ = false;
    }
    pause_ = tov::RefreshPause{};
}

void WINAPI DeskWatch::OnAddressChange(void* context, void*, int) noexcept {
    // On a system thread: the widget's own thread takes it from its queue.
    PostMessageA(static_cast<HWND>(context), kNetworkChangedMessage, 0, 0);
}

bool DeskWatch::Message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (msg) {
    case WM_WINDOWPOSCHANGED:
        // Shown while a full-screen program is in front: a fresh show puts it on top again.
        if (stepAside_ && aside_ &&
            (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW)) {
            behind_ = nullptr;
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
    case WM_TIMER:
        if (wParam == kStartTimerId) {
            KillTimer(widget_, kStartTimerId);
            startTimer_ = false;
            if (stepAside_ && !hooked_) {
                Hook();
            }
            if (rest_ && !registered_) {
                Register();
            }
            return true;
        }
        if (wParam != kCatchUpTimerId) {
            return false;
        }
        KillTimer(widget_, kCatchUpTimerId);
        catchUpTimer_ = false;
        if (rest_) {
            Take(pause_.RetryDue());
        }
        return true;
    case kNetworkChangedMessage:
        if (rest_) {
            Take(pause_.NetworkChanged());
        }
        return true;
    case WM_WTSSESSION_CHANGE:
        if (!rest_) {
            return false;
        }
        switch (wParam) {
        case WTS_SESSION_LOCK:
            Take(pause_.SessionLocked(true, Now()));
            break;
        case WTS_SESSION_UNLOCK:
            Take(pause_.SessionLocked(false, Now()));
            break;
        case WTS_CONSOLE_DISCONNECT:
        case WTS_REMOTE_DISCONNECT:
            Take(pause_.SessionConnected(false, Now()));
            break;
        case WTS_CONSOLE_CONNECT:
        case WTS_REMOTE_CONNECT:
            Take(pause_.SessionConnected(true, Now()));
            break;
        default:
            break;
        }
        return true;
    case WM_POWERBROADCAST:
        if (!rest_) {
            return false;
        }
        result = TRUE;
        switch (wParam) {
        case PBT_APMSUSPEND:
            Take(pause_.Suspending());
            break;
        case PBT_APMRESUMEAUTOMATIC:
            Take(pause_.Resumed(Now()));
            break;
        case PBT_POWERSETTINGCHANGE: {
            const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
            if (setting && setting->DataLength >= sizeof(DWORD) &&
                (IsEqualGUID(setting->PowerSetting, kConsoleDisplayState) ||
                 IsEqualGUID(setting->PowerSetting, kSessionDisplayStatus))) {
                DWORD state = 0;
                std::memcpy(&state, setting->Data, sizeof state);
                Take(pause_.DisplaysOn(state != 0, Now()));
            }
            break;
        }
        default:
            break;
        }
        return true;
    default:
        return false;
    }
}

} // namespace tov::win32
