#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

// The texts of the error boxes shown meanwhile; each box is answered with OK at once.
class ErrorBoxes {
public:
    ErrorBoxes() {
        texts_.clear();
        timer_ = SetTimer(nullptr, 0, 20, &ErrorBoxes::Tick);
    }
    ~ErrorBoxes() { KillTimer(nullptr, timer_); }
    const std::vector<std::string>& Texts() const { return texts_; }

private:
    // Runs inside the box's own message loop.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        EnumThreadWindows(GetCurrentThreadId(), &ErrorBoxes::Answer, 0);
    }
    static BOOL CALLBACK Answer(HWND wnd, LPARAM) {
        char cls[32] = {};
        GetClassNameA(wnd, cls, sizeof(cls));
        if (std::string(cls) != "#32770" || !IsWindowVisible(wnd)) {
            return TRUE;
        }
        std::string text;
        EnumChildWindows(wnd, &ErrorBoxes::Collect, reinterpret_cast<LPARAM>(&text));
        texts_.push_back(text);
        PostMessageA(wnd, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    // The box's message is its one static text that is not the icon.
    static BOOL CALLBACK Collect(HWND child, LPARAM param) {
        char cls[32] = {};
        GetClassNameA(child, cls, sizeof(cls));
        char text[512] = {};
        GetWindowTextA(child, text, sizeof(text));
        if (_stricmp(cls, "Static") == 0 && text[0] != '\0') {
            *reinterpret_cast<std::string*>(param) = text;
        }
        return TRUE;
    }

    static inline std::vector<std::string> texts_;
    UINT_PTR timer_ = 0;
};
