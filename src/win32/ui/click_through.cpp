#include "win32/ui/click_through.h"

#include <atomic>

namespace tov::win32 {

namespace {

// The hook's procedure has no context of its own; there is one such window per process.
std::atomic<HWND> hookWindow{nullptr};
std::atomic<UINT> hookMessage{0};

// Runs for every key typed anywhere on the desktop: only Ctrl is looked at, and only posted.
LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const DWORD key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam)->vkCode;
        if (key == VK_CONTROL || key == VK_LCONTROL || key == VK_RCONTROL) {
            // Repeats are posted too: Ctrl held before the pointer came over the window
            // takes it at the next one.
            const bool down = wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN;
            PostMessageA(hookWindow.load(std::memory_order_relaxed),
                         hookMessage.load(std::memory_order_relaxed), down ? 1 : 0, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool OpaqueConstantAlpha(HWND wnd) {
    BYTE alpha = 0;
    DWORD flags = 0;
    return GetLayeredWindowAttributes(wnd, nullptr, &alpha, &flags) && flags == LWA_ALPHA &&
           alpha == 255;
}

void SetExStyle(HWND wnd, LONG_PTR add, LONG_PTR remove) {
    const LONG_PTR before = GetWindowLongPtrA(wnd, GWL_EXSTYLE);
    const LONG_PTR after = (before | add) & ~remove;
    if (after != before) {
        SetWindowLongPtrA(wnd, GWL_EXSTYLE, after);
    }
}

} // namespace

ClickThrough::ClickThrough(HWND wnd, UINT ctrlMessage) : wnd_(wnd), ctrlMessage_(ctrlMessage) {}

ClickThrough::~ClickThrough() {
    SetOn(false);
}

bool ClickThrough::SetOn(bool on) {
    if (on == on_) {
        return true;
    }
    if (on) {
        hookWindow = wnd_;
        hookMessage = ctrlMessage_;
        hook_ = SetWindowsHookExA(WH_KEYBOARD_LL, &KeyboardHook, GetModuleHandleA(nullptr), 0);
        if (!hook_) {
            return false;
        }
        on_ = true;
        ctrlDown_ = false;
        taking_ = false;
        Reassert();
        return true;
    }
    UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
    on_ = false;
    taking_ = false;
    SetExStyle(wnd_, 0, WS_EX_TRANSPARENT);
    if (addedLayered_ && OpaqueConstantAlpha(wnd_)) {
        SetExStyle(wnd_, 0, WS_EX_LAYERED);
    }
    addedLayered_ = false;
    return true;
}

void ClickThrough::Reassert() {
    if (!on_) {
        return;
    }
    if (!(GetWindowLongPtrA(wnd_, GWL_EXSTYLE) & WS_EX_LAYERED)) {
        SetExStyle(wnd_, WS_EX_LAYERED, 0);
        // A layered window shows nothing until it has its attributes.
        SetLayeredWindowAttributes(wnd_, 0, 255, LWA_ALPHA);
        addedLayered_ = true;
    }
    if (taking_) {
        SetExStyle(wnd_, 0, WS_EX_TRANSPARENT);
    } else {
        SetExStyle(wnd_, WS_EX_TRANSPARENT, 0);
    }
}

void ClickThrough::SetMenuOpen(bool open) {
    menuOpen_ = open;
    if (!open) {
        Update();
    }
}

bool ClickThrough::Message(UINT msg, WPARAM wParam, LPARAM) {
    if (msg != ctrlMessage_) {
        return false;
    }
    ctrlDown_ = wParam != 0;
    Update();
    return true;
}

void ClickThrough::Update() {
    if (!on_ || menuOpen_) {
        return;
    }
    const bool take = ctrlDown_ && (taking_ || PointerOver());
    if (take != taking_) {
        taking_ = take;
        Reassert();
    }
}

bool ClickThrough::PointerOver() const {
    POINT pointer = {};
    RECT window = {};
    return GetCursorPos(&pointer) && GetWindowRect(wnd_, &window) && PtInRect(&window, pointer);
}

} // namespace tov::win32
