// tov_front: what the widget's switches react to, made from outside for the end-to-end tests.
// Runs in the test's Wine prefix.
//
//   window <rrggbb> full|maximised   a window of one colour in front of the others: borderless
//                                    over the whole primary monitor, or captioned and
//                                    maximised; it stays until it is closed
//   display <hwnd> <state>           the power setting change that Windows sends when the
//                                    console's displays go off (0), on (1) or dim (2): sent
//                                    to that window with the setting in its own process
//   send <hwnd> <msg> <wparam> <lparam>
//                                    send that message and wait until it is handled
//   zorder                           the visible top-level windows from the top down, and
//                                    the foreground window
//   events <seconds>                 the window events a hook of this process hears meanwhile
//   probe                            what this system answers to the widget's registrations,
//                                    as JSON
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The power setting that Display writes into its message and that Probe registers for.
constexpr GUID kConsoleDisplayState = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};

// Fill colour read by FrontProc on each erase; Window sets it before it creates the window.
COLORREF colour = RGB(0, 0, 0);

// Paints the whole client area in colour on each erase and returns 1, so the system does no
// erasing of its own. Destroying the window posts the quit message that ends the loop in Window.
LRESULT CALLBACK FrontProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(wnd, &r);
        HBRUSH brush = CreateSolidBrush(colour);
        // For WM_ERASEBKGND, wParam is the device context to paint. The brush is created and
        // deleted on each erase.
        FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
        DeleteObject(brush);
        return 1;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(wnd, msg, wParam, lParam);
    }
}

