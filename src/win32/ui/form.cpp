/*
 * Wraps a Win32 window in a Form object. CreateHandle registers the window class once per name,
 * sizes the frame around the wanted client area and creates the window with `this` as its creation
 * parameter. StaticWndProc binds the object to the HWND at WM_NCCREATE through GWLP_USERDATA and
 * routes each later message to the virtual WndProc, or to OnDpiChanged for WM_DPICHANGED. It
 * unbinds at WM_NCDESTROY. WindowDpi and OuterSize use the per-monitor DPI functions where user32
 * has them and fall back to the system's DPI otherwise.
 */
#include "win32/ui/form.h"

#include "win32/ui/application.h"
#include "win32/os/late_binding.h"
#include "win32/os/win_error.h"

#include <exception>

namespace tov::win32 {

namespace {

// Functions of Windows 10 (1607) on: looked up, so that the program still starts on older
// systems, where every monitor has the system's DPI. Their types are written out here: mingw-w64
// declares them only for builds that need Windows 10, which ours does not.
template <typename Function> Function User32Function(const char* name) {
    // user32 is loaded in every process with windows, so no LoadLibrary is needed; callers test
    // the result before calling it.
    return LateBound<Function>(GetModuleHandleA("user32.dll"), name);
}

} // namespace

int WindowDpi(HWND wnd) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // Looked up once, on the first call, and kept for the process.
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow && wnd) {
        // A zero answer falls through to the screen's DPI below.
        if (const UINT dpi = getDpiForWindow(wnd)) {
            return static_cast<int>(dpi);
        }
    }
    // The screen DC's logical pixels per inch is the system's DPI; 96 stands in when no DC is had
    // or it reports 0 or less.
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : 96;
}

namespace {

// The outer size for a client size, with the frame of that style: drawn for a monitor of that
// DPI, or at the system's DPI when dpi is 0 (or the system cannot tell them apart).
SIZE OuterSize(DWORD style, DWORD exStyle, int clientWidth, int clientHeight, int dpi) {
    using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi =
        User32Function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
    RECT r = {0, 0, clientWidth, clientHeight};
    if (dpi <= 0 || !adjustForDpi ||
        !adjustForDpi(&r, style, FALSE, exStyle, static_cast<UINT>(dpi))) {
        // The failed call may have changed r, so the client rectangle is set again before the
        // classic adjustment.
        r = RECT{0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
    }
    // The adjusted rectangle grows into negative coordinates, so its extent is the outer size:
    // {-8, -31, 408, 308} gives 416 x 339.
    return SIZE{r.right - r.left, r.bottom - r.top};
}

} // namespace

SIZE WindowSizeForClient(HWND wnd, int clientWidth, int clientHeight, int dpi) {
    // The styles are read from the live window, so the frame matches any style change made since
    // creation.
    return OuterSize(static_cast<DWORD>(GetWindowLongPtrA(wnd, GWL_STYLE)),
                     static_cast<DWORD>(GetWindowLongPtrA(wnd, GWL_EXSTYLE)), clientWidth,
                     clientHeight, dpi);
}

Form::~Form() {
    if (handle_) {
        HWND wnd = handle_;
        // Unbinding before DestroyWindow sends the messages of the destruction straight to
        // DefWindowProcA, not to virtual handlers of an object being destroyed.
        SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
        handle_ = nullptr;
        DestroyWindow(wnd);
    }
}

void Form::CreateHandle(const FormStyle& s) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    // A class of that name already registered is reused as it is, with its first class style and
    // procedure.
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
    // No window yet, so no monitor of its own: the frame at the system's DPI.
    const SIZE size = OuterSize(s.style, s.exStyle, s.clientWidth, s.clientHeight, 0);
    // The application window becomes the owner; `this` reaches StaticWndProc in the WM_NCCREATE
    // create parameters.
    HWND wnd = CreateWindowExA(s.exStyle, s.className, s.caption, s.style, s.left, s.top, size.cx,
                               size.cy, app_.Handle(), nullptr, app_.Instance(), this);
    if (!wnd) {
        ThrowLastError();
    }
}

// The outer window's screen position, not the client area's; 0 if GetWindowRect fails.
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
    const SIZE size = WindowSizeForClient(handle_, width, height, 0);
    SetWindowPos(handle_, nullptr, 0, 0, size.cx, size.cy,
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

void Form::OnDpiChanged(int, const RECT&) {}

LRESULT Form::Default(UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(handle_, msg, wParam, lParam);
}

LRESULT CALLBACK Form::StaticWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    // WM_NCCREATE is the first message that carries the create parameters; any message before it
    // finds no Form and goes to DefWindowProcA.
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
    // The last message of the window: the object lets go, so its destructor does not destroy the
    // window again.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
        form->handle_ = nullptr;
        return DefWindowProcA(wnd, msg, wParam, lParam);
    }
    try {
        if (msg == kDpiChangedMessage) {
            // HIWORD of wParam is the new vertical DPI; lParam points to the suggested rectangle.
            form->OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        }
        return form->WndProc(msg, wParam, lParam);
    } catch (const std::exception& e) {
        form->app_.ShowException(e);
    } catch (...) {
        form->app_.ShowException(std::string("Unknown error"));
    }
    return 0;
}

} // namespace tov::win32
