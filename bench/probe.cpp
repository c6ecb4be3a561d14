// Looks at other programs from inside the same Wine (or Windows): how long they take from
// process start to a visible window, and what they cost at rest.
//
//   tov_bench_probe startup RUNS CMDLINE...  each run starts every command line in turn and
//                                            times it to its first visible window, then ends it
//   tov_bench_probe shown RUNS W H CMDLINE...  the same, timed until its visible window is
//                                            W x H (a picture shown in it)
//   tov_bench_probe stats IMAGE              GDI objects and window size of the running
//                                            process with that image name
//   tov_bench_probe refresh IMAGE COUNT      the widget's menu command Refresh, COUNT times,
//                                            each timed until the widget has handled it
//   tov_bench_probe firstuse IMAGE           the first and a second mouse move over the widget
//                                            (the first makes its hint) and its Settings...
//                                            (the first makes the dialog), each timed
//   tov_bench_probe zoom IMAGE COUNT         COUNT notches of Ctrl + wheel over the picture,
//                                            down a step and up again by turns, each timed
//                                            until the window has its new size and nothing
//                                            left to paint
//   tov_bench_probe resize W H TW TH COUNT   a window of our own showing a W x H bitmap,
//                                            resized to TW x TH and back by turns, each timed
//                                            until repainted: what any program pays for the
//                                            window's part of a zoom
//
// Prints JSON on stdout.

#include "bench_util.h"
#include "gdi_handles.h"
#include "json_text.h"
#include "process_list.h"
#include "win32/ui/widget_messages.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tov::bench::CountGdiHandles;
using tov::bench::NowMs;

struct Shown {
    DWORD pid = 0;
    HWND wnd = nullptr;
    RECT rect{};
};

// Top-level windows the system makes on a program's behalf are not its window.
bool IsSystemClass(HWND wnd) {
    char name[64] = {};
    GetClassNameA(wnd, name, sizeof(name));
    const std::string cls = name;
    return cls == "#32770" || cls == "#32768" || cls == "tooltips_class32" || cls == "IME" ||
           cls.rfind("IME", 0) == 0;
}

BOOL CALLBACK FindShown(HWND wnd, LPARAM param) {
    auto* shown = reinterpret_cast<Shown*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (pid == shown->pid && IsWindowVisible(wnd) && !IsSystemClass(wnd)) {
        shown->wnd = wnd;
        GetWindowRect(wnd, &shown->rect);
        return FALSE;
    }
    return TRUE;
}

// One start: milliseconds from CreateProcess to the first visible window (of the size wanted,
// when one is), or -1.
double TimeStart(const std::string& commandLine, int& width, int& height, int wantWidth = 0,
                 int wantHeight = 0) {
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    const double start = NowMs();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return -1;
    }
    Shown shown;
    shown.pid = process.dwProcessId;
    double took = -1;
    while (NowMs() - start < 30000) {
        EnumWindows(FindShown, reinterpret_cast<LPARAM>(&shown));
        const bool sized = wantWidth == 0 || (shown.rect.right - shown.rect.left == wantWidth &&
                                              shown.rect.bottom - shown.rect.top == wantHeight);
        if (shown.wnd && sized) {
            took = NowMs() - start;
            break;
        }
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) {
            break; // ended without a window
        }
    }
    width = shown.rect.right - shown.rect.left;
    height = shown.rect.bottom - shown.rect.top;
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return took;
}

int Startup(int runs, const std::vector<std::string>& commandLines, int wantWidth = 0,
            int wantHeight = 0) {
    std::vector<std::string> results(commandLines.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t i = 0; i < commandLines.size(); ++i) {
            int width = 0;
            int height = 0;
            const double ms = TimeStart(commandLines[i], width, height, wantWidth, wantHeight);
            char item[96];
            std::snprintf(item, sizeof(item), "%s[%.3f, %d, %d]", run ? ", " : "", ms, width,
                          height);
            results[i] += item;
        }
    }
    std::printf("[");
    for (std::size_t i = 0; i < commandLines.size(); ++i) {
        std::printf("%s{\"command\": %s, \"runs\": [%s]}", i ? ", " : "",
                    tov::bench::JsonString(commandLines[i]).c_str(), results[i].c_str());
    }
    std::printf("]\n");
    return 0;
}

// The first process with that image name, or 0.
DWORD FindProcess(const std::string& image) {
    const auto found = tov::bench::ProcessesNamed(image);
    return found && !found->empty() ? found->front().pid : 0;
}

