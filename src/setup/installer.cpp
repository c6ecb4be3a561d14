#include "setup/installer.h"

#include "core/text/error.h"
#include "core/host/host_manifest.h"
#include "core/setup/setup_options.h"
#include "core/setup/setup_page.h"
#include "core/settings/apply_settings.h"
#include "core/settings/settings_store.h"
#include "core/settings/wipe.h"
#include "setup/self_removal.h"
#include "core/widget/widget_options.h"
#include "setup/setup_files.h"
#include "host/host_registration.h"
#include "setup/widget_cleanup.h"
#include "core/text/ascii.h"
#include "win32/os/files.h"
#include "win32/os/handles.h"
#include "win32/os/installation_key.h"
#include "win32/os/shell_link.h"
#include "win32/os/text.h"
#include "win32/os/win_error.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>

namespace tov::win32 {

namespace {

RegKeyPath KeyAt(const SetupContext& context, const std::string& path) {
    return RegKeyPath(context.root, path);
}

// Deletes a key with everything below it; a missing key is no problem.
void DeleteKey(const SetupContext& context, const std::string& path,
               std::vector<std::string>& problems) {
    try {
        KeyAt(context, path).DeleteTree();
    } catch (const Error& e) {
        problems.push_back(e.what());
    }
}

// Whether an entry of ours names folder (or names nothing, so that it is ours alone).
// Another installation's entries stay when a folder is removed by name.
bool EntryNames(const SetupContext& context, const std::string& path, const char* valueName,
                const std::string& folder, bool valueIsFile) {
    const RegKey key = RegKey::OpenForRead(context.root, path);
    std::string value;
    try {
        value = ReadStringValue(key.Get(), valueName);
    } catch (const Error&) {
        value.clear();
    }
    if (value.empty()) {
        return true;
    }
    std::string named = valueIsFile ? ParentFolder(value) : value;
    while (!named.empty() && named.back() == '\\') {
        named.pop_back();
    }
    return SamePath(named, folder);
}

// A folder the user named, as "dir" will hold it.
std::string NormalFolder(const std::string& folder) {
    InstallFolderText(folder); // refuses relative paths before the system resolves them
    return InstallFolderText(FullPath(folder));
}

std::string DefaultFolder(const SetupContext& context) {
    if (!context.defaultFolder.empty()) {
        return NormalFolder(context.defaultFolder);
    }
    char localAppData[MAX_PATH + 1] = {};
    const HRESULT hr = SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                        SHGFP_TYPE_CURRENT, localAppData);
    if (FAILED(hr) || !localAppData[0]) {
        throw Error("Cannot find the folder for programs of the current user; give one with /D=");
    }
    return NormalFolder(JoinPath(localAppData, kDefaultFolderBelowLocalAppData));
}

// Whether the browser's settings hold the switch the first start's proxy import reads; without
// it the import fails, and the widget would show that error at every start.
bool BrowserProxyImportable(const SetupContext& context) {
    const RegKey key = RegKey::OpenForRead(context.root, context.internetSettingsKeyPath);
    try {
        return ReadDwordValueIfAny(key.Get(), "ProxyEnable").has_value();
    } catch (const Error&) {
        return false; // of another type
    }
}

// The key, the first-run marker and the switches. A key that is there but cannot be used
// is kept as it is and reported: the files are in place, and only an explicit /reset-key may
// replace it.
void WriteSettings(const SetupContext& context, InstallOutcome& outcome) {
    RegistrySettings settings(context.root, context.settingsKeyPath);
    const KeyCheck check = settings.KeySource().Check();
    if (check.state == StoredKeyState::Unreadable) {
        outcome.unreadableKey = check.cause;
        return;
    }
    tov::CipherKey made = settings.KeySource().FindOrCreate(); // the widget's first seal finds it
    const WipeOnExit wipe(made);
    const SettingsStore& store = settings.Store();
    std::string first;
    try {
        store.ReadReg("first", first);
    } catch (const Error&) {
        first.clear(); // not a string: replaced below
    }
    // An upgrade keeps the marker: a "2" from the dialog, or one that /set wrote with a proxy.
    if (first.empty()) {
        store.WriteReg("first", BrowserProxyImportable(context) ? "1" : "2");
    }
    // On for installations that never had the switch; any value there, of whatever type or
    // key, is someone's choice and stays.
    const RegKeyPath settingsKey = KeyAt(context, context.settingsKeyPath);
    for (const SwitchSetting& item : kSwitches) {
        if (settingsKey.LacksValue(item.name)) {
            store.WriteReg(item.name, "1");
        }
    }
}

void RegisterMenuEntry(const SetupContext& context, const std::string& page) {
    const RegKeyPath key = KeyAt(context, context.menuExtKeyPath);
    key.SetString("", page);
    key.SetDword("Contexts", kMenuExtContextImages);
}

// Runs action with the key the browsers' host keys live below.
template <class Action> void WithBrowserKeys(const SetupContext& context, Action action) {
    if (context.browserKeysPath.empty()) {
        action(context.root);
        return;
    }
    const RegKey key = KeyAt(context, context.browserKeysPath).Create(KEY_ALL_ACCESS);
    action(key.Get());
}

void RegisterUninstallEntry(const SetupContext& context, const std::string& folder,
                            std::uint64_t bytes) {
    const RegKeyPath key = KeyAt(context, context.uninstallKeyPath);
    key.SetString("DisplayName", kProductName);
    key.SetString("DisplayVersion", kProductVersion);
    key.SetString("Publisher", kPublisher);
    key.SetString("InstallLocation", folder);
    key.SetDword("EstimatedSize", EstimatedSizeKb(bytes));
    key.SetString("DisplayIcon", JoinPath(folder, kWidgetExeName));
    key.SetString("UninstallString", UninstallCommand(folder, false));
    key.SetString("QuietUninstallString", UninstallCommand(folder, true));
    key.SetDword("NoModify", 1);
    key.SetDword("NoRepair", 1);
}

// A running program cannot delete its own file, but can move it out of the way: into the
// temporary folder, where it no longer keeps the installation's folder from going. The
// program removes it from there once it ends (RemoveRunningCopyOnExit).
void MoveRunningFileAway(const std::string& path, std::vector<std::string>& problems) {
    const std::string aside = RunningCopyPath();
    if (!aside.empty() && MoveFileExA(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return;
    }
    problems.push_back("Cannot remove " + path + " while it runs: " +
                       SystemMessage(GetLastError()) + "; delete it once this program ends");
}

// The Start menu's Programs folder of the current user, where the Add window's shortcut goes.
std::string ProgramsFolder(const SetupContext& context) {
    if (!context.programsFolder.empty()) {
        return context.programsFolder;
    }
    char programs[MAX_PATH + 1] = {};
    const HRESULT hr = SHGetFolderPathA(nullptr, CSIDL_PROGRAMS | CSIDL_FLAG_CREATE, nullptr,
                                        SHGFP_TYPE_CURRENT, programs);
    if (FAILED(hr) || !programs[0]) {
        throw Error("Cannot find the Start menu's folder of programs for the current user");
    }
    return programs;
}

void CreateAddShortcut(const SetupContext& context, const std::string& folder) {
    const std::string programs = ProgramsFolder(context);
    const std::string target = JoinPath(folder, kAddExeName);
    CreateStartupShortcut(programs, target, "", folder, "", kAddShortcutName);
    if (!FileExists(JoinPath(programs, std::string(kAddShortcutName) + ".lnk"))) {
        throw Error("Cannot write the shortcut \"" + std::string(kAddShortcutName) + "\" into " +
                    programs);
    }
}

// Calls visit(name, attributes) for each entry of a folder, "." and ".." left out.
template <class Visit> void ForEachEntry(const std::string& folder, Visit visit) {
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA(JoinPath(folder, "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::string name = data.cFileName;
        if (name != "." && name != "..") {
            visit(name, data.dwFileAttributes);
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

// The files of a folder and its subfolders, as paths relative to it.
void CollectFiles(const std::string& folder, const std::string& prefix,
                  std::vector<std::string>& names) {
    ForEachEntry(folder, [&](const std::string& name, DWORD attributes) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            CollectFiles(JoinPath(folder, name), prefix + name + "\\", names);
        } else {
            names.push_back(prefix + name);
        }
    });
}

bool IsLink(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Removes a link (a symbolic link or a junction) itself, never what it points to.
void RemoveLink(const std::string& path, DWORD attributes, std::vector<std::string>& problems) {
    const bool gone = IsFolder(attributes)
                          ? RemoveDirectoryA(path.c_str()) != 0 || DeleteFileA(path.c_str()) != 0
                          : DeleteFileA(path.c_str()) != 0;
    if (!gone && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        problems.push_back("Cannot remove the link " + path + ": " + SystemMessage(GetLastError()));
    }
}

// The paths the record names, and the folders that hold them, in lower case: the file
// system matches names without regard to case.
struct RecordedPaths {
    std::set<std::string> files;
    std::set<std::string> folders;
    std::set<std::string> tops; // as recorded, the first part of each
};

RecordedPaths Recorded(const std::vector<std::string>& paths) {
    RecordedPaths recorded;
    for (const std::string& path : paths) {
        recorded.files.insert(AsciiLower(path));
        const std::size_t first = path.find('\\');
        recorded.tops.insert(path.substr(0, first));
        for (std::size_t slash = first; slash != std::string::npos;
             slash = path.find('\\', slash + 1)) {
            recorded.folders.insert(AsciiLower(path.substr(0, slash)));
        }
    }
    return recorded;
}

// Removes what is ours at path (relative to folder) and below it, and adds what is not to
// kept. A link is never entered: where one of ours was, the link itself goes.
void RemoveOurs(const std::string& folder, const std::string& path, DWORD attributes,
                const RecordedPaths& ours, std::vector<std::string>& kept,
                std::vector<std::string>& problems) {
    const std::string full = JoinPath(folder, path);
    const std::string key = AsciiLower(path);
    const bool ourFile = ours.files.count(key) != 0;
    const bool ourFolder = ours.folders.count(key) != 0;
    if (IsLink(attributes)) {
        if (ourFile || ourFolder) {
            RemoveLink(full, attributes, problems);
        } else {
            kept.push_back(path);
        }
    } else if (!IsFolder(attributes)) {
        if (ourFile) {
            RemoveFile(full, problems);
        } else {
            kept.push_back(path);
        }
    } else if (!ourFolder) {
        kept.push_back(path + "\\");
    } else {
        ForEachEntry(full, [&](const std::string& name, DWORD entry) {
            RemoveOurs(folder, JoinPath(path, name), entry, ours, kept, problems);
        });
        RemoveDirectoryA(full.c_str()); // stays while it holds the user's files
    }
}

// Removes the files the record in folder names and the folders that held only them; the
// user's files there stay and are added to kept.
void RemoveRecorded(const std::string& folder, const std::vector<std::string>& recorded,
                    std::vector<std::string>& kept, std::vector<std::string>& problems) {
    const RecordedPaths ours = Recorded(recorded);
    for (const std::string& top : ours.tops) {
        const DWORD attributes = GetFileAttributesA(JoinPath(folder, top).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            RemoveOurs(folder, top, attributes, ours, kept, problems);
        }
    }
}

std::vector<std::string> ReadRecord(const std::string& folder) {
    std::ifstream in(JoinPath(folder, kInstalledFilesRecord), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return InstalledFilesIn(text.str());
}

void WriteRecord(const std::string& folder, const std::vector<std::string>& paths) {
    const std::string text = InstalledFilesText(paths);
    WriteWholeFile(JoinPath(folder, kInstalledFilesRecord), text.data(), text.size());
}

// Removes the links on the way to a file about to be written, where the file would go
// elsewhere; raises when one stays.
void ClearLinksOnTheWay(const std::string& folder, const std::string& path) {
    for (std::size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
        const std::string at = JoinPath(folder, path.substr(0, end));
        const DWORD attributes = GetFileAttributesA(at.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && IsLink(attributes)) {
            std::vector<std::string> problems;
            RemoveLink(at, attributes, problems);
            if (!problems.empty()) {
                throw Error(problems[0]);
            }
        }
        if (end == std::string::npos) {
            return;
        }
    }
}

// The Add window runs from the folder too: asked to close, as its close box does.
void CloseAddWindow() {
    HWND open = FindWindowA(kAddWindowClass, nullptr);
    if (!open) {
        return;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(open, &pid);
    const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    PostMessageA(open, WM_CLOSE, 0, 0);
    if (process) {
        WaitForSingleObject(process.Get(), 5000);
    }
}

// The browser extension, where the build put it beside the program files. No running
// program holds its files, so the files of the one before go first (those its record names:
// the user's own there stay), then the new ones come in.
void InstallExtension(const std::string& source, const std::string& folder) {
    const std::string chromium = JoinPath(source, kChromiumExtensionFolder);
    if (!FileExists(JoinPath(chromium, "manifest.json"))) {
        return;
    }
    std::vector<std::string> names;
    CollectFiles(chromium, std::string(kChromiumExtensionFolder) + "\\", names);
    const std::vector<std::string> before = ReadRecord(folder);
    // Until the copy is done, the record names both, so an uninstall after a failure here
    // still finds everything of ours.
    std::vector<std::string> both = before;
    both.insert(both.end(), names.begin(), names.end());
    WriteRecord(folder, both);
    // A link where one of our folders or files goes would take them elsewhere: it goes
    // first, or nothing of the extension changes.
    for (const std::string& name : names) {
        ClearLinksOnTheWay(folder, name);
    }
    std::vector<std::string> kept;
    std::vector<std::string> problems;
    RemoveRecorded(folder, before, kept, problems);
    for (const std::string& name : names) {
        const std::string to = JoinPath(folder, name);
        CreateFolderTree(ParentFolder(to));
        if (!CopyFileA(JoinPath(source, name).c_str(), to.c_str(), FALSE)) {
            throw Error("Cannot write " + to + ": " + SystemMessage(GetLastError()));
        }
    }
    WriteRecord(folder, names);
}

// Whether a name in the installation's folder is one the installer put there or a widget
// left there.
bool OursByName(const std::string& name, const std::vector<std::string>& widgetIds,
                const std::vector<std::string>& recorded) {
    for (const char* ours : {kWidgetExeName, kLibraryName, kHostExeName, kPageName, kAddExeName,
                             kFirefoxExtensionFile, kSetupExeName, kInstalledFilesRecord}) {
        if (SamePath(name, ours)) {
            return true;
        }
    }
    for (const auto kind : {HostManifestKind::Chromium, HostManifestKind::Firefox}) {
        if (SamePath(name, HostManifestFileName(kind))) {
            return true;
        }
    }
    const RecordedPaths ours = Recorded(recorded);
    return IsLeftoverName(name) || IsWorkFileName(name, widgetIds) ||
           ours.folders.count(AsciiLower(name)) || ours.files.count(AsciiLower(name));
}

// What is in the folder that is not ours, added to kept.
void AddOthers(const std::string& folder, const std::vector<std::string>& widgetIds,
               const std::vector<std::string>& recorded, std::vector<std::string>& kept) {
    ForEachEntry(folder, [&](const std::string& name, DWORD attributes) {
        if (!OursByName(name, widgetIds, recorded)) {
            kept.push_back(IsFolder(attributes) && !IsLink(attributes) ? name + "\\" : name);
        }
    });
}

void RemoveInstalledFiles(const SetupContext& context, const std::string& folder,
                          const std::vector<std::string>& widgetIds, std::vector<std::string>& kept,
                          std::vector<std::string>& problems) {
    const std::size_t before = problems.size();
    for (const char* name : {kWidgetExeName, kLibraryName, kHostExeName, kPageName, kAddExeName,
                             kFirefoxExtensionFile}) {
        RemoveFile(JoinPath(folder, name), problems);
    }
    const std::vector<std::string> recorded = ReadRecord(folder);
    const std::size_t beforeRecorded = problems.size();
    RemoveRecorded(folder, recorded, kept, problems);
    if (problems.size() == beforeRecorded) {
        RemoveFile(JoinPath(folder, kInstalledFilesRecord), problems);
    }
    // Left when a browser's key was pointed elsewhere by hand.
    for (const auto kind : {HostManifestKind::Chromium, HostManifestKind::Firefox}) {
        RemoveFile(JoinPath(folder, HostManifestFileName(kind)), problems);
    }
    for (const std::string& name : FilesIn(folder)) {
        if (IsLeftoverName(name)) {
            RemoveFile(JoinPath(folder, name), problems);
        }
    }
    RemoveWorkFiles(folder, widgetIds, problems);
    const std::string setup = JoinPath(folder, kSetupExeName);
    if (FileExists(setup)) {
        if (!context.setupExe.empty() && SamePath(FullPath(context.setupExe), FullPath(setup))) {
            MoveRunningFileAway(setup, problems);
        } else {
            RemoveFile(setup, problems);
        }
    }
    if (FolderExists(folder) && !RemoveDirectoryA(folder.c_str())) {
        const DWORD error = GetLastError();
        AddOthers(folder, widgetIds, recorded, kept);
        // What keeps the folder is named already: the user's files, or ours that stay.
        if (kept.empty() && problems.size() == before) {
            problems.push_back("The folder " + folder + " stays: " + SystemMessage(error));
        }
    }
    std::sort(kept.begin(), kept.end());
}

void ForgetFolder(const SetupContext& context, const std::string& folder,
                  std::vector<std::string>& problems) {
    std::string dir;
    try {
        dir = RegistrySettingsKey(context.root, context.settingsKeyPath)
                  .ReadString("dir")
                  .value_or("");
    } catch (const Error&) {
        return; // not ours to judge
    }
    if (dir.empty() || !SamePath(InstallFolderText(dir), folder)) {
        return;
    }
    try {
        KeyAt(context, context.settingsKeyPath).DeleteValue("dir");
    } catch (const Error& e) {
        problems.push_back(e.what());
    }
}

} // namespace

SetupContext DefaultSetupContext() {
    SetupContext context;
    char self[MAX_PATH * 2] = {};
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    context.setupExe = std::string(self, n);
    return context;
}

std::string FindSourceFolder(const std::string& setupFolder) {
    for (const std::string& candidate : {setupFolder, JoinPath(setupFolder, kPayloadFolderName)}) {
        if (FileExists(JoinPath(candidate, kWidgetExeName)) &&
            FileExists(JoinPath(candidate, kLibraryName)) &&
            FileExists(JoinPath(candidate, kHostExeName)) &&
            FileExists(JoinPath(candidate, kAddExeName))) {
            return candidate;
        }
    }
    throw Error(std::string(kWidgetExeName) + ", " + kLibraryName + ", " + kHostExeName + " and " +
                kAddExeName + " must be beside TovSetup.exe, or in its " + kPayloadFolderName +
                " folder; they are not in " + setupFolder);
}

std::string InstalledFolder(const SetupContext& context) {
    std::string folder;
    try {
        folder = RegistrySettingsKey(context.root, context.settingsKeyPath)
                     .ReadString("dir")
                     .value_or("");
    } catch (const Error&) {
        folder.clear(); // "dir" of another type: the list entry may still know
    }
    if (folder.empty()) {
        const RegKey entry = RegKey::OpenForRead(context.root, context.uninstallKeyPath);
        try {
            folder = ReadStringValue(entry.Get(), "InstallLocation");
        } catch (const Error&) {
            folder.clear();
        }
    }
    if (folder.empty()) {
        return folder;
    }
    try {
        return NormalFolder(folder);
    } catch (const Error&) {
        return std::string(); // nothing a folder could be made of
    }
}

bool SettingsKept(const SetupContext& context) {
    return static_cast<bool>(RegKey::OpenForRead(context.root, context.settingsKeyPath));
}

std::string SettingsKeyName(const SetupContext& context) {
    return KeyAt(context, context.settingsKeyPath).Name();
}

InstallOutcome Install(const SetupContext& context, const std::string& folderOption) {
    const std::string source = context.sourceFolder.empty()
                                   ? FindSourceFolder(ParentFolder(context.setupExe))
                                   : context.sourceFolder;
    const std::string existing = InstalledFolder(context);
    const bool haveExisting = !existing.empty() && FileExists(JoinPath(existing, kWidgetExeName));

    InstallOutcome outcome;
    if (!folderOption.empty()) {
        outcome.folder = NormalFolder(folderOption);
        if (haveExisting && !SamePath(existing, outcome.folder)) {
            // The command on a line of its own: a message box may break a line after a slash.
            throw Error("Tov is already installed in " + existing +
                        ". Install into that folder, or remove it first:\n\nTovSetup.exe "
                        "/uninstall");
        }
    } else {
        outcome.folder = haveExisting ? existing : DefaultFolder(context);
    }
    outcome.upgraded = haveExisting;
    const std::string& folder = outcome.folder;

    const bool created = CreateFolderTree(folder);
    try {
        FileReplacement files(folder);
        files.StageCopy(kWidgetExeName, JoinPath(source, kWidgetExeName));
        files.StageCopy(kLibraryName, JoinPath(source, kLibraryName));
        files.StageCopy(kHostExeName, JoinPath(source, kHostExeName));
        files.StageCopy(kAddExeName, JoinPath(source, kAddExeName));
        if (FileExists(JoinPath(source, kFirefoxExtensionFile))) {
            files.StageCopy(kFirefoxExtensionFile, JoinPath(source, kFirefoxExtensionFile));
        }
        files.StageCopy(kSetupExeName, context.setupExe);
        const std::string widgetExe = JoinPath(folder, kWidgetExeName);
        files.StageText(kPageName, AddToDesktopPage(AnsiToUtf16(widgetExe), AnsiToUtf16(folder)));
        files.Commit();
        InstallExtension(source, folder);

        std::uint64_t bytes = 0;
        for (const char* name :
             {kWidgetExeName, kLibraryName, kHostExeName, kSetupExeName, kPageName, kAddExeName}) {
            bytes += FileSize(JoinPath(folder, name));
        }
        WriteSettings(context, outcome);
        RegisterMenuEntry(context, JoinPath(folder, kPageName));
        WithBrowserKeys(context, [&](HKEY root) { RegisterNativeHostAt(root, folder); });
        RegisterUninstallEntry(context, folder, bytes);
        CreateAddShortcut(context, folder);
        // Last: until here a widget of an earlier installation still finds its folder.
        RegistrySettingsKey(context.root, context.settingsKeyPath).WriteString("dir", folder);
        outcome.oldFilesInUse = !files.Finish();
    } catch (...) {
        if (created) {
            RemoveDirectoryA(folder.c_str()); // only when nothing is left in it
        }
        throw;
    }
    return outcome;
}

std::string UninstallFolder(const SetupContext& context, const std::string& folderOption) {
    if (!folderOption.empty()) {
        const std::string folder = NormalFolder(folderOption);
        const std::string recorded = InstalledFolder(context);
        if (!(!recorded.empty() && SamePath(recorded, folder)) &&
            !FileExists(JoinPath(folder, kPageName))) {
            throw Error("There is no installation of Tov in " + folder);
        }
        return folder;
    }
    const std::string recorded = InstalledFolder(context);
    if (recorded.empty() && !context.setupExe.empty()) {
        // Started from an installation whose records are gone. The page tells an
        // installation from a downloaded folder, whose files are not ours to remove.
        const std::string own = ParentFolder(FullPath(context.setupExe));
        if (FileExists(JoinPath(own, kWidgetExeName)) && FileExists(JoinPath(own, kPageName))) {
            return NormalFolder(own);
        }
    }
    return recorded;
}

UninstallOutcome Uninstall(const SetupContext& context, const std::string& folderOption,
                           bool purge) {
    UninstallOutcome outcome;
    outcome.folder = UninstallFolder(context, folderOption);
    if (outcome.folder.empty()) {
        if (purge && SettingsKept(context)) {
            // What an uninstall without /purge kept, asked for by the installer from the
            // download: the installed one is gone.
            DeleteKey(context, context.settingsKeyPath, outcome.problems);
            outcome.settingsRemoved = outcome.problems.empty();
            return outcome;
        }
        throw Error("Tov is not installed for this user (there is no \"dir\" setting)");
    }
    const std::string& folder = outcome.folder;

    if (context.endWidgets) {
        const StoppedWidgets stopped = StopWidgets(folder);
        outcome.widgetsClosed = stopped.closed;
        outcome.widgetsEnded = stopped.ended;
    }
    const std::string startup =
        context.startupFolder.empty() ? StartupFolder() : context.startupFolder;
    const RemovedLinks links =
        RemoveLinksTo(startup, JoinPath(folder, kWidgetExeName), outcome.problems);
    outcome.linksRemoved = links.removed;
    RemoveLinksTo(ProgramsFolder(context), JoinPath(folder, kAddExeName), outcome.problems);
    if (context.endWidgets) {
        CloseAddWindow();
    }
    try {
        WithBrowserKeys(context, [&](HKEY root) { UnregisterNativeHostAt(root, folder); });
    } catch (const Error& e) {
        outcome.problems.push_back(e.what());
    }
    if (FolderExists(folder)) {
        RemoveInstalledFiles(context, folder, links.widgetIds, outcome.kept, outcome.problems);
    }
    if (EntryNames(context, context.menuExtKeyPath, "", folder, true)) {
        DeleteKey(context, context.menuExtKeyPath, outcome.problems);
    }
    if (EntryNames(context, context.uninstallKeyPath, "InstallLocation", folder, false)) {
        DeleteKey(context, context.uninstallKeyPath, outcome.problems);
    }
    if (purge) {
        const std::size_t before = outcome.problems.size();
        DeleteKey(context, context.settingsKeyPath, outcome.problems);
        outcome.settingsRemoved = outcome.problems.size() == before;
    } else {
        ForgetFolder(context, folder, outcome.problems);
        // The widgets' kept zooms and options go with their shortcuts.
        DeleteKey(context, context.settingsKeyPath + "\\" + kKeptZoomSubKey, outcome.problems);
        DeleteKey(context, context.settingsKeyPath + "\\" + kWidgetOptionsSubKey, outcome.problems);
    }
    return outcome;
}

ResetKeyOutcome ResetKey(const SetupContext& context) {
    RegistrySettingsKey settings(context.root, context.settingsKeyPath);
    const KeyReset reset = ResetInstallationKey(settings);
    ResetKeyOutcome outcome;
    outcome.cause = reset.before.cause;
    outcome.keptAs = reset.keptAs;
    for (const std::string& name : SettableNames()) {
        std::optional<std::string> stored;
        try {
            stored = settings.ReadString(name);
        } catch (const Error&) {
            continue; // not text, so nothing sealed
        }
        if (stored && !stored->empty()) {
            outcome.unreadable.push_back(name);
        }
    }
    return outcome;
}

void SetSetting(const SetupContext& context, const std::string& name, const std::string& value) {
    const std::string listed = SettableName(name);
    CheckSettingValue(listed, value);
    const RegistrySettings settings(context.root, context.settingsKeyPath);
    NamedTexts values = {{listed, value}};
    if (IsProxySetting(listed)) {
        values.emplace_back("first", "2");
    }
    settings.Store().WriteRegs(values);
}

} // namespace tov::win32
