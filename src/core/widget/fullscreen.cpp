/*
 * Decides whether the widget steps out of the topmost band for the window in front. Some windows
 * are ruled out first. Then a shell report of full screen or presentation counts on the widget's
 * monitor. Otherwise the window's rectangle must cover that monitor.
 */
#include "core/widget/fullscreen.h"

namespace tov {

namespace {

bool Covers(const ScreenRect& outer, const ScreenRect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

} // namespace

bool FullscreenInFront(const ForegroundFacts& front, const ScreenRect& widgetMonitor,
                       ShellUserState shell) {
    if (!front.present || front.ownProcess || front.desktop || !front.visible || front.minimized) {
        return false;
    }
    switch (shell) {
    case ShellUserState::FullScreenBusy:
    case ShellUserState::Direct3dFullScreen:
    case ShellUserState::Presentation:
        if (front.onWidgetMonitor) {
            return true;
        }
        break;
    default:
        break;
    }
    // An empty monitor rectangle is never covered. A maximised window with a caption is excluded
    // even where its frame overhangs.
    if (front.maximizedWithCaption || widgetMonitor.Width() <= 0 || widgetMonitor.Height() <= 0) {
        return false;
    }
    return Covers(front.rect, widgetMonitor);
}

} // namespace tov
