#include "win32/ui/click_through.h"

#include "win32/ui/layered_opacity.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tov::win32::ClickThrough;

constexpr UINT kCtrlMessage = WM_APP + 7;

HWND MakeShownWindow() {
    static const ATOM cls = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = &DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TovClickThroughTest";
        return RegisterClassA(&wc);
    }();
    (void)cls;
    HWND wnd = CreateWindowExA(WS_EX_TOOLWINDOW, "TovClickThroughTest", "", WS_POPUP, 100, 100, 80,
                               60, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ShowWindow(wnd, SW_SHOWNOACTIVATE);
    return wnd;
}

LONG_PTR ExStyle(HWND wnd) {
    return GetWindowLongPtrA(wnd, GWL_EXSTYLE);
}

// Draws the window with per-pixel alpha, as the presenter does for a transparent picture.
void DrawWithUpdateLayeredWindow(HWND wnd) {
    SetWindowLongPtrA(wnd, GWL_EXSTYLE, ExStyle(wnd) | WS_EX_LAYERED);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 80, 60);
    HGDIOBJ old = SelectObject(memory, bitmap);
    POINT origin = {0, 0};
    SIZE size = {80, 60};
    BLENDFUNCTION blend = tov::win32::OpacityBlend(100);
    UpdateLayeredWindow(wnd, screen, nullptr, &size, memory, &origin, 0, &blend, ULW_ALPHA);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// Whoever else made the window layered keeps it so, in the mode it chose.
TEST(ClickThrough, AddsOnlyWhatItNeedsAndLeavesOthersLayeringAlone) {
    enum class Before { Plain, HalfOpaque, PerPixel };
    for (Before before : {Before::Plain, Before::HalfOpaque, Before::PerPixel}) {
        const int n = static_cast<int>(before);
        HWND wnd = MakeShownWindow();
        if (before == Before::HalfOpaque) {
            tov::win32::ApplyLayeredOpacity(wnd, 50);
        } else if (before == Before::PerPixel) {
            DrawWithUpdateLayeredWindow(wnd);
        }
        {
            ClickThrough through(wnd, kCtrlMessage);
            ASSERT_TRUE(through.SetOn(true)) << n;
            EXPECT_EQ(ExStyle(wnd) & (WS_EX_LAYERED | WS_EX_TRANSPARENT),
                      WS_EX_LAYERED | WS_EX_TRANSPARENT)
                << n;
            through.SetOn(false);
            EXPECT_EQ(ExStyle(wnd) & WS_EX_TRANSPARENT, 0) << n;
            EXPECT_EQ((ExStyle(wnd) & WS_EX_LAYERED) != 0, before != Before::Plain) << n;
            BYTE alpha = 0;
            DWORD flags = 0;
            const bool constant = GetLayeredWindowAttributes(wnd, nullptr, &alpha, &flags);
            if (before == Before::HalfOpaque) {
                EXPECT_TRUE(constant);
                EXPECT_EQ(alpha, 128);
            } else if (before == Before::PerPixel) {
                // Setting a constant alpha would have turned the window from per-pixel drawing.
                EXPECT_FALSE(constant);
            }
            through.SetOn(true);
        }
        // Gone while on: the window takes clicks again.
        EXPECT_EQ(ExStyle(wnd) & WS_EX_TRANSPARENT, 0) << n;
        DestroyWindow(wnd);
    }
}

// The posted Ctrl notes are sent by hand here: this proves the reaction, not the hook.
TEST(ClickThrough, CtrlOverTheWindowTakesTheMouseButNotWhileTheMenuIsOpen) {
    HWND wnd = MakeShownWindow();
    ClickThrough through(wnd, kCtrlMessage);
    ASSERT_TRUE(through.SetOn(true));
    const auto ctrl = [&](bool down) {
        EXPECT_TRUE(through.Message(kCtrlMessage, down ? 1 : 0, 0));
    };
    const auto takes = [&] { return (ExStyle(wnd) & WS_EX_TRANSPARENT) == 0; };

    SetCursorPos(20, 20); // beside the window
    ctrl(true);
    EXPECT_FALSE(takes());
    SetCursorPos(130, 120); // held on over the window: the next repeat takes it
    ctrl(true);
    EXPECT_TRUE(takes());
    EXPECT_TRUE(through.Taking());
    SetCursorPos(20, 20); // dragged away with Ctrl held: still the window's
    ctrl(true);
    EXPECT_TRUE(takes());
    ctrl(false);
    EXPECT_FALSE(takes());

    SetCursorPos(130, 120);
    ctrl(true);
    through.SetMenuOpen(true);
    ctrl(false);
    EXPECT_TRUE(takes()) << "the open menu keeps the mouse where it is";
    through.SetMenuOpen(false);
    EXPECT_FALSE(takes());

    through.SetMenuOpen(true);
    ctrl(true);
    EXPECT_FALSE(takes());
    through.SetMenuOpen(false);
    EXPECT_TRUE(takes()) << "Ctrl still held over the window as the menu closes";
    ctrl(false);

    EXPECT_FALSE(through.Message(WM_MOUSEMOVE, 0, 0));
    DestroyWindow(wnd);
}

// The hook itself, fed by the system's input: only Ctrl reaches the window.
TEST(ClickThrough, TheHookPostsCtrlAndNothingElse) {
    HWND wnd = MakeShownWindow();
    ClickThrough through(wnd, kCtrlMessage);
    ASSERT_TRUE(through.SetOn(true));
    const auto key = [](WORD vk, bool up) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        SendInput(1, &input, sizeof(input));
    };
    key(VK_SHIFT, false);
    key(VK_SHIFT, true);
    key(VK_LCONTROL, false);
    key(VK_LCONTROL, true);
    // The up note is the last: wait for it, not for a time.
    std::vector<WPARAM> notes;
    const DWORD start = GetTickCount();
    MSG msg;
    while ((notes.empty() || notes.back() != 0) && GetTickCount() - start < 20000) {
        if (PeekMessageA(&msg, wnd, kCtrlMessage, kCtrlMessage, PM_REMOVE)) {
            notes.push_back(msg.wParam);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == kCtrlMessage) {
                    notes.push_back(msg.wParam);
                } else {
                    DispatchMessageA(&msg);
                }
            }
        }
    }
    EXPECT_EQ(notes, (std::vector<WPARAM>{1, 0}));
    DestroyWindow(wnd);
}

} // namespace
