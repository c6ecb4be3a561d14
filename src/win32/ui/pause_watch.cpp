/*
 * Carries the Pause state's decisions out on Windows. It registers for session lock and connect
 * messages, for the display power settings and for unicast IP address changes, feeds each event to
 * Pause, and carries out the step that Pause returns by starting or stopping a catch-up timer and
 * calling the refresh callback. While the start timer still waits, registration is put off to that
 * timer's tick in Message. Address changes arrive on a system thread and are posted back as a
 * message, so every Pause call runs on the widget's thread. Unregistering also kills the catch-up
 * timer and resets Pause.
 */
#include "win32/ui/pause_watch.h"

#include "win32/os/late_binding.h"

// The sockets' headers first: netioapi.h declares the address notifications only after them.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <wtsapi32.h>

#include <cstring>
#include <utility>

namespace tov::win32 {

using namespace widget_messages;

namespace {

// The power settings whose changes say whether any display is on: the console's (Vista on) and
// the session's (Windows 8 on); 0 is off, 1 on, 2 dimmed.
constexpr GUID kConsoleDisplayState = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
constexpr GUID kSessionDisplayStatus = {
    0x2b84c20e, 0xad23, 0x4ddf, {0x93, 0xdb, 0x05, 0xff, 0xbd, 0x7e, 0xfc, 0xa5}};

// The system's functions for sessions and addresses come from DLLs that only a widget with
// `pause` on needs, loaded then.
template <typename Function> Function SystemFunction(const char* library, const char* name) {
    // A DLL that is already loaded is used as it is; otherwise it is loaded through SystemLibrary.
    // A missing function leaves a null pointer, which every caller checks.
    const HMODULE loaded = GetModuleHandleA(library);
    return LateBound<Function>(loaded ? loaded : SystemLibrary(library), name);
}

using SessionNotification = decltype(&::WTSRegisterSessionNotification);
using SessionUnnotification = decltype(&::WTSUnRegisterSessionNotification);
using AddressNotification = decltype(&::NotifyUnicastIpAddressChange);
using CancelNotification = decltype(&::CancelMibChangeNotify2);

void WINAPI OnAddressChange(void* context, MIB_UNICASTIPADDRESS_ROW*,
                            MIB_NOTIFICATION_TYPE) noexcept {
    // On a system thread: the widget's own thread takes it from its queue.
    PostMessageA(static_cast<HWND>(context), kNetworkChangedMessage, 0, 0);
}

std::uint64_t Now() {
    // The 64-bit tick count does not wrap, so the times handed to Pause stay ordered.
    return GetTickCount64();
}

} // namespace

PauseWatch::PauseWatch(HWND widget, std::function<void()> refresh)
    : widget_(widget), refresh_(std::move(refresh)), start_(widget, kPauseStartTimerId) {}

PauseWatch::~PauseWatch() {
    Stop();
}

// on_ is cleared last, so a later SetOn(true) passes the duplicate check and registers again.
void PauseWatch::Stop() {
    start_.Cancel();
    Unregister();
    on_ = false;
}

void PauseWatch::SetOn(bool on) {
    // Repeated calls with the same value do nothing, so registration is never doubled.
    if (on == on_) {
        return;
    }
    on_ = on;
    if (!on) {
        start_.Cancel();
        Unregister();
    } else if (!start_.Waits()) {
        Register();
    }
}

bool PauseWatch::TimedRefreshDue() {
    // With the switch off, every tick refreshes; otherwise the Pause state decides.
    return !on_ || pause_.Tick().refresh;
}

void PauseWatch::Refreshed(bool answered) {
    if (on_) {
        Take(pause_.Refreshed(answered, Now()));
    }
}

void PauseWatch::Take(const tov::PauseStep& step) {
    // A step can keep, stop or start the catch-up timer, independently of whether it asks for a
    // refresh now.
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
        // SetTimer with an id already in use replaces that timer, so a new Start restarts the
        // countdown; a failed SetTimer leaves the flag false.
        catchUpTimer_ = SetTimer(widget_, kCatchUpTimerId, step.retryInMs, nullptr) != 0;
        break;
    }
    if (step.refresh) {
        refresh_();
    }
}

