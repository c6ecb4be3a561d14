#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace tov::win32 {

// The application's title, the caption of every message box: the executable's file name
// without its extension.
std::string ExecutableTitle();

// The application's error box: the message with the error box's full stop, the title as
// caption, the error icon and OK. Also where no application object could be made.
void ShowErrorBox(HWND owner, const std::string& message);

// The process's application object: the hidden top-level window that owns
// both forms, the title, the command line and the message loop.
class Application {
public:
    // Tests pass a command line of their own.
    explicit Application(HINSTANCE instance, const std::string& commandLine = GetCommandLineA());
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    ~Application();

    HINSTANCE Instance() const { return instance_; }
    HWND Handle() const { return handle_; }
    // The executable's file name without its extension.
    const std::string& Title() const { return title_; }

    // The command line as split, the program's path first.
    const std::vector<std::string>& CommandLine() const { return commandLine_; }

    // The application's error box for an exception that escaped a handler.
    void ShowException(const std::exception& error) const;
    void ShowException(const std::string& message) const;
    // A plain message box: text, OK, no icon, the title as caption.
    void ShowMessage(const std::string& text) const;

    // Runs until the main window is gone. preTranslate sees every message
    // first (a dialog's keyboard navigation) and may take it.
    void Run(const std::function<bool(MSG&)>& preTranslate = {});

private:
    static LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;

    HINSTANCE instance_;
    HWND handle_ = nullptr;
    std::string title_;
    std::vector<std::string> commandLine_;
};

} // namespace tov::win32
