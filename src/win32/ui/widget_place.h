#pragma once

#include "core/widget/widget_options.h"

#include <windows.h>

namespace tov::win32 {

// Keeps a widget window where its user put it among the other windows: in the topmost band,
// as an ordinary window that others cover, or under every window on the desktop.
//
// The widget's owner (the hidden application window, created topmost) goes along: an owned
// window never lies below its owner, so a topmost owner would hold the widget up. On the
// desktop the shell's desktop window becomes the owner, so that showing the desktop leaves the
// widget shown; where there is none (as under Wine) it has no owner meanwhile. Leaving the
// desktop gives the widget its first owner back.
class WidgetPlacer {
public:
    explicit WidgetPlacer(HWND widget);
    WidgetPlacer(const WidgetPlacer&) = delete;
    WidgetPlacer& operator=(const WidgetPlacer&) = delete;

    void Apply(WidgetPlace place);
    WidgetPlace Place() const { return place_; }

    // The window procedure calls this first: on the desktop, every z-order change becomes one
    // to the bottom, and a click does not activate the widget. True when it gave the answer.
    bool Message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    HWND widget_;
    HWND firstOwner_;
    WidgetPlace place_ = WidgetPlace::OnTop;
};

} // namespace tov::win32
