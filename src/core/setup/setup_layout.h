#pragma once

#include "core/setup/product_version.h"
#include "core/widget/startup_shortcut.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tov {

// What an installation is made of (with kWidgetExeName), and where Windows is told about it.
inline constexpr const char* kLibraryName = "libmcl-2.2.5.dll";
inline constexpr const char* kSetupExeName = "TovSetup.exe";
inline constexpr const char* kPageName = "add_to_desktop.html";
// The Add window, its class (which a second start and the uninstaller find it by), and its
// shortcut in the user's Start menu.
inline constexpr const char* kAddExeName = "TovAdd.exe";
inline constexpr const char* kAddWindowClass = "TovAddWindow";
inline constexpr const char* kAddShortcutName = "Tov - Add a picture";
// The browser extension as the build makes it: Chromium's folder to load unpacked, and
// Firefox's package named after its id. Installed when beside the program files.
inline constexpr const char* kChromiumExtensionFolder = "extension";
inline constexpr const char* kFirefoxExtensionFile = "add-to-desktop@corvane.com.xpi";
// What the installer put into its folder beyond the named program files (the extension's
// files), one path a line relative to the folder: all an upgrade or the uninstaller removes
// there besides those names.
inline constexpr const char* kInstalledFilesRecord = "installed-files.txt";
// Where the program files may wait beside TovSetup.exe instead of next to it.
inline constexpr const char* kPayloadFolderName = "payload";
// Under %LOCALAPPDATA%.
inline constexpr const char* kDefaultFolderBelowLocalAppData = "Programs\\Tov";

inline constexpr const char* kProductName = "Tov";
// The project's version (top CMakeLists.txt), as the version resources carry it.
inline constexpr const char* kProductVersion = TOV_PRODUCT_VERSION;
inline constexpr const char* kPublisher = "Corvane";
inline constexpr const char* kSetupTitle = "Tov Setup";

// The menu entry (kMenuExtKeyPath) shows on images only.
inline constexpr std::uint32_t kMenuExtContextImages = 0x2;

// The folder as "dir" holds it: a full path (drive or UNC) without a trailing backslash.
// Raises tov::Error for a relative path, a drive root, or characters no folder name can
// hold. Expects the path already made absolute by the system.
std::string InstallFolderText(const std::string& path);

std::string JoinPath(const std::string& folder, const std::string& name);

// Paths compared the way the file system does for the names we make (ASCII case).
bool SamePath(const std::string& a, const std::string& b);

// A process image of this installation: the widget itself, or the old copy an upgrade put
// aside while the widget ran ("Tov.Exe.<n>.old").
bool IsWidgetImage(const std::string& imagePath, const std::string& folder);

// The names an upgrade gives the files it replaces or stages.
std::string StagedName(const std::string& name);
std::string SetAsideName(const std::string& name, unsigned attempt);
// Leftovers of an earlier run: staged or set-aside copies of one of our files.
bool IsLeftoverName(const std::string& fileName);

// A widget's work file: "<InstanceId>.bmp" or "<InstanceId>_.bmp". An identity can be any text
// a file name holds, so only these count: those "Add" makes (digits, or none after a bad
// position) and the ones in widgetIds (the widgets known by their shortcuts). Any other .bmp
// may be the user's own picture.
bool IsWorkFileName(const std::string& fileName, const std::vector<std::string>& widgetIds);

// The identity in a startup shortcut's file name ("tov_<InstanceId>.lnk"), if it is one.
std::optional<std::string> LinkIdentity(const std::string& linkFileName);

// The record's text for paths relative to the installation folder, and the paths a record
// holds. The record lies in a folder its user can write: a path that is absolute, climbs out
// of the folder (".."), names a stream or is otherwise no plain relative path is dropped.
std::string InstalledFilesText(const std::vector<std::string>& paths);
std::vector<std::string> InstalledFilesIn(const std::string& text);

// What the installer's last page says about adding a picture; extensionFolder is where the
// Chromium form of the extension lies.
std::string HowToAddPictures(const std::string& extensionFolder);

// The list entry's commands.
std::string UninstallCommand(const std::string& folder, bool quiet);

// The list entry's size, in KiB rounded up.
std::uint32_t EstimatedSizeKb(std::uint64_t bytes);

} // namespace tov
