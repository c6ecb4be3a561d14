#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tov {

// The widget's program, in the installation folder.
inline constexpr const char* kWidgetExeName = "Tov.Exe";

// Always built from the installation folder, never from the running program's path: the
// shortcut and the browser's host start the installed widget.
inline std::string WidgetProgramPath(const std::string& installDir) {
    return installDir + "\\" + kWidgetExeName;
}

// What a widget's startup shortcut holds besides its folder; the icon stays empty.
struct StartupShortcut {
    std::string Target;
    std::string Arguments;
    std::string WorkingFolder;
    std::string LinkName; // the file name without ".lnk", also the description
};

// The shortcut written when a widget is added: items 1 to 5 of the command line (the
// program's path first) in their own text, then the new identity.
StartupShortcut ShortcutAtAdd(const std::string& installDir,
                              const std::vector<std::string>& commandLine,
                              const std::string& instanceId);

// The shortcut written after a button release: items 1 to 3 of the command line, the window's
// position in decimal, then the identity; the next logon starts the widget there.
StartupShortcut ShortcutAtPosition(const std::string& installDir,
                                   const std::vector<std::string>& commandLine, std::int32_t left,
                                   std::int32_t top, const std::string& instanceId);

// The shortcut's argument line: the items joined by single blanks. An item holding a separator
// is put in double quotes so that it splits back whole; items never hold a quote, since
// splitting drops them all.
std::string ShortcutArguments(const std::vector<std::string>& items);

// "tov_" + the identity.
std::string ShortcutLinkName(const std::string& instanceId);

} // namespace tov
