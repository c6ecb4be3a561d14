#pragma once

#include "core/widget/screen_rescue.h"

namespace tov {

// What the shell says of the user's state (SHQueryUserNotificationState), as far as stepping
// aside goes; Unknown where the system does not tell.
enum class ShellUserState { Unknown, Other, FullScreenBusy, Direct3dFullScreen, Presentation };

// The window in front, as the widget sees it when the foreground or its place changes.
struct ForegroundFacts {
    bool present = false;    // there is a foreground window
    bool ownProcess = false; // the widget's own: its menu, its settings dialog
    bool desktop = false;    // the shell's desktop, which spans every monitor
    bool visible = false;
    bool minimized = false;
    // A maximised window keeps its caption and frame; where the taskbar hides itself its frame
    // reaches past the monitor all the same, and it is still no full-screen program.
    bool maximizedWithCaption = false;
    ScreenRect rect;              // its window rectangle
    bool onWidgetMonitor = false; // the monitor nearest it is the widget's
};

// Whether the widget leaves the topmost band for the window in front: a visible window of
// another process that covers the whole of the widget's monitor (its monitor rectangle, not
// the work area), or that the shell reports as full screen or presenting while it is on the
// widget's monitor. Widgets on other monitors stay.
bool FullscreenInFront(const ForegroundFacts& front, const ScreenRect& widgetMonitor,
                       ShellUserState shell);

} // namespace tov
