#pragma once

#include <string>

namespace tov::win32 {

// The current user's Startup folder, without a trailing backslash; empty text
// when the shell cannot supply it. Looked up anew on every call.
std::string StartupFolder();

// Writes folder\linkName.lnk through the shell's link object. Failures of the
// link object leave the file unwritten without a word; only a link object
// without IShellLinkA or IPersistFile raises "Interface not supported".
void CreateStartupShortcut(const std::string& folder, const std::string& target,
                           const std::string& arguments, const std::string& workingFolder,
                           const std::string& iconFile, const std::string& linkName);

// Whether folder\linkName.lnk exists.
bool StartupShortcutExists(const std::string& folder, const std::string& linkName);

// Deletes folder\linkName.lnk; a link that is already gone is no error.
void DeleteStartupShortcut(const std::string& folder, const std::string& linkName);

} // namespace tov::win32
