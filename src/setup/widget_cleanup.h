#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tov::win32 {

// How long the widgets get to close themselves before the rest are ended.
inline constexpr DWORD kWidgetCloseWaitMs = 5000;

struct StoppedWidgets {
    int closed = 0; // closed themselves when asked
    int ended = 0;  // did not close in time and were ended
};

// Stops the running widgets of the installation in folder: only processes whose image is
// its Tov.Exe (or a copy an upgrade put aside), never this process. Each is asked to close
// (WM_CLOSE to its widget window), as closing the window by hand does; those still running
// after closeWaitMs are ended, and each end is awaited a bounded time.
StoppedWidgets StopWidgets(const std::string& folder, DWORD closeWaitMs = kWidgetCloseWaitMs);

struct RemovedLinks {
    int removed = 0;
    // The identities the links to the widget name (tov_<id>.lnk), removed or not.
    std::vector<std::string> widgetIds;
};

// Deletes every shell link in startupFolder whose target is widgetExe, read through
// IShellLinkA, read-only ones too; links to anything else stay. Told in problems, since each
// may start a widget that is gone at the next logon: a folder that cannot be found or
// listed, a link named as a widget's (tov_<id>.lnk) that cannot be read, and a link to
// widgetExe that cannot be deleted.
RemovedLinks RemoveLinksTo(const std::string& startupFolder, const std::string& widgetExe,
                           std::vector<std::string>& problems);

} // namespace tov::win32
