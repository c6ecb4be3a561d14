#pragma once

#include <windows.h>

#include <string>

namespace tov::win32 {

class Application;

// WM_DPICHANGED, which headers for older Windows do not name.
inline constexpr UINT kDpiChangedMessage = 0x02E0;

// The DPI of the monitor a window is on, as the program sees it (96 where the system
// cannot tell, or where it scales the program itself).
int WindowDpi(HWND wnd);

// The outer size of a window of that style whose client area has that size, with the frame
// drawn for a monitor of that DPI (0: at the system's DPI).
SIZE WindowSizeForClient(HWND wnd, int clientWidth, int clientHeight, int dpi);

struct FormStyle {
    const char* className;
    const char* caption;
    DWORD style;
    DWORD exStyle;
    int left;
    int top;
    int clientWidth;
    int clientHeight;
    UINT classStyle;
};

// Base of our windows: owns its HWND and routes messages to virtual handlers.
// `this` travels in GWLP_USERDATA from WM_NCCREATE on.
class Form {
public:
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form();

    HWND Handle() const { return handle_; }
    Application& App() const { return app_; }

    int Left() const;
    int Top() const;
    // The frame drawn at the system's DPI.
    void SetClientSize(int width, int height);
    void Show();
    void Hide();

protected:
    explicit Form(Application& app) : app_(app) {}
    // Creates the window hidden, owned by the application window.
    void CreateHandle(const FormStyle& style);
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // WM_DPICHANGED, which comes here instead of to WndProc: the window is on a monitor of that
    // DPI now, and the system suggests that rectangle for it. By default the window keeps its
    // place and size, as the widget does (its picture keeps its pixels on every monitor); a
    // window laid out for its DPI lays itself out anew here and takes the suggested place.
    virtual void OnDpiChanged(int dpi, const RECT& suggested);
    LRESULT Default(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK StaticWndProc(HWND wnd, UINT msg, WPARAM wParam,
                                          LPARAM lParam) noexcept;

    Application& app_;
    HWND handle_ = nullptr;
};

} // namespace tov::win32
