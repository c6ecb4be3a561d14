/*
 * Turns TovSetup's command line into SetupOptions and checks the values /set may store. Tokenize
 * splits the text after the program's path by the C runtime's quoting rules and keeps where each
 * argument began, so ParseSetupCommandLine can hand /D= the raw rest of the line through
 * FolderFromRaw instead of the split pieces. The parser only records flags inside its loop and
 * resolves their combinations after it, so /S, /uninstall, /purge and /set may come in any order
 * while /D= must come last. WantsSilent walks the same tokens without throwing, and SettableNames
 * feeds both the name check and the help text.
 */
#include "core/setup/setup_options.h"

#include "core/text/ascii.h"
#include "core/settings/apply_settings.h"
#include "core/settings/switches.h"
#include "core/text/error.h"
#include "core/text/integer.h"

#include <cstddef>

namespace tov {

namespace {

// Only blank and tab separate here, unlike IsArgumentSeparator, which takes every character from 1
// to 32.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// One argument after unquoting, with the offset of its first character in the original line, so
// that /D= can go back to the raw text.
struct RawArgument {
    std::string text;
    std::size_t start; // where it begins in the line
};

// Example: the text a\\"b c" gives one argument a\b c: two backslashes before the quote leave one,
// the quote opens a stretch, the blank inside it is kept, and the last quote closes it.
std::vector<RawArgument> Tokenize(const std::string& text, std::size_t from) {
    std::vector<RawArgument> args;
    std::size_t i = from;
    const std::size_t n = text.size();
    for (;;) {
        while (i < n && IsBlank(text[i])) {
            ++i;
        }
        if (i >= n) {
            return args;
        }
        // start is taken before any quote is read, so for "/D=C:\x" it points at the opening
        // quote, which FolderFromRaw then strips.
        RawArgument arg{std::string(), i};
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(text[i]))) {
            if (text[i] == '\\') {
                std::size_t slashes = 0;
                while (i < n && text[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && text[i] == '"') {
                    arg.text.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        arg.text += '"';
                        ++i;
                    }
                    // An even count leaves the quote to the branch below.
                } else {
                    arg.text.append(slashes, '\\');
                }
            } else if (text[i] == '"') {
                // Inside a stretch "" yields one literal quote and keeps the stretch open; any
                // other quote just toggles the stretch.
                if (quoted && i + 1 < n && text[i + 1] == '"') {
                    arg.text += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.text += text[i++];
            }
        }
        // Pushed even when empty: the text "" toggles the stretch open and shut and gives one
        // empty argument.
        args.push_back(std::move(arg));
    }
}

// The end of the program's path: a quoted path runs to the next quote, else to a blank.
std::size_t SkipProgramPath(const std::string& line) {
    std::size_t i = 0;
    if (!line.empty() && line[0] == '"') {
        // An unclosed quote makes the whole line the path, so no arguments remain.
        i = line.find('"', 1);
        return i == std::string::npos ? line.size() : i + 1;
    }
    while (i < line.size() && !IsBlank(line[i])) {
        ++i;
    }
    return i;
}

// The folder after /D=, from the raw text of the line: everything to its end, without
// the quotes that may stand around the switch or the path.
std::string FolderFromRaw(const std::string& line, std::size_t start) {
    // Example: from "/D=C:\My Tov" followed by a blank, the opening quote, the three characters of
    // the switch, the trailing blank and the closing quote are dropped in turn, leaving C:\My Tov.
    std::string rest = line.substr(start);
    if (!rest.empty() && rest[0] == '"') {
        rest.erase(0, 1);
    }
    // The switch was matched without regard to case, so three characters are dropped whatever
    // their case.
    rest.erase(0, 3); // "/D="
    while (!rest.empty() && IsBlank(rest.back())) {
        rest.pop_back();
    }
    if (!rest.empty() && rest[0] == '"') {
        rest.erase(0, 1);
    }
    if (!rest.empty() && rest.back() == '"') {
        rest.pop_back();
    }
    return rest;
}

// The names in their listed order, joined with ", ", for SettableName's error and for SetupUsage.
std::string NameList() {
    std::string list;
    for (const std::string& name : SettableNames()) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

} // namespace

// Unlike ParseSetupCommandLine, no program path is skipped: the whole text is arguments, and the
// offsets are dropped.
std::vector<std::string> SplitSetupArguments(const std::string& text) {
    std::vector<std::string> args;
    for (RawArgument& arg : Tokenize(text, 0)) {
        args.push_back(std::move(arg.text));
    }
    return args;
}

SetupOptions ParseSetupCommandLine(const std::string& commandLine) {
    SetupOptions options;
    bool uninstall = false;
    bool set = false;
    bool resetKey = false;
    bool folderGiven = false;
    // The program's path ends by its own rule (a quoted path at the next quote, with no escapes),
    // not by Tokenize's.
    const std::vector<RawArgument> args = Tokenize(commandLine, SkipProgramPath(commandLine));
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i].text;
        if (AsciiStartsWithNoCase(arg, "/D=")) {
            // Read from the raw line, not from arg, so blanks, inner quotes and backslashes stay
            // as typed; /D= alone or /D="" leaves an empty folder and is refused.
            options.folder = FolderFromRaw(commandLine, args[i].start);
            folderGiven = true;
            if (options.folder.empty()) {
                throw Error("/D= needs a folder, such as /D=C:\\Tov");
            }
            break; // the rest of the line is the folder
        }
        if (AsciiEqualsNoCase(arg, "/S")) {
            options.silent = true;
        } else if (AsciiEqualsNoCase(arg, "/uninstall")) {
            uninstall = true;
        } else if (AsciiEqualsNoCase(arg, "/reset-key")) {
            resetKey = true;
        } else if (AsciiEqualsNoCase(arg, "/purge")) {
            options.purge = true;
        } else if (AsciiEqualsNoCase(arg, "/?") || AsciiEqualsNoCase(arg, "/help")) {
            // Help does nothing else: an earlier /purge must not reach what reads the result.
            options.action = SetupAction::Help;
            options.purge = false;
            return options;
        } else if (AsciiEqualsNoCase(arg, "/set")) {
            // A second /set is refused rather than replacing the first.
            if (set) {
                throw Error("/set comes once: one name and one value");
            }
            // /set needs two tokens after it: /set period alone has size 2 with i at 0, so i + 2
            // reaches the size and the line is refused.
            if (i + 2 >= args.size()) {
                throw Error("/set needs a name and a value, such as /set period 60");
            }
            set = true;
            // SettableName raises for an unknown name and returns the listed spelling, so PERIOD
            // is stored as period.
            options.name = SettableName(args[i + 1].text);
            options.value = args[i + 2].text;
            // The value is taken as it stands even when it looks like a switch: /set login /S
            // stores "/S" as the login.
            i += 2;
        } else {
            throw Error("Unknown option '" + arg + "'; /? lists the options");
        }
    }
    // The combinations are checked only here, after every token is read, so /purge /uninstall
    // passes although /purge came first.
    if (set && uninstall) {
        throw Error("/set and /uninstall do not go together");
    }
    if (set && folderGiven) {
        throw Error("/set changes the settings only; it takes no /D=");
    }
    if (resetKey && (set || uninstall || folderGiven)) {
        throw Error("/reset-key goes alone, with /S at most");
    }
    if (options.purge && !uninstall) {
        throw Error("/purge goes with /uninstall");
    }
    // /reset-key comes before the other actions; with none of the three flags the action stays
    // Install, which /S alone or /D= alone also give.
    if (resetKey) {
        options.action = SetupAction::ResetKey;
    } else if (set) {
        // The value is checked only after the combination checks, so a wrong combination is
        // reported before a bad value.
        CheckSettingValue(options.name, options.value);
        options.action = SetupAction::Set;
    } else if (uninstall) {
        options.action = SetupAction::Uninstall;
    }
    return options;
}

