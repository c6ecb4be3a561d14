#pragma once

#include <windows.h>

namespace tov::win32 {

// Lets clicks, the wheel and the pointer pass through a window to whatever lies below, while
// Ctrl held with the pointer over the window gives the window the mouse back (so that its menu
// can turn this off again).
//
// Style rule, for whoever else makes the window layered (opacity, per-pixel alpha): this class
// only ever adds and removes WS_EX_TRANSPARENT. It adds WS_EX_LAYERED only where the window
// lacks it, then with a fully opaque constant alpha, and takes it off again when turned off
// only if the window still has that opaque constant alpha (a window since given another alpha
// or drawn with UpdateLayeredWindow keeps it). Someone who takes WS_EX_LAYERED off while this
// is on breaks it: ask On() first, and call Reassert() after changing the extended style.
//
// While on, a low-level keyboard hook of this thread notes Ctrl going down and up and posts
// `ctrlMessage` to the window (wParam 1 down, 0 up); nothing else runs per key, no timer. One
// window of the process at a time can be on.
class ClickThrough {
public:
    ClickThrough(HWND wnd, UINT ctrlMessage);
    ClickThrough(const ClickThrough&) = delete;
    ClickThrough& operator=(const ClickThrough&) = delete;
    ~ClickThrough();

    // False when the hook was refused (the window then takes every click, as when off).
    bool SetOn(bool on);
    bool On() const { return on_; }
    // Whether the window has the mouse now, Ctrl being held over it.
    bool Taking() const { return taking_; }

    // While the window's menu is open the window keeps the mouse as it has it; when the menu
    // closes, it has the mouse only if Ctrl is still held over it.
    void SetMenuOpen(bool open);

    void Reassert();

    // The window procedure passes every message; true for ctrlMessage, which is then handled.
    bool Message(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    void Update();
    bool PointerOver() const;

    HWND wnd_;
    UINT ctrlMessage_;
    HHOOK hook_ = nullptr;
    bool on_ = false;
    bool addedLayered_ = false;
    bool ctrlDown_ = false;
    bool menuOpen_ = false;
    bool taking_ = false;
};

} // namespace tov::win32
