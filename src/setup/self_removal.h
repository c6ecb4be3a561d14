#pragma once

#include <string>

namespace tov::win32 {

// Where the uninstaller puts its own running file, in the temporary folder: a running
// program's file can be moved but not deleted.
std::string RunningCopyPath();

// Starts a short-lived helper that waits for this process to end and then deletes its
// running copy (RunningCopyPath). The helper runs from a copy of its own, opened for
// deletion on close, so that it goes once the helper ends; no administrator rights needed.
// Does nothing when the helper cannot be started: the copy then stays in the temporary folder.
void RemoveRunningCopyOnExit();

// The helper's side: when commandLine is the helper's, waits for the uninstaller to end,
// deletes its running copy and returns true; false for any other line.
bool RunRemovalHelper(const std::string& commandLine);

} // namespace tov::win32
