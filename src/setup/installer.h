#pragma once

#include "core/settings/registry_paths.h"
#include "core/setup/setup_layout.h"
#include "win32/os/registry.h"

#include <windows.h>

#include <string>
#include <vector>

namespace tov::win32 {

// Where the installer works. The defaults are the real places; tests point the keys and
// folders elsewhere.
struct SetupContext {
    HKEY root = HKEY_CURRENT_USER;
    std::string settingsKeyPath = tov::kSettingsKeyPath;
    std::string menuExtKeyPath = tov::kMenuExtKeyPath;
    std::string uninstallKeyPath = tov::kUninstallKeyPath;
    std::string internetSettingsKeyPath = tov::kInternetSettingsKeyPath;
    // Empty: the browsers' native messaging keys right below root; else below this key.
    std::string browserKeysPath;
    std::string setupExe;       // this program: copied in as the uninstaller
    std::string sourceFolder;   // empty: beside setupExe, or in its payload folder
    std::string startupFolder;  // empty: the current user's Startup folder
    std::string programsFolder; // empty: the current user's Start menu Programs folder
    std::string defaultFolder;  // empty: %LOCALAPPDATA%\Programs\Tov
    bool endWidgets = true;
};

// The real places, with setupExe the running program.
SetupContext DefaultSetupContext();

struct InstallOutcome {
    std::string folder;
    bool upgraded = false;      // an installation was there and is kept with its settings
    bool oldFilesInUse = false; // running widgets go on with their old copy until they end
    // Why the settings key that is there cannot be used; empty when it can (or was made).
    std::string unreadableKey;
};

struct ResetKeyOutcome {
    std::string cause;  // why the old key could not be used; empty when there was none
    std::string keptAs; // the value that holds the old key now; empty when there was none
    std::vector<std::string> unreadable; // the dialog's values that the new key does not open
};

struct UninstallOutcome {
    std::string folder;    // empty: there was no installation, and only its settings are removed
    int widgetsClosed = 0; // closed themselves when asked
    int widgetsEnded = 0;  // ended after they did not close in time
    int linksRemoved = 0;
    bool settingsRemoved = false;
    std::vector<std::string> problems; // what could not be removed, for the user
    // The user's own files and folders ("name\\") that stay, relative to folder: all the
    // installer removes is what it put there.
    std::vector<std::string> kept;
};

// The folder that holds Tov.Exe, its library, TovHost.exe and TovAdd.exe: setupFolder itself
// or its payload folder.
// Raises tov::Error saying what is missing.
std::string FindSourceFolder(const std::string& setupFolder);

// The folder of the installation that "dir" (or, failing that, the list entry) names, or
// empty text when there is none.
std::string InstalledFolder(const SetupContext& context);

// Whether the settings key is there (an uninstall without purge keeps it).
bool SettingsKept(const SetupContext& context);
// The settings key's name, for the user.
std::string SettingsKeyName(const SetupContext& context);

// Installs, or upgrades in place, into folderOption (empty: the existing installation's
// folder, else the default). Raises tov::Error with a message for the user; the previous
// installation's files are then still in place.
InstallOutcome Install(const SetupContext& context, const std::string& folderOption);

// The folder Uninstall removes: folderOption's, else the installed one, else the one this
// program runs from when it is an installation whose records are gone; empty when there is
// none. Raises tov::Error when folderOption names no installation.
std::string UninstallFolder(const SetupContext& context, const std::string& folderOption);

// Removes the installation in folderOption (empty: the installed one). With purge and no
// installation, removes the settings that an earlier uninstall kept. Raises tov::Error only
// when there is nothing to remove; what it could not remove is in the outcome.
UninstallOutcome Uninstall(const SetupContext& context, const std::string& folderOption,
                           bool purge);

// Starts the settings afresh (ResetInstallationKey) and names the values left unreadable.
// Raises tov::Error when the key unprotects, which it keeps.
ResetKeyOutcome ResetKey(const SetupContext& context);

// Seals value under one of the dialog's names with the installation key (made when there
// is none). A proxy value also marks the first run as done, since the import of the
// browser's proxy at the first start would otherwise replace it.
void SetSetting(const SetupContext& context, const std::string& name, const std::string& value);

} // namespace tov::win32
