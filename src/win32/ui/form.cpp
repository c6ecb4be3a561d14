#include "win32/ui/form.h"

#include "win32/ui/application.h"
#include "win32/os/late_binding.h"
#include "win32/os/win_error.h"

#include <exception>

namespace tov::win32 {

namespace {

// Functions of Windows 10 (1607) on: looked up, so that the program still starts on older
// systems, where every monitor has the system's DPI.
template <typename Function> Function User32Function(const char* name) {
    return LateBound<Function>(GetModuleHandleA("user32.dll"), name);
}

} // namespace

int WindowDpi(HWND wnd) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow && wnd) {
        if (const UINT dpi = getDpiForWindow(wnd)) {
            return static_cast<int>(dpi);
        }
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : 96;
}

SIZE WindowSizeForClient(HWND wnd, int clientWidth, int clientHeight, int dpi) {
    using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi =
        User32Function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
    const auto style = static_cast<DWORD>(GetWindowLongPtrA(wnd, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrA(wnd, GWL_EXSTYLE));
    RECT r = {0, 0, clientWidth, clientHeight};
    if (!adjustForDpi || !adjustForDpi(&r, style, FALSE, exStyle, static_cast<UINT>(dpi))) {
        r = RECT{0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
    }
    return SIZE{r.right - r.left, r.bottom - r.top};
}

Form::~Form() {
    if (handle_) {
        HWND wnd = handle_;
        SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
        handle_ = nullptr;
        DestroyWindow(wnd);
    }
}

void Form::CreateHandle(const FormStyle& s) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    if (!GetClassInfoExA(app_.Instance(), s.className, &wc)) {
        wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = s.classStyle;
        wc.lpfnWndProc = &Form::StaticWndProc;
        wc.hInstance = app_.Instance();
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        wc.lpszClassName = s.className;
        if (!RegisterClassExA(&wc)) {
            ThrowLastError();
        }
    }
    RECT r = {0, 0, s.clientWidth, s.clientHeight};
    AdjustWindowRectEx(&r, s.style, FALSE, s.exStyle);
    HWND wnd =
        CreateWindowExA(s.exStyle, s.className, s.caption, s.style, s.left, s.top, r.right - r.left,
                        r.bottom - r.top, app_.Handle(), nullptr, app_.Instance(), this);
    if (!wnd) {
        ThrowLastError();
    }
}

int Form::Left() const {
    RECT r = {};
    GetWindowRect(handle_, &r);
    return r.left;
}

int Form::Top() const {
    RECT r = {};
    GetWindowRect(handle_, &r);
    return r.top;
}

void Form::SetClientSize(int width, int height) {
    RECT r = {0, 0, width, height};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrA(handle_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrA(handle_, GWL_EXSTYLE)));
    SetWindowPos(handle_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void Form::Show() {
    ShowWindow(handle_, SW_SHOWNORMAL);
}

void Form::Hide() {
    ShowWindow(handle_, SW_HIDE);
}

LRESULT Form::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return Default(msg, wParam, lParam);
}

LRESULT Form::Default(UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(handle_, msg, wParam, lParam);
}

LRESULT CALLBACK Form::StaticWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    if (msg == WM_NCCREATE) {
        auto* created = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* form = static_cast<Form*>(created->lpCreateParams);
        form->handle_ = wnd;
        SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    if (!form) {
        return DefWindowProcA(wnd, msg, wParam, lParam);
    }
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
        form->handle_ = nullptr;
        return DefWindowProcA(wnd, msg, wParam, lParam);
    }
    try {
        return form->WndProc(msg, wParam, lParam);
    } catch (const std::exception& e) {
        form->app_.ShowException(e);
    } catch (...) {
        form->app_.ShowException(std::string("Unknown error"));
    }
    return 0;
}

} // namespace tov::win32
