#pragma once

#include <string>
#include <vector>

namespace tov {

enum class SetupAction { Install, Uninstall, Set, Help, ResetKey };

// What TovSetup.exe was asked to do.
struct SetupOptions {
    SetupAction action = SetupAction::Install;
    bool silent = false; // /S: no windows, messages on the console
    bool purge = false;  // /purge: uninstall removes the settings as well
    std::string folder;  // /D=<folder> as given; empty for the default
    std::string name;    // /set <name> <value>
    std::string value;
};

// Splits arguments by the rules Windows programs share (those of the C runtime): blanks
// and tabs separate outside double quotes; 2n backslashes before a quote give n and the
// quote opens or closes a stretch, 2n+1 give n and a literal quote; "" inside a stretch is
// a literal quote; other backslashes are ordinary. The text holds arguments only.
std::vector<std::string> SplitSetupArguments(const std::string& text);

// Reads the whole command line, the program's path first. /D= takes the rest of the line
// as the folder, blanks included (quotes around it are dropped), so it comes last. Raises
// tov::Error with a message for the user on anything it does not understand.
SetupOptions ParseSetupCommandLine(const std::string& commandLine);

// Whether the line asks for silent mode, even when it is otherwise wrong: the complaint
// about it must go where the caller looks.
bool WantsSilent(const std::string& commandLine);

// The names /set accepts: the settings dialog's seven values and the switches https,
// fullscreen and pause.
const std::vector<std::string>& SettableNames();

// The listed spelling of name, matched without regard to case as the registry does;
// raises tov::Error naming the accepted names for any other.
std::string SettableName(const std::string& name);

// Refuses values the widget could not use at start-up (it would show an error box every
// time): a port that is no integer, a period that is no valid period. Empty text is fine
// for both: it keeps the widget's default. The switches take exactly "0" or "1".
void CheckSettingValue(const std::string& name, const std::string& value);

// The proxy's four values, which the first-run import of the browser's proxy would replace.
bool IsProxySetting(const std::string& name);

// The short help that /? shows.
std::string SetupUsage();

} // namespace tov
