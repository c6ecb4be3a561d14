// TovSetup.exe: installs Tov for the current user, removes it, and seals settings.
#include "core/setup/setup_layout.h"
#include "core/setup/setup_options.h"
#include "setup/installer.h"
#include "setup/reporter.h"
#include "setup/self_removal.h"

#include <windows.h>

#include <exception>
#include <string>
#include <vector>

namespace {

using namespace tov::win32;

// Exit codes.
constexpr int kDone = 0;
// 1 covers both a failed action and an uninstall that finds nothing to remove; 2 is only a command
// line that does not parse; 3 is a No to a confirmation, which silent mode never gives, since
// Confirm answers yes there.
constexpr int kFailed = 1;
constexpr int kBadCommandLine = 2;
constexpr int kCancelled = 3;

// Plural(1, "widget", "widgets") gives "1 widget"; Plural(0, ...) and Plural(2, ...) use the
// plural.
std::string Plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A command the user may type, on a line of its own: a message box breaks lines at blanks
// and after a slash, and a command split there reads as two.
std::string CommandLine(const std::string& command) {
    return "\n\n" + command;
}

// Install throws tov::Error on failure, which Run turns into a failure message; here the outcome
// becomes a single message: the installed or updated sentence, how to add pictures from the
// extension folder inside the installation, then notes on old files in use and an unusable key.
int RunInstall(const tov::SetupOptions& options, Reporter& reporter) {
    const InstallOutcome outcome = Install(DefaultSetupContext(), options.folder);
    std::string text = outcome.upgraded ? "Tov is updated in " + outcome.folder +
                                              ". Your settings and widgets are kept."
                                        : "Tov is installed in " + outcome.folder + ".";
    text += "\n\n" +
            tov::HowToAddPictures(tov::JoinPath(outcome.folder, tov::kChromiumExtensionFolder));
    if (outcome.oldFilesInUse) {
        text += "\n\nWidgets that are running go on with the earlier version until they next "
                "start (at the next logon).";
    }
    // The install still counts as done with an unusable key; the key is left as it is and the user
    // is pointed to /reset-key.
    if (!outcome.unreadableKey.empty()) {
        text +=
            "\n\nYour settings cannot be read or saved: the settings key (the value "
            "\"key\") does not unprotect (" +
            outcome.unreadableKey +
            "). It is kept as it is. To make a new key (the settings sealed under the old one are "
            "then lost), run:" +
            CommandLine("TovSetup.exe /reset-key");
    }
    reporter.Info(text);
    return kDone;
}

// Mentions /purge only when SettingsKept finds the key, so a user with no leftover settings is not
// sent to a command that would find nothing either.
std::string NotInstalledText(const SetupContext& context) {
    std::string text = "Tov is not installed for this user, so there is nothing to remove.";
    if (!SettingsKept(context)) {
        return text + " No settings of it are left either.";
    }
    return text + "\n\nIts settings are still kept under " + SettingsKeyName(context) +
           ". To remove them too, run:" + CommandLine("TovSetup.exe /uninstall /purge");
}

int RunUninstall(const tov::SetupOptions& options, Reporter& reporter) {
    const SetupContext context = DefaultSetupContext();
    const std::string folder = UninstallFolder(context, options.folder);
    // Without a folder the run goes on only for purge with the key there. No folder, /purge, key
    // kept gives true; no folder without /purge fails below even when the key is kept.
    const bool onlySettings = folder.empty() && options.purge && SettingsKept(context);
    if (folder.empty() && !onlySettings) {
        reporter.Failure(NotInstalledText(context));
        return kFailed;
    }
    // Each case asks its own question, and a No ends the run before anything is touched.
    if (!folder.empty() &&
        !reporter.Confirm(
            "Remove Tov from " + folder +
            "?\n\nRunning widgets are closed and do not come back at logon." +
            (options.purge ? " Your settings are removed too." : " Your settings stay."))) {
        return kCancelled;
    }
    if (onlySettings && !reporter.Confirm("Tov is not installed for this user. Remove the "
                                          "settings it kept under " +
                                          SettingsKeyName(context) + "?")) {
        return kCancelled;
    }
    // The folder cannot go while it is this process's current folder.
    char temp[MAX_PATH + 1] = {};
    // If GetTempPathA fails, the current folder is left as it was.
    if (GetTempPathA(sizeof temp, temp)) {
        SetCurrentDirectoryA(temp);
    }
    // Gets options.folder, not folder, and works out the folder to remove itself.
    const UninstallOutcome outcome = Uninstall(context, options.folder, options.purge);
    // Runs for every outcome; it does nothing unless this program's file sits at RunningCopyPath,
    // and otherwise starts the helper that deletes that copy once this process ends.
    RemoveRunningCopyOnExit();
    // An empty folder means only settings were removed; the first problem, when there is one,
    // tells why they stay.
    if (outcome.folder.empty()) {
        if (!outcome.problems.empty()) {
            reporter.Failure("The settings of Tov are not removed: " + outcome.problems[0]);
            return kFailed;
        }
        reporter.Info("Tov is not installed for this user; the settings it kept are removed.");
        return kDone;
    }
    // With 2 closed, 1 ended and 3 shortcuts the summary reads "Closed 2 widgets and ended 1
    // widget that did not close, removed 3 startup shortcuts. " followed by the settings sentence.
    std::string stopped = "Closed " + Plural(outcome.widgetsClosed, "widget", "widgets");
    if (outcome.widgetsEnded > 0) {
        stopped += " and ended " + Plural(outcome.widgetsEnded, "widget that did not close",
                                          "widgets that did not close");
    }
    std::string summary =
        stopped + ", removed " +
        Plural(outcome.linksRemoved, "startup shortcut", "startup shortcuts") + ". " +
        (outcome.settingsRemoved ? "The settings are removed."
                                 : "The settings stay. To remove them too, run from the "
                                   "download:" +
                                       CommandLine("TovSetup.exe /uninstall /purge"));
    if (!outcome.kept.empty()) {
        summary += "\n\nThese files of yours stay in " + outcome.folder + ":";
        for (const std::string& name : outcome.kept) {
            summary += "\n- " + name;
        }
    }
    // Problems make the run a failure, but the summary of what was done still follows them.
    if (!outcome.problems.empty()) {
        std::string text = "Tov is not removed completely from " + outcome.folder + ":";
        for (const std::string& problem : outcome.problems) {
            text += "\n- " + problem;
        }
        reporter.Failure(text + "\n" + summary);
        return kFailed;
    }
    reporter.Info("Tov is removed from " + outcome.folder + ". " + summary);
    return kDone;
}

int RunSet(const tov::SetupOptions& options, Reporter& reporter) {
    SetSetting(DefaultSetupContext(), options.name, options.value);
    reporter.Info(options.name + " is set.");
    return kDone;
}

// {"a", "b"} gives "a, b"; an empty list gives empty text.
std::string NameList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

int RunResetKey(Reporter& reporter) {
    const ResetKeyOutcome outcome = ResetKey(DefaultSetupContext());
    // An empty keptAs means there was no old key, so cause is not shown.
    std::string text = outcome.keptAs.empty()
                           ? std::string("There was no settings key; a new one is made.")
                           : "The settings key did not unprotect (" + outcome.cause +
                                 "). It is kept as \"" + outcome.keptAs +
                                 "\", and a new key is made.";
    if (outcome.unreadable.empty()) {
        text += " No sealed settings are stored, so none is lost.";
    } else {
        text += "\n\nThese settings do not open under the new key and read as empty until they "
                "are set again (in the widget's Settings dialog, or with TovSetup /set): " +
                NameList(outcome.unreadable) + ".";
    }
    reporter.Info(text);
    return kDone;
}

// The helper's own command line is checked before parsing, since it is not a setup command and
// must not be reported as a bad one.
int Run() {
    const std::string line = GetCommandLineA();
    if (RunRemovalHelper(line)) {
        return kDone;
    }
    tov::SetupOptions options;
    try {
        options = tov::ParseSetupCommandLine(line);
    } catch (const std::exception& e) {
        // The options never parsed, so silence is read from the raw line.
        Reporter reporter(tov::WantsSilent(line));
        reporter.Failure(std::string(e.what()) + "\n\n" + tov::SetupUsage());
        return kBadCommandLine;
    }
    Reporter reporter(options.silent);
    if (options.action == tov::SetupAction::Help) {
        reporter.Info(tov::SetupUsage());
        return kDone;
    }
    // The prefix is set before each action runs, so an exception from any of them is reported with
    // the words of that action; every other action installs.
    const char* failed = "Tov could not be installed: ";
    try {
        switch (options.action) {
        case tov::SetupAction::Uninstall:
            failed = "Tov could not be removed: ";
            return RunUninstall(options, reporter);
        case tov::SetupAction::Set:
            failed = "The setting could not be stored: ";
            return RunSet(options, reporter);
        case tov::SetupAction::ResetKey:
            failed = "The settings key is not reset: ";
            return RunResetKey(reporter);
        default:
            return RunInstall(options, reporter);
        }
    } catch (const std::exception& e) {
        reporter.Failure(failed + std::string(e.what()));
        return kFailed;
    }
}

} // namespace

// Anything that escapes Run, including exceptions thrown by Reporter itself, ends with exit code 1
// and no message.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        return Run();
    } catch (...) {
        return kFailed;
    }
}
