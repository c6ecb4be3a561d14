/*
 * Records and dismisses the modal dialogs a test brings up, so the test runs unattended and can
 * inspect afterwards what was shown. A thread timer fires from whatever message loop is running,
 * including a message box's own. On each tick it walks the thread's windows, records each visible
 * dialog's text, caption, owner and icon, and posts OK to close it. The records live in static
 * vectors because neither the timer nor the enumeration callbacks get an instance pointer.
 * Constructing an instance empties them.
 */
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

// The error boxes shown meanwhile; each box is answered with OK at once.
class ErrorBoxes {
public:
    struct Box {
        std::string text;
        std::string caption;
        HWND owner;
        bool icon; // an icon beside the text
    };

    ErrorBoxes() {
        texts_.clear();
        boxes_.clear();
        // This is a thread timer: with no window, the returned id is what KillTimer needs. The
        // callback runs every 20 ms, but only while this thread pumps messages.
        timer_ = SetTimer(nullptr, 0, 20, &ErrorBoxes::Tick);
    }
    ~ErrorBoxes() { KillTimer(nullptr, timer_); }
    const std::vector<std::string>& Texts() const { return texts_; }
    const std::vector<Box>& Boxes() const { return boxes_; }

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
        Box box{"", "", GetWindow(wnd, GW_OWNER), false};
        EnumChildWindows(wnd, &ErrorBoxes::Collect, reinterpret_cast<LPARAM>(&box));
        char caption[256] = {};
        GetWindowTextA(wnd, caption, sizeof(caption));
        box.caption = caption;
        texts_.push_back(box.text);
        boxes_.push_back(box);
        PostMessageA(wnd, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    // The box's message is its one static text that is not the icon.
    static BOOL CALLBACK Collect(HWND child, LPARAM param) {
        char cls[32] = {};
        GetClassNameA(child, cls, sizeof(cls));
        char text[512] = {};
        GetWindowTextA(child, text, sizeof(text));
        auto& box = *reinterpret_cast<Box*>(param);
        if (_stricmp(cls, "Static") != 0) {
            return TRUE;
        }
        if ((GetWindowLongPtrA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            box.icon = true;
        } else if (text[0] != '\0') {
            box.text = text;
        }
        return TRUE;
    }

    static inline std::vector<std::string> texts_;
    static inline std::vector<Box> boxes_;
    UINT_PTR timer_ = 0;
};