void PauseWatch::Register() {
    // registered_ is set before any call that can fail, so Message never retries a registration
    // that failed in part.
    registered_ = true;
    // The function pointers are looked up once, as static locals shared by every instance.
    static const auto notify =
        SystemFunction<SessionNotification>("wtsapi32.dll", "WTSRegisterSessionNotification");
    // Without the function, or when the call fails, the widget gets no lock or connect messages,
    // and Unregister skips the matching call.
    sessionRegistered_ = notify && notify(widget_, NOTIFY_FOR_THIS_SESSION);
    displayState_.Reset(RegisterPowerSettingNotification(widget_, &kConsoleDisplayState,
                                                         DEVICE_NOTIFY_WINDOW_HANDLE));
    sessionDisplay_.Reset(RegisterPowerSettingNotification(widget_, &kSessionDisplayStatus,
                                                           DEVICE_NOTIFY_WINDOW_HANDLE));
    static const auto addresses =
        SystemFunction<AddressNotification>("iphlpapi.dll", "NotifyUnicastIpAddressChange");
    HANDLE handle = nullptr;
    // The handle is stored only on success, so Unregister cancels only a registration that exists.
    if (addresses && addresses(AF_UNSPEC, &OnAddressChange, widget_, FALSE, &handle) == NO_ERROR) {
        addressChange_ = handle;
    }
}

void PauseWatch::Unregister() {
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
    // Resetting Pause drops what it had learned, so turning the switch on again starts from a
    // fresh state.
    pause_ = tov::Pause{};
}

bool PauseWatch::Message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (msg) {
    case WM_TIMER:
        // The start timer is checked first; its tick registers only if the switch was turned on
        // while it waited and nothing is registered yet.
        if (start_.Due(wParam)) {
            if (on_ && !registered_) {
                Register();
            }
            return true;
        }
        if (wParam != kCatchUpTimerId) {
            return false;
        }
        // The catch-up timer fires once: it is killed here, and only a later step in Take starts
        // it again.
        KillTimer(widget_, kCatchUpTimerId);
        catchUpTimer_ = false;
        if (on_) {
            Take(pause_.RetryDue());
        }
        return true;
    case kNetworkChangedMessage:
        if (on_) {
            Take(pause_.NetworkChanged());
        }
        return true;
    case WM_WTSSESSION_CHANGE:
        if (!on_) {
            // Returning false while the switch is off leaves the message to the window's own
            // handling.
            return false;
        }
        SessionMessage(wParam);
        return true;
    case WM_POWERBROADCAST:
        if (!on_) {
            return false;
        }
        // TRUE is the result given for every handled power broadcast.
        result = TRUE;
        PowerMessage(wParam, lParam);
        return true;
    default:
        return false;
    }
}

void PauseWatch::SessionMessage(WPARAM wParam) {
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
}

void PauseWatch::PowerMessage(WPARAM wParam, LPARAM lParam) {
    switch (wParam) {
    case PBT_APMSUSPEND:
        Take(pause_.Suspending());
        break;
    case PBT_APMRESUMEAUTOMATIC:
        Take(pause_.Resumed(Now()));
        break;
    case PBT_POWERSETTINGCHANGE: {
        const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
        // A missing setting, or one whose data is shorter than a DWORD, is ignored.
        if (!setting || setting->DataLength < sizeof(DWORD)) {
            break;
        }
        // Settings other than the two display ones fall through and are ignored.
        const bool console = IsEqualGUID(setting->PowerSetting, kConsoleDisplayState) != FALSE;
        if (console || IsEqualGUID(setting->PowerSetting, kSessionDisplayStatus)) {
            DWORD state = 0;
            // memcpy reads the DWORD from the byte array without relying on its alignment.
            std::memcpy(&state, setting->Data, sizeof state);
            Take(pause_.DisplayChanged(
                console ? tov::DisplayReport::Console : tov::DisplayReport::Session, state, Now()));
        }
        break;
    }
    default:
        break;
    }
}

} // namespace tov::win32