// rgb is parsed as hex, so "ff8000" gives 0xFF8000 and RGB(255, 128, 0); a string that does not
// parse gives 0, which is black. In both modes the window is created with the monitor's full
// bounds.
int Window(const std::string& rgb, bool full) {
    const unsigned long value = std::strtoul(rgb.c_str(), nullptr, 16);
    colour = RGB((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FrontProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TovFront";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    // The monitor that holds the point (0, 0), or the primary one if no monitor does; rcMonitor is
    // its whole area, task bar included.
    GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    const RECT& m = info.rcMonitor;
    HWND wnd = CreateWindowExA(0, "TovFront", "front", full ? WS_POPUP : WS_OVERLAPPEDWINDOW,
                               m.left, m.top, m.right - m.left, m.bottom - m.top, nullptr, nullptr,
                               wc.hInstance, nullptr);
    if (!wnd) {
        std::printf("{\"error\": \"CreateWindowEx %lu\"}\n", GetLastError());
        return 1;
    }
    // A full window is shown at its created size with no caption; the other kind is maximised by
    // the system.
    ShowWindow(wnd, full ? SW_SHOWNORMAL : SW_SHOWMAXIMIZED);
    SetForegroundWindow(wnd);
    UpdateWindow(wnd);
    // The handle is printed in decimal and flushed so the test can read it while this process
    // keeps pumping messages until the window is destroyed.
    std::printf("{\"hwnd\": %llu}\n",
                static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(wnd)));
    std::fflush(stdout);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

// WM_POWERBROADCAST's setting lives in the receiver's memory, as when the system sends it.
int Display(HWND target, DWORD state) {
    // Finds the process that owns the window. Without rights to allocate and write memory there,
    // nothing is sent and the exit code is 1.
    DWORD process = 0;
    GetWindowThreadProcessId(target, &process);
    HANDLE handle = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, process);
    if (!handle) {
        std::printf("{\"error\": \"OpenProcess %lu\"}\n", GetLastError());
        return 1;
    }
    // A POWERBROADCAST_SETTING header followed directly by the four-byte state, so state 1 lands
    // as the bytes 01 00 00 00 at the Data offset.
    std::vector<unsigned char> data(offsetof(POWERBROADCAST_SETTING, Data) + sizeof state);
    auto* setting = reinterpret_cast<POWERBROADCAST_SETTING*>(data.data());
    setting->PowerSetting = kConsoleDisplayState;
    setting->DataLength = sizeof state;
    std::memcpy(data.data() + offsetof(POWERBROADCAST_SETTING, Data), &state, sizeof state);
    // The block is allocated in the target process because the receiver dereferences lParam in its
    // own address space; a pointer into this process would mean nothing there.
    void* remote = VirtualAllocEx(handle, nullptr, data.size(), MEM_COMMIT, PAGE_READWRITE);
    SIZE_T written = 0;
    const bool ok =
        remote && WriteProcessMemory(handle, remote, data.data(), data.size(), &written);
    DWORD_PTR answer = 0;
    // Sent only if the copy succeeded, with a wait of up to 10 s for the window procedure. The
    // remote block is freed only after the send has returned.
    const bool sent =
        ok && SendMessageTimeoutA(target, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE,
                                  reinterpret_cast<LPARAM>(remote), SMTO_NORMAL, 10000, &answer);
    if (remote) {
        VirtualFreeEx(handle, remote, 0, MEM_RELEASE);
    }
    CloseHandle(handle);
    // answer is the window procedure's return value, and it stays 0 when nothing was sent.
    std::printf("{\"sent\": %s, \"answer\": %llu}\n", sent ? "true" : "false",
                static_cast<unsigned long long>(answer));
    return sent ? 0 : 1;
}

// Resolves an export by name at run time, so the probe still runs where a library or export is
// missing; it yields nullptr then. The module is never freed here, so the pointer stays valid.
template <typename Function> Function Lookup(const char* library, const char* name) {
    HMODULE module = LoadLibraryA(library);
    return module ? reinterpret_cast<Function>(
                        reinterpret_cast<void (*)()>(GetProcAddress(module, name)))
                  : nullptr;
}

// Do-nothing callbacks: the probe only checks whether a registration is accepted.
void CALLBACK NoEvent(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {}
void WINAPI NoAddress(void*, void*, int) {}

// Tries each registration once against an unshown 10×10 STATIC popup and prints the outcome. A
// missing export shows as wts null, shell_hr E_NOTIMPL or address 0xffffffff. Nothing is
// unregistered before the process exits.
int Probe() {
    HWND wnd = CreateWindowExA(0, "STATIC", "probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
    const auto wts =
        Lookup<BOOL(WINAPI*)(HWND, DWORD)>("wtsapi32.dll", "WTSRegisterSessionNotification");
    const auto shell =
        Lookup<HRESULT(WINAPI*)(int*)>("shell32.dll", "SHQueryUserNotificationState");
    using AddressCallback = void(WINAPI*)(void*, void*, int);
    const auto addresses = Lookup<DWORD(WINAPI*)(USHORT, AddressCallback, void*, BOOLEAN, HANDLE*)>(
        "iphlpapi.dll", "NotifyUnicastIpAddressChange");
    int state = -1;
    // state stays -1 if the function is absent or does not set it.
    const HRESULT hr = shell ? shell(&state) : E_NOTIMPL;
    HANDLE handle = nullptr;
    // The return value is the function's error code, which is 0 when the registration succeeded.
    const DWORD address = addresses ? addresses(0, NoAddress, nullptr, FALSE, &handle) : 0xffffffff;
    const bool power = RegisterPowerSettingNotification(wnd, &kConsoleDisplayState,
                                                        DEVICE_NOTIFY_WINDOW_HANDLE) != nullptr;
    const bool hook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                      NoEvent, 0, 0, WINEVENT_OUTOFCONTEXT) != nullptr;
    std::printf("{\"wts\": %s, \"shell_state\": %d, \"shell_hr\": %ld, \"address\": %lu, "
                "\"power\": %s, \"hook\": %s}\n",
                wts ? (wts(wnd, 0) ? "true" : "false") : "null", state, static_cast<long>(hr),
                address, power ? "true" : "false", hook ? "true" : "false");
    return 0;
}

// The hook's output as a comma-separated list of JSON arrays. Only LogEvent appends to it, and
// out-of-context events arrive on this thread while Events pumps messages.
std::string events;

// Appends [event, hwnd, object id, child id], with no comma before the first entry.
void CALLBACK LogEvent(HWINEVENTHOOK, DWORD event, HWND wnd, LONG object, LONG child, DWORD,
                       DWORD) {
    char line[96];
    std::snprintf(line, sizeof line, "%s[%lu, %llu, %ld, %ld]", events.empty() ? "" : ", ", event,
                  static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(wnd)), object, child);
    events += line;
}

// The window events this system delivers to a hook of another process over some seconds.
int Events(DWORD seconds) {
    // Two hooks: one for foreground changes only, and one for the range from object creation to
    // location change. WINEVENT_SKIPOWNPROCESS leaves this process's own windows out.
    // Out-of-context events come through this thread's message queue, so the loop below must keep
    // pumping.
    SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, LogEvent, 0, 0,
                    WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_LOCATIONCHANGE, nullptr, LogEvent, 0, 0,
                    WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    // The deadline is computed once: with 5 seconds and a tick count of 1000, end is 6000. Inside
    // the loop now < end holds, so end - now is a positive wait that any input cuts short.
    const DWORD end = GetTickCount() + seconds * 1000;
    for (DWORD now = GetTickCount(); now < end; now = GetTickCount()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
        MSG msg;
        // Dispatching is what runs LogEvent for the queued events.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
        }
    }
    // The foreground window as it is after the wait.
    std::printf(
        "{\"events\": [%s], \"foreground\": %llu}\n", events.c_str(),
        static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(GetForegroundWindow())));
    return 0;
}

