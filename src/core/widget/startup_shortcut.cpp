/*
 * Builds the startup shortcut that starts one widget again at logon. The target is always the
 * widget program in the installation folder, and the working folder is that folder too. The
 * arguments are command-line items 1 to 3, then a left and a top position, then the identity.
 * These are the six arguments that ReadWidgetArgs and ReadInstanceId read back as elements 1 to 6.
 * ShortcutAtAdd passes the command line's own position texts, while ShortcutAtPosition passes the
 * window's integers; both go through MakeShortcut and ShortcutArguments.
 */
#include "core/widget/startup_shortcut.h"

#include "core/text/command_line.h"

#include <algorithm>

namespace tov {

namespace {

// Missing items are empty, as the command line's own lookup gives them.
std::string Item(const std::vector<std::string>& commandLine, std::size_t index) {
    return index < commandLine.size() ? commandLine[index] : std::string();
}

StartupShortcut MakeShortcut(const std::string& installDir,
                             const std::vector<std::string>& commandLine, const std::string& left,
                             const std::string& top, const std::string& instanceId) {
    // The order here fixes where the widget finds each argument on its next start: items 1 to 3
    // land at elements 1 to 3, the position at 4 and 5, and the identity at 6.
    return StartupShortcut{WidgetProgramPath(installDir),
                           ShortcutArguments({Item(commandLine, 1), Item(commandLine, 2),
                                              Item(commandLine, 3), left, top, instanceId}),
                           installDir, ShortcutLinkName(instanceId)};
}

} // namespace

StartupShortcut ShortcutAtAdd(const std::string& installDir,
                              const std::vector<std::string>& commandLine,
                              const std::string& instanceId) {
    // Items 4 and 5 are copied as text without conversion, so whatever position the widget was
    // started with is written back unchanged.
    return MakeShortcut(installDir, commandLine, Item(commandLine, 4), Item(commandLine, 5),
                        instanceId);
}

StartupShortcut ShortcutAtPosition(const std::string& installDir,
                                   const std::vector<std::string>& commandLine, std::int32_t left,
                                   std::int32_t top, const std::string& instanceId) {
    // std::to_string writes plain decimal with a leading minus sign for negative coordinates, for
    // example -1920 on a monitor left of the main one.
    return MakeShortcut(installDir, commandLine, std::to_string(left), std::to_string(top),
                        instanceId);
}

std::string ShortcutArguments(const std::vector<std::string>& items) {
    std::string line;
    for (const std::string& item : items) {
        if (!line.empty()) {
            line += ' ';
        }
        // Only separators trigger quoting, so "a b" is written as "a b" in quotes, while a plain
        // path stays bare.
        const bool needsQuotes = std::any_of(item.begin(), item.end(), [](char c) {
            return IsArgumentSeparator(static_cast<unsigned char>(c));
        });
        if (needsQuotes) {
            line += '"' + item + '"';
        } else {
            line += item;
        }
    }
    return line;
}

std::string ShortcutLinkName(const std::string& instanceId) {
    return "tov_" + instanceId;
}

} // namespace tov
