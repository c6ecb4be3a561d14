#include "setup/installer.h"

#include "core/text/error.h"
#include "core/host/host_manifest.h"
#include "core/setup/setup_options.h"
#include "core/setup/setup_page.h"
#include "core/settings/apply_settings.h"
#include "core/settings/settings_store.h"
#include "core/settings/wipe.h"
#include "core/widget/widget_options.h"
#include "setup/setup_files.h"
#include "host/host_registration.h"
#include "setup/widget_cleanup.h"
#include "win32/os/handles.h"
#include "win32/os/installation_key.h"
#include "win32/os/shell_link.h"
#include "win32/os/text.h"
#include "win32/os/win_error.h"

#include <shlobj.h>

#include <cstdint>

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
// temporary folder, where it no longer keeps the installation's folder from going.
void MoveRunningFileAway(const std::string& path, std::vector<std::string>& problems) {
    char temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(sizeof temp, temp);
    if (n > 0 && n < sizeof temp) {
        const std::string aside =
            std::string(temp) + "TovSetup-" + std::to_string(GetCurrentProcessId()) + ".tmp";
        if (MoveFileExA(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            // Honoured only with administrator rights; the temporary folder is cleared anyway.
            MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
            return;
        }
    }
    problems.push_back("Cannot remove " + path + " while it runs: " +
                       SystemMessage(GetLastError()) + "; delete it once this program ends");
}

// What keeps a folder from going: its files' names, the first few of them.
std::string OtherFilesText(const std::vector<std::string>& names) {
    constexpr std::size_t kShown = 5;
    std::string text = "it holds other files (";
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) {
        text += (i ? ", " : "") + names[i];
    }
    if (names.size() > kShown) {
        text += " and " + std::to_string(names.size() - kShown) + " more";
    }
    return text + ")";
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

// The files of a folder and its subfolders, as paths relative to it.
void CollectFiles(const std::string& folder, const std::string& prefix,
                  std::vector<std::string>& names) {
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA(JoinPath(folder, "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            CollectFiles(JoinPath(folder, name), prefix + name + "\\", names);
        } else {
            names.push_back(prefix + name);
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

// Removes a folder of ours with everything in it; what stays is told in problems.
void RemoveFolderTree(const std::string& folder, std::vector<std::string>& problems) {
    if (!FolderExists(folder)) {
        return;
    }
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA(JoinPath(folder, "*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = data.cFileName;
            if (name == "." || name == "..") {
                continue;
            }
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolderTree(JoinPath(folder, name), problems);
            } else {
                RemoveFile(JoinPath(folder, name), problems);
            }
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    if (!RemoveDirectoryA(folder.c_str())) {
        problems.push_back("The folder " + folder + " stays: " + SystemMessage(GetLastError()));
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

// The browser extension, where the build put it beside the program files: replaced whole,
// since no running program holds its files.
void InstallExtension(const std::string& source, const std::string& folder) {
    const std::string chromium = JoinPath(source, kChromiumExtensionFolder);
    if (FileExists(JoinPath(chromium, "manifest.json"))) {
        const std::string target = JoinPath(folder, kChromiumExtensionFolder);
        std::vector<std::string> problems;
        RemoveFolderTree(target, problems);
        std::vector<std::string> names;
        CollectFiles(chromium, "", names);
        for (const std::string& name : names) {
            const std::string to = JoinPath(target, name);
            CreateFolderTree(ParentFolder(to));
            if (!CopyFileA(JoinPath(chromium, name).c_str(), to.c_str(), FALSE)) {
                throw Error("Cannot write " + to + ": " + SystemMessage(GetLastError()));
            }
        }
    }
}

void RemoveInstalledFiles(const SetupContext& context, const std::string& folder,
                          const std::vector<std::string>& widgetIds,
                          std::vector<std::string>& problems) {
    for (const char* name : {kWidgetExeName, kLibraryName, kHostExeName, kPageName, kAddExeName,
                             kFirefoxExtensionFile}) {
        RemoveFile(JoinPath(folder, name), problems);
    }
    RemoveFolderTree(JoinPath(folder, kChromiumExtensionFolder), problems);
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
        const std::vector<std::string> left = FilesIn(folder);
        problems.push_back("The folder " + folder + " stays: " +
                           (left.empty() ? SystemMessage(error) : OtherFilesText(left)));
    }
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
            throw Error("Tov is already installed in " + existing +
                        ". Remove it first (TovSetup /uninstall), or install into that folder.");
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
        RemoveInstalledFiles(context, folder, links.widgetIds, outcome.problems);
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
