#pragma once

#include <windows.h>

#include <string>

namespace tov::win32 {

class Application;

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
    void SetBounds(int left, int top, int width, int height);
    void SetClientSize(int width, int height);
    void Show();
    void Hide();

protected:
    explicit Form(Application& app) : app_(app) {}
    // Creates the window hidden, owned by the application window.
    void CreateHandle(const FormStyle& style);
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT Default(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK StaticWndProc(HWND wnd, UINT msg, WPARAM wParam,
                                          LPARAM lParam) noexcept;

    Application& app_;
    HWND handle_ = nullptr;
};

} // namespace tov::win32