// Appends [hwnd, "class"] for visible windows only. param is the std::string that ZOrder owns, and
// class names longer than 63 characters are cut off. Returning TRUE lets the enumeration go on to
// the last window.
BOOL CALLBACK AddWindow(HWND wnd, LPARAM param) {
    if (IsWindowVisible(wnd)) {
        char name[64] = {};
        GetClassNameA(wnd, name, sizeof name);
        char line[128];
        std::snprintf(line, sizeof line, "%s[%llu, \"%s\"]",
                      reinterpret_cast<std::string*>(param)->empty() ? "" : ", ",
                      static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(wnd)), name);
        *reinterpret_cast<std::string*>(param) += line;
    }
    return TRUE;
}

// The visible top-level windows from the top of the z-order down, and the foreground window.
int ZOrder() {
    // Filled by AddWindow through EnumWindows' LPARAM, in the order EnumWindows visits the
    // windows.
    std::string list;
    EnumWindows(AddWindow, reinterpret_cast<LPARAM>(&list));
    std::printf(
        "{\"windows\": [%s], \"foreground\": %llu}\n", list.c_str(),
        static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(GetForegroundWindow())));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Commands are matched on their exact word count; anything else reaches the usage line and
    // exit code 2.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "window") {
        return Window(args[1], args[2] == "full");
    }
    if (args.size() == 3 && args[0] == "display") {
        // Handles and states go through strtoull or strtoul with base 0, so 0x1A2B and 6699 are
        // the same handle.
        return Display(reinterpret_cast<HWND>(std::strtoull(args[1].c_str(), nullptr, 0)),
                       static_cast<DWORD>(std::strtoul(args[2].c_str(), nullptr, 0)));
    }
    if (args.size() == 2 && args[0] == "events") {
        // Seconds are read as decimal only.
        return Events(static_cast<DWORD>(std::strtoul(args[1].c_str(), nullptr, 10)));
    }
    if (args.size() == 5 && args[0] == "send") {
        DWORD_PTR answer = 0;
        const auto number = [&args](size_t i) {
            return std::strtoull(args[i].c_str(), nullptr, 0);
        };
        // Waits up to 30 s. A timeout or an invalid window leaves sent false and gives exit code
        // 1; answer is the handler's return value.
        const bool sent =
            SendMessageTimeoutA(reinterpret_cast<HWND>(number(1)), static_cast<UINT>(number(2)),
                                static_cast<WPARAM>(number(3)), static_cast<LPARAM>(number(4)),
                                SMTO_NORMAL, 30000, &answer) != 0;
        std::printf("{\"sent\": %s, \"answer\": %llu}\n", sent ? "true" : "false",
                    static_cast<unsigned long long>(answer));
        return sent ? 0 : 1;
    }
    if (args.size() == 1 && args[0] == "zorder") {
        return ZOrder();
    }
    if (args.size() == 1 && args[0] == "probe") {
        return Probe();
    }
    std::printf("{\"error\": \"usage: tov_front window RRGGBB full|maximised | display HWND "
                "STATE | send HWND MSG W L | zorder | events SECONDS | probe\"}\n");
    return 2;
}
