// TovAdd.exe: the window that takes a picture dragged from any browser, or pasted, and starts
// a widget for it. One window per user session: a second start brings it to the front.
#include "add/add_window.h"
#include "win32/os/widget_launcher.h"
#include "win32/ui/application.h"

#include <windows.h>
#include <ole2.h>

#include <exception>

namespace {

constexpr const char* kSingleWindowMutex = "Local\\TovAddWindow";

// The first start may still be making its window: look for it a little while.
void BringOpenWindowForward() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (HWND open = FindWindowA(tov::kAddWindowClass, nullptr)) {
            if (IsIconic(open)) {
                ShowWindow(open, SW_RESTORE);
            }
            SetForegroundWindow(open);
            return;
        }
        Sleep(50);
    }
}

class OleSession {
public:
    OleSession() : ok_(SUCCEEDED(OleInitialize(nullptr))) {}
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
    ~OleSession() {
        if (ok_) {
            OleUninitialize();
        }
    }

private:
    bool ok_;
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Held until the process ends; the system closes it then.
    HANDLE single = CreateMutexA(nullptr, FALSE, kSingleWindowMutex);
    if (single && GetLastError() == ERROR_ALREADY_EXISTS) {
        BringOpenWindowForward();
        return 0;
    }
    try {
        // Drag and drop and the clipboard's data object want OLE on this thread.
        const OleSession ole;
        tov::win32::Application app(instance);
        tov::win32::ProcessWidgetLauncher launcher;
        tov::win32::RegistryHostSettings settings;
        tov::win32::AddWindow window(app, launcher, settings);
        window.Show();
        SetForegroundWindow(window.Handle());
        app.Run([&window](MSG& msg) { return window.PreTranslate(msg); });
    } catch (const std::exception& e) {
        MessageBoxA(nullptr, e.what(), "TovAdd", MB_OK | MB_ICONERROR);
        return 1;
    }
    return 0;
}