// GDI objects (GetGuiResources where it works, else the handle table) and the size of the
// first visible window. CPU time and memory come from /proc on the Linux side: Wine answers
// GetProcessTimes and GetProcessMemoryInfo for other processes only roughly or not at all.
int Stats(const std::string& image) {
    const DWORD pid = FindProcess(image);
    if (pid == 0) {
        std::printf("{\"error\": %s}\n", tov::bench::JsonString("no process " + image).c_str());
        return 1;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) {
        std::printf("{\"error\": \"OpenProcess failed\"}\n");
        return 1;
    }
    SetLastError(0);
    long gdi = static_cast<long>(GetGuiResources(process, GR_GDIOBJECTS));
    const char* gdiSource = "GetGuiResources";
    if (GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
        gdi = CountGdiHandles(process, pid);
        gdiSource = "the handle table";
    }
    Shown shown;
    shown.pid = pid;
    EnumWindows(FindShown, reinterpret_cast<LPARAM>(&shown));
    std::printf("{\"pid\": %lu, \"gdi_objects\": %ld, \"gdi_source\": \"%s\", "
                "\"window\": [%d, %d]}\n",
                static_cast<unsigned long>(pid), gdi, gdiSource,
                static_cast<int>(shown.rect.right - shown.rect.left),
                static_cast<int>(shown.rect.bottom - shown.rect.top));
    CloseHandle(process);
    return 0;
}

// The widget's menu commands, as its window handles them.
using tov::win32::widget_messages::kRefreshCommand;
using tov::win32::widget_messages::kSettingsCommand;

// Milliseconds until the window has handled the message (it is sent, not posted), or -1.
double TimeSend(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    const double start = NowMs();
    if (!SendMessageTimeoutA(wnd, msg, wParam, lParam, SMTO_NORMAL, 30000, &result)) {
        return -1;
    }
    return NowMs() - start;
}

HWND WidgetOf(const std::string& image) {
    Shown shown;
    shown.pid = FindProcess(image);
    if (shown.pid != 0) {
        EnumWindows(FindShown, reinterpret_cast<LPARAM>(&shown));
    }
    return shown.wnd;
}

int Refresh(const std::string& image, int count) {
    HWND wnd = WidgetOf(image);
    if (!wnd) {
        std::printf("{\"error\": \"no window of %s\"}\n", image.c_str());
        return 1;
    }
    std::printf("{\"refresh_ms\": [");
    for (int i = 0; i < count; ++i) {
        std::printf("%s%.3f", i ? ", " : "", TimeSend(wnd, WM_COMMAND, kRefreshCommand, 0));
    }
    std::printf("]}\n");
    return 0;
}

