#include "win32/ui/application.h"

#include "core/text/command_line.h"
#include "core/text/error.h"
#include "win32/os/win_error.h"

namespace tov::win32 {

namespace {

// The class name automation tools know the hidden application window by.
constexpr const char* kApplicationClass = "TApplication";

} // namespace

std::string ExecutableTitle() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name(path);
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

void ShowErrorBox(HWND owner, const std::string& message) {
    MessageBoxA(owner, ErrorBoxText(message).c_str(), ExecutableTitle().c_str(),
                MB_OK | MB_ICONERROR);
}

Application::Application(HINSTANCE instance, const std::string& commandLine)
    : instance_(instance), title_(ExecutableTitle()),
      commandLine_(SplitCommandLine(commandLine,
                                    [](unsigned char c) { return IsDBCSLeadByte(c) != FALSE; })) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Application::WndProc;
    wc.hInstance = instance_;
    wc.lpszClassName = kApplicationClass;
    wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    RegisterClassExA(&wc);
    // Never shown; created without the app-window bit so it carries no
    // taskbar button of its own. Topmost from the start: once it owns a
    // window, Wine no longer lets the z-order call make it topmost.
    handle_ = CreateWindowExA(WS_EX_TOPMOST, kApplicationClass, title_.c_str(),
                              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                              0, 0, 0, 0, nullptr, nullptr, instance_, nullptr);
    if (!handle_) {
        ThrowLastError();
    }
}

Application::~Application() {
    if (handle_) {
        DestroyWindow(handle_);
    }
}

void Application::ShowException(const std::exception& error) const {
    ShowException(std::string(error.what()));
}

void Application::ShowException(const std::string& message) const {
    ShowErrorBox(handle_, message);
}

void Application::ShowMessage(const std::string& text) const {
    // No owner: the box is centred on the screen.
    MessageBoxA(nullptr, text.c_str(), title_.c_str(), MB_OK);
}

void Application::Run(const std::function<bool(MSG&)>& preTranslate) {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (preTranslate && preTranslate(msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

LRESULT CALLBACK Application::WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

} // namespace tov::win32
