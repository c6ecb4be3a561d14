#pragma once

#include <string>

namespace tov::win32 {

// Ends the running widgets of the installation in folder: only processes whose image is
// its Tov.Exe (or a copy an upgrade put aside), never this process. Waits a bounded time
// for each to end. Returns how many were ended.
int EndWidgets(const std::string& folder);

// Deletes every shell link in startupFolder whose target is widgetExe, read through
// IShellLinkA; links to anything else stay. Returns how many were deleted.
int RemoveLinksTo(const std::string& startupFolder, const std::string& widgetExe);

} // namespace tov::win32