// Closes the process's visible settings dialog (which saves it) and waits until it is hidden.
void CloseSettings(DWORD pid) {
    HWND dialog = nullptr;
    for (HWND wnd = FindWindowExA(nullptr, nullptr, "TForm2", nullptr); wnd;
         wnd = FindWindowExA(nullptr, wnd, "TForm2", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(wnd, &owner);
        if (owner == pid && IsWindowVisible(wnd)) {
            dialog = wnd;
        }
    }
    if (!dialog) {
        return;
    }
    TimeSend(dialog, WM_CLOSE, 0, 0);
    for (int i = 0; i < 500 && IsWindowVisible(dialog); ++i) {
        Sleep(10);
    }
}

int FirstUse(const std::string& image) {
    HWND wnd = WidgetOf(image);
    if (!wnd) {
        std::printf("{\"error\": \"no window of %s\"}\n", image.c_str());
        return 1;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    RECT r{};
    GetClientRect(wnd, &r);
    const LPARAM middle = MAKELPARAM(r.right / 2, r.bottom / 2);
    const double hoverFirst = TimeSend(wnd, WM_MOUSEMOVE, 0, middle);
    const double hoverLater =
        TimeSend(wnd, WM_MOUSEMOVE, 0, MAKELPARAM(r.right / 2 + 1, r.bottom / 2));
    const double settingsFirst = TimeSend(wnd, WM_COMMAND, kSettingsCommand, 0);
    CloseSettings(pid);
    const double settingsLater = TimeSend(wnd, WM_COMMAND, kSettingsCommand, 0);
    CloseSettings(pid);
    std::printf("{\"hover_first_ms\": %.3f, \"hover_later_ms\": %.3f, "
                "\"settings_first_ms\": %.3f, \"settings_later_ms\": %.3f}\n",
                hoverFirst, hoverLater, settingsFirst, settingsLater);
    return 0;
}

// Ctrl + wheel notches over the middle of the picture, by turns towards the user (a step
// smaller) and away (back): each from the message to the window at its new size with its
// update region painted, as seen from here. Sent, so that the wheel is handled before the
// clock starts looking at the window; the paint comes from the widget's own message loop.
int Zoom(const std::string& image, int count) {
    HWND wnd = WidgetOf(image);
    if (!wnd) {
        std::printf("{\"error\": \"no window of %s\"}\n", image.c_str());
        return 1;
    }
    std::printf("{\"zoom_ms\": [");
    for (int i = 0; i < count; ++i) {
        RECT before{};
        GetWindowRect(wnd, &before);
        RECT client{};
        GetClientRect(wnd, &client);
        POINT middle{client.right / 2, client.bottom / 2};
        ClientToScreen(wnd, &middle);
        const short delta = i % 2 == 0 ? -WHEEL_DELTA : WHEEL_DELTA;
        const double start = NowMs();
        const double handled = TimeSend(wnd, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, delta),
                                        MAKELPARAM(middle.x, middle.y));
        double took = -1;
        RECT after{};
        while (handled >= 0 && NowMs() - start < 30000) {
            GetWindowRect(wnd, &after);
            const bool resized = after.right - after.left != before.right - before.left;
            if (resized && !GetUpdateRect(wnd, nullptr, FALSE)) {
                took = NowMs() - start;
                break;
            }
            Sleep(0);
        }
        std::printf("%s[%.3f, %.3f, %d, %d]", i ? ", " : "", took, handled,
                    static_cast<int>(after.right - after.left),
                    static_cast<int>(after.bottom - after.top));
    }
    std::printf("]}\n");
    return 0;
}

// The window of Resize: paints its bitmap as the widget paints its picture.
HBITMAP resizeBitmap = nullptr;

LRESULT CALLBACK ResizeProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(wnd, &ps);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, resizeBitmap);
        RECT r{};
        GetClientRect(wnd, &r);
        BitBlt(dc, 0, 0, r.right, r.bottom, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        EndPaint(wnd, &ps);
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

int Resize(int width, int height, int targetWidth, int targetHeight, int count) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    resizeBitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (resizeBitmap == nullptr) {
        std::printf("{\"error\": \"CreateDIBSection failed\"}\n");
        return 1;
    }
    std::memset(bits, 0x7F, static_cast<std::size_t>((width * 3 + 3) & ~3) * height);
    WNDCLASSA wc{};
    wc.lpfnWndProc = ResizeProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TovBenchResize";
    RegisterClassA(&wc);
    HWND wnd = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "resize", WS_POPUP, 0, 0, width,
                               height, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(wnd, SW_SHOWNOACTIVATE);
    UpdateWindow(wnd);
    std::printf("{\"resize_ms\": [");
    for (int i = 0; i < count; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
        }
        const bool down = i % 2 == 0;
        const double start = NowMs();
        SetWindowPos(wnd, nullptr, 0, 0, down ? targetWidth : width, down ? targetHeight : height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(wnd, nullptr, TRUE);
        UpdateWindow(wnd);
        GdiFlush();
        std::printf("%s%.3f", i ? ", " : "", NowMs() - start);
    }
    std::printf("]}\n");
    DestroyWindow(wnd);
    DeleteObject(resizeBitmap);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "startup" && argc > 3) {
        return Startup(std::atoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
    }
    if (command == "shown" && argc > 5) {
        return Startup(std::atoi(argv[2]), std::vector<std::string>(argv + 5, argv + argc),
                       std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (command == "stats" && argc == 3) {
        return Stats(argv[2]);
    }
    if (command == "refresh" && argc == 4) {
        return Refresh(argv[2], std::atoi(argv[3]));
    }
    if (command == "firstuse" && argc == 3) {
        return FirstUse(argv[2]);
    }
    if (command == "resize" && argc == 7) {
        return Resize(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                      std::atoi(argv[5]), std::atoi(argv[6]));
    }
    if (command == "zoom" && argc == 4) {
        return Zoom(argv[2], std::atoi(argv[3]));
    }
    std::fprintf(stderr, "usage: tov_bench_probe startup RUNS CMDLINE... | "
                         "shown RUNS W H CMDLINE... | stats IMAGE | "
                         "refresh IMAGE COUNT | firstuse IMAGE | zoom IMAGE COUNT | "
                         "resize W H TW TH COUNT\n");
    return 2;
}