// Never throws: unknown tokens are passed over, and /D= ends the search because the rest of the
// line is the folder, so /D=C:\x /S is not silent while /S /D=C:\x is.
bool WantsSilent(const std::string& commandLine) {
    const std::vector<RawArgument> args = Tokenize(commandLine, SkipProgramPath(commandLine));
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i].text;
        if (AsciiStartsWithNoCase(arg, "/D=")) {
            return false;
        }
        if (AsciiEqualsNoCase(arg, "/S")) {
            return true;
        }
        // /set's name and value are read as such, even when one of them looks like /S.
        if (AsciiEqualsNoCase(arg, "/set") && i + 2 < args.size()) {
            // A /set without two tokens after it is not skipped, so /set /S still counts as
            // silent.
            i += 2;
        }
    }
    return false;
}

// Built once, on the first call, as a function-local static: the seven dialog names first, then
// each entry of kSwitches in its order.
const std::vector<std::string>& SettableNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = {"port",   "addres",  "login", "password",
                                        "period", "Checked", "first"};
        for (const SwitchSetting& item : kSwitches) {
            all.emplace_back(item.name);
        }
        return all;
    }();
    return names;
}

// Returns the listed spelling, so checked comes back as Checked.
std::string SettableName(const std::string& name) {
    for (const std::string& known : SettableNames()) {
        if (AsciiEqualsNoCase(name, known)) {
            return known;
        }
    }
    throw Error("'" + name + "' cannot be set; the names are " + NameList());
}

void CheckSettingValue(const std::string& name, const std::string& value) {
    // A switch is tested first, so it refuses empty text, which the other names accept.
    if (IsSwitchSetting(name)) {
        if (value != "0" && value != "1") {
            throw Error("'" + value + "' is not a valid value for " + name +
                        ": use 0 (off) or 1 (on)");
        }
        return;
    }
    // Empty text keeps the default for every name that is not a switch; names other than port and
    // period are never checked.
    if (value.empty()) {
        return;
    }
    if (name == "port") {
        // StrToInt and PeriodInterval are called for their check alone; their results are
        // discarded.
        StrToInt(value);
    } else if (name == "period") {
        PeriodInterval(value);
    }
}

// Exact comparison with regard to case, so it expects the spelling SettableName returns.
bool IsProxySetting(const std::string& name) {
    return name == "port" || name == "addres" || name == "login" || name == "password";
}

// The name list is built at call time by NameList, so the help includes the switches from
// kSwitches.
std::string SetupUsage() {
    return "TovSetup [/S] [/D=<folder>]\n"
           "    installs Tov for the current user (default folder: "
           "%LOCALAPPDATA%\\Programs\\Tov); /D= comes last\n"
           "TovSetup /uninstall [/S] [/purge]\n"
           "    removes Tov, its widgets and their startup shortcuts; /purge also removes "
           "the settings\n"
           "TovSetup /set <name> <value> [/S]\n"
           "    stores a setting sealed; names: " +
           NameList() +
           "\n"
           "    https 1: pictures on https addresses, and the redirects of today's servers; "
           "https 0: plain http only\n"
           "    fit 1: pictures too large for their screen are fitted to it; fit 0: every "
           "picture at its own size\n"
           "    fullscreen 1: out of the way of full-screen programs; pause 1: no fetching "
           "while the screen is locked or off, one refresh on return and after a resume\n"
           "TovSetup /reset-key [/S]\n"
           "    only when the settings key no longer unprotects: keeps it aside as key.old and "
           "makes a new one; the sealed settings must then be set again\n"
           "/S: silent, messages on the console; exit code 0 on success";
}

} // namespace tov
