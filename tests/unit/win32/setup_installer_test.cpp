/*
 * Unit tests for the setup installer. Each test builds an installation inside a temporary folder
 * and under a registry tree of its own below HKCU, then drives Install, Uninstall, SetSetting,
 * ResetKey and FindSourceFolder through a SetupContext whose folders and key paths all point
 * there. It then checks the files, registry values, shortcuts and outcome fields that result. The
 * fixture's SetUp wipes that tree, creates the source, Startup and Programs folders, writes each
 * program file as text holding its name and a version tag, and sets ProxyEnable; TearDown wipes
 * the tree again. Helpers read values back raw (Plain, ReadDword) or decoded (Setting), and
 * Message turns a thrown tov::Error into text so error wording can be compared.
 */
#include "setup/installer.h"

#include "core/text/error.h"
#include "core/host/host_manifest.h"
#include "core/setup/setup_layout.h"
#include "core/settings/settings_store.h"
#include "host/host_registration.h"
#include "setup/setup_files.h"
#include "win32/os/handles.h"
#include "win32/os/installation_key.h"
#include "win32/os/registry.h"
#include "win32/os/shell_link.h"
#include "support/temp_folder.h"
#include "link_fields.h"
#include "win32/os/text.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace {

using namespace tov::win32;

// Every registry value the tests touch lives below this HKCU path, so one tree delete in SetUp and
// TearDown clears all of it.
constexpr const char* kTestKeyPath = "Software\\TovUnitTests\\Setup";

// Copies the whole file in binary mode; a file that cannot be opened yields an empty string rather
// than an exception.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Binary mode keeps the bytes exactly as given and replaces any earlier content; a failed open
// goes unreported.
void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Gives nullopt when the key cannot be opened, the query fails or the value is not REG_DWORD, so
// an EXPECT_EQ against a number fails in each of those cases.
std::optional<DWORD> ReadDword(const std::string& path, const char* name) {
    RegKey key = RegKey::OpenForRead(HKEY_CURRENT_USER, path);
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (!key ||
        RegQueryValueExA(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
        return std::nullopt;
    }
    return value;
}

bool KeyExists(const std::string& path) {
    return static_cast<bool>(RegKey::OpenForRead(HKEY_CURRENT_USER, path));
}

// Returns the what() text of a tov::Error thrown by action, or "<no error>" when it returns
// normally, so a missing failure shows up as a readable mismatch; other exception types propagate.
std::string Message(const std::function<void()>& action) {
    try {
        action();
    } catch (const tov::Error& e) {
        return e.what();
    }
    return "<no error>";
}

// An installation between folders and registry keys of the test's own: a source folder
// with stand-ins for the program files, a default target folder with a blank in its name,
// and a Startup folder.
class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Deleting first removes anything an earlier aborted run left behind, so each test starts
        // without settings, uninstall entry or manifests.
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKeyPath);
        source = work + "\\download";
        startup = work + "\\StartUp";
        programs = work + "\\Start Menu\\Programs";
        CreateFolderTree(source);
        CreateFolderTree(startup);
        CreateFolderTree(programs);
        // Each source file then holds "<name> v1", which lets later checks tell which version
        // ended up installed.
        PutSources("v1");

        context.settingsKeyPath = std::string(kTestKeyPath) + "\\Corvane";
        context.menuExtKeyPath = std::string(kTestKeyPath) + "\\MenuExt\\Add to desktop";
        context.uninstallKeyPath = std::string(kTestKeyPath) + "\\Uninstall\\Tov";
        context.internetSettingsKeyPath = std::string(kTestKeyPath) + "\\Internet Settings";
        context.browserKeysPath = std::string(kTestKeyPath) + "\\Browsers";
        // Must follow the assignment of internetSettingsKeyPath, which SetProxyEnable writes
        // under; a REG_DWORD ProxyEnable is the case in which the first-run import gets marked
        // "1".
        SetProxyEnable(REG_DWORD); // as every Windows profile has it
        context.setupExe = source + "\\" + tov::kSetupExeName;
        context.startupFolder = startup;
        context.programsFolder = programs;
        // The blank in "My Tov" makes the quoting of the uninstall commands and the escaping in
        // the manifests and page matter.
        context.defaultFolder = work + "\\Programs\\My Tov";
        context.endWidgets = false;
    }
    void TearDown() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKeyPath);
        // RegDeleteKeyA does not delete a key that still has subkeys, so the parent goes only when
        // nothing else is under it.
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\TovUnitTests"); // only when empty
    }

    // An upgrade turns the switch on where no value of that name is, and keeps any there.
    void UpgradeSwitchesOn(const char* name);

    // Writes ProxyEnable = 0 with the given type: four bytes for REG_DWORD, otherwise one byte of
    // the zero. ASSERT_EQ returns from this void helper early if the key cannot be created.
    void SetProxyEnable(DWORD type) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, context.internetSettingsKeyPath.c_str(), 0,
                                  nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD zero = 0;
        RegSetValueExA(key, "ProxyEnable", 0, type, reinterpret_cast<const BYTE*>(&zero),
                       type == REG_DWORD ? sizeof zero : 1);
        RegCloseKey(key);
    }

    // Overwrites each source file with "<name> <version>", so a following Install can be checked
    // for having replaced the installed copies.
    void PutSources(const std::string& version) {
        for (const char* name : {tov::kWidgetExeName, tov::kLibraryName, tov::kHostExeName,
                                 tov::kSetupExeName, tov::kAddExeName}) {
            WriteFile(source + "\\" + name, std::string(name) + " " + version);
        }
    }
    std::string Installed(const char* name) const { return ReadFile(folder() + "\\" + name); }
    // Install and Uninstall called with an empty folder argument are expected to use
    // context.defaultFolder, which is why this returns it.
    std::string folder() const { return context.defaultFolder; }

    // Reads through the settings store, which unseals sealed values, unlike Plain, which returns
    // the stored string. The initial "stale" would show if ReadReg left value untouched; the tests
    // expect "" for names that were never stored.
    std::string Setting(const std::string& name) {
        std::string value = "stale";
        RegistrySettings(HKEY_CURRENT_USER, context.settingsKeyPath).Store().ReadReg(name, value);
        return value;
    }
    // What each browser's key names as the host's manifest ("<none>" without the key).
    std::vector<std::string> HostManifests() {
        std::vector<std::string> named;
        for (const NativeHostKey& key : NativeHostKeys()) {
            // The results follow the order of NativeHostKeys, so the vector compares element by
            // element with ManifestsIn.
            named.push_back(Plain(context.browserKeysPath + "\\" + NativeHostKeyPath(key), ""));
        }
        return named;
    }
    std::vector<std::string> ManifestsIn(const std::string& dir) {
        std::vector<std::string> expected;
        for (const NativeHostKey& key : NativeHostKeys()) {
            // The expected manifest path for each browser key, in the same order as HostManifests.
            expected.push_back(dir + "\\" + tov::HostManifestFileName(key.Kind));
        }
        return expected;
    }
    std::string Plain(const std::string& path, const char* name) {
        return RegistrySettingsKey(HKEY_CURRENT_USER, path).ReadString(name).value_or("<none>");
    }
    // Sorts a copy, so comparisons do not depend on the order in which FilesIn lists names.
    static std::vector<std::string> Sorted(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    }
    // Collects the names in dir that tov::IsLeftoverName accepts; install, upgrade and
    // failed-install tests all expect this to be empty.
    std::vector<std::string> LeftoversIn(const std::string& dir) {
        std::vector<std::string> found;
        for (const std::string& name : FilesIn(dir)) {
            if (tov::IsLeftoverName(name)) {
                found.push_back(name);
            }
        }
        return found;
    }

    // Declared before work, so the folder exists by the time work copies its path in member
    // initialisation.
    tov::test::TempFolder temp{"tov-setup-test"};
    const std::string work = temp.Path();
    std::string source;
    std::string startup;
    std::string programs;
    // Filled in by SetUp; individual tests may change fields, such as startupFolder, before a
    // call.
    SetupContext context;
};

TEST_F(SetupTest, InstallPutsTheFilesAndRecordsAndMarksTheFirstRun) {
    // An empty folder argument installs into context.defaultFolder.
    const InstallOutcome outcome = Install(context, "");
    EXPECT_EQ(outcome.folder, folder());
    EXPECT_FALSE(outcome.upgraded);
    for (const char* name :
         {tov::kWidgetExeName, tov::kLibraryName, tov::kHostExeName, tov::kSetupExeName}) {
        EXPECT_EQ(Installed(name), std::string(name) + " v1");
    }
    // Every browser finds the host through a manifest that names the installed copy.
    EXPECT_EQ(HostManifests(), ManifestsIn(folder()));
    for (const std::string& manifest : ManifestsIn(folder())) {
        // The manifest holds the path JSON-escaped, so each backslash appears doubled and the path
        // ends in a closing quote.
        EXPECT_NE(ReadFile(manifest).find("My Tov\\\\TovHost.exe\""), std::string::npos)
            << manifest;
    }
    const std::string page = Installed(tov::kPageName);
    // The page names the widget executable with backslashes doubled in the same way.
    EXPECT_NE(page.find("\\\\Programs\\\\My Tov\\\\Tov.Exe\""), std::string::npos) << page;
    EXPECT_EQ(LeftoversIn(folder()), std::vector<std::string>());

    EXPECT_EQ(Plain(context.settingsKeyPath, "dir"), folder());
    // "1" because SetUp left a REG_DWORD ProxyEnable; the cases for "2" are in the next test.
    EXPECT_EQ(Setting("first"), "1");
    EXPECT_EQ(Setting("https"), "1");
    EXPECT_EQ(Setting("fit"), "1");
    EXPECT_EQ(Setting("animate"), "1");
    EXPECT_EQ(Setting("transparent"), "1");
    EXPECT_EQ(Setting("fullscreen"), "1");
    EXPECT_EQ(Setting("pause"), "1");
    EXPECT_EQ(Setting("fresh"), "1");
    EXPECT_EQ(Setting("buttons"), "1");
    RegistrySettingsKey settings(HKEY_CURRENT_USER, context.settingsKeyPath);
    // A fresh install creates the installation key inside the settings key.
    EXPECT_TRUE(InstallationKey(settings).Find().has_value());

    EXPECT_EQ(Plain(context.menuExtKeyPath, ""), folder() + "\\add_to_desktop.html");
    EXPECT_EQ(ReadDword(context.menuExtKeyPath, "Contexts"), 0x2u);

    const std::string& entry = context.uninstallKeyPath;
    EXPECT_EQ(Plain(entry, "DisplayName"), "Tov");
    EXPECT_EQ(Plain(entry, "DisplayVersion"), tov::kProductVersion);
    EXPECT_EQ(Plain(entry, "Publisher"), "Corvane");
    EXPECT_EQ(Plain(entry, "InstallLocation"), folder());
    EXPECT_EQ(Plain(entry, "DisplayIcon"), folder() + "\\Tov.Exe");
    // The folder contains a blank, so the setup path is wrapped in quotes before the switches are
    // appended.
    const std::string quotedSetup = std::string(1, '"').append(folder()).append("\\TovSetup.exe\"");
    EXPECT_EQ(Plain(entry, "UninstallString"), quotedSetup + " /uninstall");
    EXPECT_EQ(Plain(entry, "QuietUninstallString"), quotedSetup + " /uninstall /S");
    EXPECT_EQ(ReadDword(entry, "NoModify"), 1u);
    EXPECT_EQ(ReadDword(entry, "NoRepair"), 1u);
    // The expected size is computed from these five installed files only, then converted by
    // tov::EstimatedSizeKb.
    std::uint64_t bytes = 0;
    for (const char* name : {tov::kWidgetExeName, tov::kLibraryName, tov::kHostExeName,
                             tov::kSetupExeName, tov::kPageName}) {
        bytes += FileSize(folder() + "\\" + name);
    }
    EXPECT_EQ(ReadDword(entry, "EstimatedSize"), tov::EstimatedSizeKb(bytes));
}

TEST_F(SetupTest, FirstRunImportIsMarkedOnlyWhenTheBrowserHasProxySettings) {
    // Without a "ProxyEnable" switch the import fails, and would do so at every start.
    struct Case {
        bool present;
        DWORD type;
        const char* first;
    };
    // ProxyEnable as a DWORD gives "1"; as a one-byte REG_SZ, or missing, it gives "2". Each case
    // first deletes the whole tree, so every Install is a fresh one and the missing case has no
    // internet-settings key at all.
    const Case cases[] = {{true, REG_DWORD, "1"}, {true, REG_SZ, "2"}, {false, 0, "2"}};
    for (const auto& c : cases) {
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKeyPath);
        if (c.present) {
            SetProxyEnable(c.type);
        }
        Install(context, "");
        EXPECT_EQ(Setting("first"), c.first) << c.present << " " << c.type;
    }
}

TEST_F(SetupTest, ProgramFilesAreFoundBesideTheInstallerOrInItsPayloadFolder) {
    // The source folder holds every program file, so it is returned as it is.
    EXPECT_EQ(FindSourceFolder(source), source);
    const std::string payload = work + "\\other\\payload";
    CreateFolderTree(payload);
    WriteFile(payload + "\\Tov.Exe", "x");
    // Each missing file in the payload folder is named in the error, and files are added one at a
    // time to reach each message in turn. TovSetup.exe is never put in the payload, yet the search
    // succeeds once the other four are there.
    EXPECT_NE(Message([&] { FindSourceFolder(work + "\\other"); }).find("libmcl-2.2.5.dll"),
              std::string::npos);
    WriteFile(payload + "\\libmcl-2.2.5.dll", "x");
    EXPECT_NE(Message([&] { FindSourceFolder(work + "\\other"); }).find("TovHost.exe"),
              std::string::npos);
    WriteFile(payload + "\\TovHost.exe", "x");
    EXPECT_NE(Message([&] { FindSourceFolder(work + "\\other"); }).find("TovAdd.exe"),
              std::string::npos);
    WriteFile(payload + "\\TovAdd.exe", "x");
    EXPECT_EQ(FindSourceFolder(work + "\\other"), payload);
}

TEST_F(SetupTest, UpgradeReplacesTheFilesAndKeepsTheSettings) {
    Install(context, "");
    // SetSetting stores "period" sealed, so comparing its raw string below shows whether the
    // upgrade rewrote it.
    SetSetting(context, "period", "60");
    // As the dialog's close does.
    RegistrySettings(HKEY_CURRENT_USER, context.settingsKeyPath).Store().WriteReg("first", "2");
    // Raw strings are captured so the upgrade can be shown to leave them byte for byte, not merely
    // readable.
    const std::string key = Plain(context.settingsKeyPath, "key");
    const std::string period = Plain(context.settingsKeyPath, "period");

    PutSources("v2");
    const InstallOutcome outcome = Install(context, ""); // finds the installation by "dir"
    EXPECT_TRUE(outcome.upgraded);
    EXPECT_FALSE(outcome.oldFilesInUse);
    EXPECT_EQ(outcome.folder, folder());
    EXPECT_EQ(Installed(tov::kWidgetExeName), "Tov.Exe v2");
    EXPECT_EQ(LeftoversIn(folder()), std::vector<std::string>());
    EXPECT_EQ(Plain(context.settingsKeyPath, "key"), key);
    EXPECT_EQ(Plain(context.settingsKeyPath, "period"), period);
    EXPECT_EQ(Setting("period"), "60");
    EXPECT_EQ(Setting("first"), "2");

    // The same folder named explicitly is the same installation; another one is refused.
    EXPECT_TRUE(Install(context, folder() + "\\").upgraded);
    const std::string other = work + "\\Other";
    EXPECT_EQ(Message([&] { Install(context, other); }),
              "Tov is already installed in " + folder() +
                  ". Install into that folder, or remove it first:\n\nTovSetup.exe /uninstall");
    // A refused install does not create the folder it was given.
    EXPECT_FALSE(FolderExists(other));
}

TEST_F(SetupTest, UpgradeSwitchesOnOnlyWhereNoValueIs) {
    for (const char* name :
         {"https", "fit", "animate", "transparent", "fullscreen", "pause", "fresh", "buttons"}) {
        // Failures are tagged with the switch name, since one helper runs for all eight.
        SCOPED_TRACE(name);
        UpgradeSwitchesOn(name);
    }
}

// For the one switch, checks that an upgrade keeps each existing value, including odd ones, writes
// "1" only where the value is missing, and writes nothing while the installation key cannot be
// unprotected. The installation persists across calls, so each Install after the first is an
// upgrade.
void SetupTest::UpgradeSwitchesOn(const char* name) {
    Install(context, "");
    RegistrySettingsKey settings(HKEY_CURRENT_USER, context.settingsKeyPath);
    // Writes raw bytes of the given type directly, bypassing the sealing that SetSetting applies.
    const auto setRaw = [&](DWORD type, const std::string& data) {
        HKEY raw = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, context.settingsKeyPath.c_str(), 0,
                                KEY_SET_VALUE, &raw),
                  ERROR_SUCCESS);
        RegSetValueExA(raw, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size()));
        RegCloseKey(raw);
    };
    const auto rawValue = [&] {
        const RegKey key = RegKey::OpenForRead(HKEY_CURRENT_USER, context.settingsKeyPath);
        char data[256] = {};
        DWORD size = sizeof data;
        DWORD type = 0;
        const LONG rc =
            RegQueryValueExA(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        return rc == ERROR_SUCCESS ? std::to_string(type) + ":" + std::string(data, size)
                                   : std::string("<none>");
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // The cases run in order on the same value, each replacing the previous one: sealed "0", a
    // REG_SZ holding only a terminating null, a REG_DWORD, and the unsealed text "on".
    const Case kept[] = {
        {"turned off", [&] { SetSetting(context, name, "0"); }},
        {"empty", [&] { setRaw(REG_SZ, std::string(1, '\0')); }},
        {"of another type", [&] { setRaw(REG_DWORD, std::string("\x01\0\0\0", 4)); }},
        {"not hex", [&] { settings.WriteString(name, "on"); }},
    };
    for (const Case& c : kept) {
        c.arrange();
        const std::string before = rawValue();
        Install(context, "");
        EXPECT_EQ(rawValue(), before) << c.what;
    }

    // An installation from before the switch.
    RegDeleteKeyValueA(HKEY_CURRENT_USER, context.settingsKeyPath.c_str(), name);
    EXPECT_TRUE(Install(context, "").upgraded);
    EXPECT_EQ(Setting(name), "1");

    // A key that does not unprotect: nothing is sealed under it.
    RegDeleteKeyValueA(HKEY_CURRENT_USER, context.settingsKeyPath.c_str(), name);
    const std::string key = Plain(context.settingsKeyPath, "key");
    // Overwrites the first two characters of the stored key with "00"; the following Install is
    // expected to report the key as unreadable and to seal nothing.
    settings.WriteString("key", "00" + key.substr(2));
    EXPECT_FALSE(Install(context, "").unreadableKey.empty());
    EXPECT_EQ(rawValue(), "<none>");
    // With the original key back, the next upgrade adds the missing switch.
    settings.WriteString("key", key);
    Install(context, "");
    EXPECT_EQ(Setting(name), "1");
}

TEST_F(SetupTest, FailedInstallLeavesThePreviousInstallation) {
    Install(context, "");
    PutSources("v2");
    const std::string dll = folder() + "\\libmcl-2.2.5.dll";
    {
        // A program that holds the library without letting it be renamed: Tov.Exe has
        // already been replaced when the library fails, and must come back.
        UniqueFile held(CreateFileA(dll.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        const std::string message = Message([&] { Install(context, ""); });
        // rfind(prefix, 0) == 0 is a starts-with check; the rest of the message is the system's
        // reason.
        EXPECT_EQ(message.rfind("Cannot replace " + dll + ": ", 0), 0u) << message;
    }
    // Tov.Exe had already been replaced before the library failed, and it is back at v1.
    EXPECT_EQ(Installed(tov::kWidgetExeName), "Tov.Exe v1");
    EXPECT_EQ(Installed(tov::kLibraryName), "libmcl-2.2.5.dll v1");
    EXPECT_EQ(LeftoversIn(folder()), std::vector<std::string>());

    // A staged file that cannot be written: nothing of the new version stays behind.
    ASSERT_TRUE(CreateDirectoryA((dll + ".new").c_str(), nullptr));
    const std::string message = Message([&] { Install(context, ""); });
    EXPECT_EQ(message.rfind("Cannot write libmcl-2.2.5.dll into " + folder() + ": ", 0), 0u)
        << message;
    // Removes the blocking folder so that later checks and cleanup see an ordinary folder.
    RemoveDirectoryA((dll + ".new").c_str());
    EXPECT_EQ(Installed(tov::kWidgetExeName), "Tov.Exe v1");
    EXPECT_EQ(LeftoversIn(folder()), std::vector<std::string>());
    // Neither failure touched the recorded "dir".
    EXPECT_EQ(Plain(context.settingsKeyPath, "dir"), folder());
}

TEST_F(SetupTest, InstallRefusesFoldersItCannotUse) {
    const std::string file = work + "\\taken";
    WriteFile(file, "x");
    struct Case {
        std::string folder;
        std::string messageStart;
    };
    // Cases: the target is an existing file, the target lies below a file, and the target is a
    // relative path.
    const Case cases[] = {
        {file, "Cannot create the folder " + file},
        {file + "\\Tov", "Cannot create the folder " + file + ": "},
        {"Tov", "The folder must be a full path, such as C:\\Tov: 'Tov'"},
    };
    for (const auto& c : cases) {
        const std::string message = Message([&] { Install(context, c.folder); });
        EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << message;
    }
    // These are the only installs in this test, so no refused install may leave a settings or
    // uninstall key behind.
    EXPECT_FALSE(KeyExists(context.settingsKeyPath));
    EXPECT_FALSE(KeyExists(context.uninstallKeyPath));
}

TEST_F(SetupTest, SetSealsTheDialogsNamesWithTheInstallationKey) {
    // SetSetting works without a prior Install and creates the settings key on its own.
    SetSetting(context, "period", "60");
    EXPECT_EQ(Setting("period"), "60");
    const std::string hex = Plain(context.settingsKeyPath, "period");
    // The sealed value is 50 uppercase hex digits, that is 25 bytes.
    EXPECT_EQ(hex.size(), 50u);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(Setting("first"), ""); // not a proxy value: the first-run import stays due

    // The name is matched without regard to case, so "CHECKED" is read back as "checked".
    SetSetting(context, "CHECKED", "2");
    EXPECT_EQ(Setting("checked"), "2");

    SetSetting(context, "addres", "proxy.example");
    EXPECT_EQ(Setting("addres"), "proxy.example");
    EXPECT_EQ(Setting("first"), "2"); // the import would replace the provisioned proxy

    SetSetting(context, "https", "0");
    EXPECT_EQ(Setting("https"), "0");

    // Names that cannot be set are refused, with the list of names that can.
    EXPECT_EQ(Message([&] { SetSetting(context, "dir", "C:\\x"); }),
              "'dir' cannot be set; the names are port, addres, login, password, period, "
              "Checked, first, https, fit, animate, transparent, fullscreen, pause, fresh, "
              "buttons, options");
    EXPECT_EQ(Message([&] { SetSetting(context, "period", "soon"); }),
              "'soon' is not a valid integer value");
    EXPECT_EQ(Message([&] { SetSetting(context, "https", "true"); }),
              "'true' is not a valid value for https: use 0 (off) or 1 (on)");
    // A refused value leaves the earlier "0" in place.
    EXPECT_EQ(Setting("https"), "0");
    EXPECT_EQ(Plain(context.settingsKeyPath, "dir"), "<none>");
}

TEST_F(SetupTest, AKeyThatDoesNotUnprotectIsKeptUntilAResetSetsItAside) {
    Install(context, "");
    SetSetting(context, "period", "60");
    SetSetting(context, "addres", "proxy.example");
    RegistrySettingsKey settings(HKEY_CURRENT_USER, context.settingsKeyPath);
    // The same "00" prefix overwrite as in UpgradeSwitchesOn; Plain keeps the raw form so it can
    // be compared after the reset.
    const std::string damaged = "00" + Plain(context.settingsKeyPath, "key").substr(2);
    settings.WriteString("key", damaged);
    const std::string period = Plain(context.settingsKeyPath, "period");
    const std::string first = Plain(context.settingsKeyPath, "first");

    // /set stores nothing, not even "first" beside a proxy value.
    const std::string refused = Message([&] { SetSetting(context, "port", "3128"); });
    // The refusal names the value "key" and adds its reason after the colon.
    EXPECT_EQ(refused.rfind("The settings key (the value \"key\") cannot be used: ", 0), 0u)
        << refused;
    EXPECT_EQ(Plain(context.settingsKeyPath, "port"), "<none>");
    EXPECT_EQ(Plain(context.settingsKeyPath, "first"), first);

    // An upgrade puts the files in and says why the settings cannot be read.
    PutSources("v2");
    const InstallOutcome upgrade = Install(context, "");
    EXPECT_EQ(Installed(tov::kWidgetExeName), "Tov.Exe v2");
    EXPECT_FALSE(upgrade.unreadableKey.empty());
    // The upgrade reports the same reason that the refused SetSetting gave.
    EXPECT_NE(refused.find(upgrade.unreadableKey), std::string::npos) << upgrade.unreadableKey;
    EXPECT_EQ(Plain(context.settingsKeyPath, "key"), damaged);
    EXPECT_EQ(Plain(context.settingsKeyPath, "period"), period);

    // ResetKey reports the cause, keeps the old key under "key.old" and lists the names whose
    // values it could not read. The list is compared in order, so that order is fixed.
    const ResetKeyOutcome reset = ResetKey(context);
    EXPECT_EQ(reset.cause, upgrade.unreadableKey);
    EXPECT_EQ(reset.keptAs, "key.old");
    EXPECT_EQ(Plain(context.settingsKeyPath, "key.old"), damaged);
    EXPECT_EQ(reset.unreadable,
              (std::vector<std::string>{"addres", "period", "first", "https", "fit", "animate",
                                        "transparent", "fullscreen", "pause", "fresh", "buttons",
                                        "options"}));
    // The old sealed value cannot be read with the new key, so it reads as empty.
    EXPECT_EQ(Setting("period"), "");
    SetSetting(context, "period", "90");
    EXPECT_EQ(Setting("period"), "90");
    EXPECT_TRUE(Install(context, "").unreadableKey.empty());

    // The new key unprotects: a second reset refuses and changes nothing.
    const std::string key = Plain(context.settingsKeyPath, "key");
    // A reset while the key unprotects throws and leaves the key and the values under it
    // untouched.
    EXPECT_NE(Message([&] { ResetKey(context); }).find("unprotects, so it is kept"),
              std::string::npos);
    EXPECT_EQ(Plain(context.settingsKeyPath, "key"), key);
    EXPECT_EQ(Setting("period"), "90");
}

TEST_F(SetupTest, UninstallRemovesThisInstallationAndItsShortcutsOnly) {
    Install(context, "");
    SetSetting(context, "period", "60");
    const std::string exe = folder() + "\\Tov.Exe";
    // tov_8 names the executable in other case and still counts as this installation's shortcut;
    // tov_9 points elsewhere and broken.lnk is no shortcut, so both stay.
    CreateStartupShortcut(startup, exe, "U P T 1 2 777", folder(), "", "tov_777");
    CreateStartupShortcut(startup, folder() + "\\TOV.EXE", "U P T 1 2 8", folder(), "", "tov_8");
    // A widget whose identity is no tick count: its shortcut names it.
    CreateStartupShortcut(startup, exe, "U P T 1 2 kitchen", folder(), "", "tov_kitchen");
    CreateStartupShortcut(startup, work + "\\elsewhere\\Tov.Exe", "x", "", "", "tov_9");
    WriteFile(startup + "\\broken.lnk", "not a link");
    // Work files of those widgets and of an earlier one; the user's own files, one a
    // picture of a name no shortcut of this installation gives; and one of another's.
    for (const char* name : {"777.bmp", "777_.bmp", "kitchen.bmp", "Kitchen_.bmp", "12.bmp",
                             "Tov.Exe.old", "notes.txt", "photo.bmp", "9x.bmp"}) {
        WriteFile(folder() + "\\" + name, "x");
    }

    // An empty folder argument uninstalls the recorded installation; false keeps the settings.
    UninstallOutcome outcome = Uninstall(context, "", false);
    EXPECT_EQ(outcome.folder, folder());
    // tov_777, tov_8 and tov_kitchen are removed.
    EXPECT_EQ(outcome.linksRemoved, 3);
    EXPECT_EQ(Sorted(FilesIn(startup)), (std::vector<std::string>{"broken.lnk", "tov_9.lnk"}));
    // The user's own files keep the folder, and the outcome names them: no problem.
    EXPECT_EQ(Sorted(FilesIn(folder())),
              (std::vector<std::string>{"9x.bmp", "notes.txt", "photo.bmp"}));
    // Files that are kept are listed in kept and are not reported as problems.
    EXPECT_EQ(outcome.problems, std::vector<std::string>());
    EXPECT_EQ(outcome.kept, (std::vector<std::string>{"9x.bmp", "notes.txt", "photo.bmp"}));
    EXPECT_FALSE(KeyExists(context.menuExtKeyPath));
    EXPECT_FALSE(KeyExists(context.uninstallKeyPath));
    EXPECT_EQ(HostManifests(), std::vector<std::string>(NativeHostKeys().size(), "<none>"));
    EXPECT_EQ(Plain(context.settingsKeyPath, "dir"), "<none>");
    // Without a purge the sealed settings survive the uninstall.
    EXPECT_EQ(Setting("period"), "60");
    EXPECT_FALSE(outcome.settingsRemoved);

    // Nothing left to find, and the downloaded folder the installer runs from is no
    // installation.
    EXPECT_EQ(Message([&] { Uninstall(context, "", false); }),
              "Tov is not installed for this user (there is no \"dir\" setting)");
    EXPECT_TRUE(FileExists(source + "\\Tov.Exe"));

    // Removing the user's files lets the next uninstall remove the folder itself.
    for (const char* name : {"9x.bmp", "notes.txt", "photo.bmp"}) {
        DeleteFileA((folder() + "\\" + name).c_str());
    }
    Install(context, "");
    // true also purges: the settings key goes and, the folder being empty, the folder too.
    outcome = Uninstall(context, "", true);
    EXPECT_EQ(outcome.problems, std::vector<std::string>());
    EXPECT_TRUE(outcome.settingsRemoved);
    EXPECT_FALSE(FolderExists(folder()));
    EXPECT_FALSE(KeyExists(context.settingsKeyPath));
}

TEST_F(SetupTest, UninstallRemovesReadOnlyShortcutsAndTellsOfThoseThatStay) {
    Install(context, "");
    const std::string exe = folder() + "\\Tov.Exe";
    CreateStartupShortcut(startup, exe, "U P T 1 2 1", folder(), "", "tov_1");
    CreateStartupShortcut(startup, exe, "U P T 1 2 2", folder(), "", "tov_2");
    // tov_1 is made read-only and tov_2 is held open; tov_3 is ordinary.
    CreateStartupShortcut(startup, exe, "U P T 1 2 3", folder(), "", "tov_3");
    // Another program's read-only link keeps its attribute.
    CreateStartupShortcut(startup, work + "\\elsewhere\\Tov.Exe", "x", "", "", "tov_9");
    const std::string readOnly = startup + "\\tov_1.lnk";
    const std::string held = startup + "\\tov_2.lnk";
    const std::string foreign = startup + "\\tov_9.lnk";
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesA(foreign.c_str(), FILE_ATTRIBUTE_READONLY));
    // Named as a widget's, but no link: whether it starts a widget cannot be told.
    const std::string unreadable = startup + "\\tov_4.lnk";
    WriteFile(unreadable, "not a link");
    // Held open without delete sharing, as another program may hold it.
    const UniqueHandle open(CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(open.Get(), INVALID_HANDLE_VALUE);

    const UninstallOutcome outcome = Uninstall(context, "", false);
    // tov_1 goes despite its read-only attribute, and tov_3 goes as well.
    EXPECT_EQ(outcome.linksRemoved, 2);
    EXPECT_EQ(Sorted(FilesIn(startup)),
              (std::vector<std::string>{"tov_2.lnk", "tov_4.lnk", "tov_9.lnk"}));
    EXPECT_NE(GetFileAttributesA(foreign.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // Problems are checked by position: the held link first, then the unreadable one. Each carries
    // a reason after its prefix.
    ASSERT_EQ(outcome.problems.size(), 2u) << ::testing::PrintToString(outcome.problems);
    const std::string cannotRemove = "Cannot remove the startup shortcut " + held + ": ";
    EXPECT_EQ(outcome.problems[0].rfind(cannotRemove, 0), 0u) << outcome.problems[0];
    EXPECT_GT(outcome.problems[0].size(), cannotRemove.size());
    const std::string cannotRead = "Cannot read the startup shortcut " + unreadable + ": ";
    EXPECT_EQ(outcome.problems[1].rfind(cannotRead, 0), 0u) << outcome.problems[1];
    EXPECT_GT(outcome.problems[1].size(), cannotRead.size());
}

TEST_F(SetupTest, UninstallTellsWhenTheStartupFolderCannotBeListed) {
    Install(context, "");
    // A file where the folder should be.
    context.startupFolder = work + "\\StartUp.txt";
    WriteFile(context.startupFolder, "x");
    const UninstallOutcome outcome = Uninstall(context, "", false);
    ASSERT_EQ(outcome.problems.size(), 1u) << ::testing::PrintToString(outcome.problems);
    const std::string cannotList = "Cannot list the folder " + context.startupFolder + ": ";
    EXPECT_EQ(outcome.problems[0].rfind(cannotList, 0), 0u) << outcome.problems[0];
    EXPECT_GT(outcome.problems[0].size(), cannotList.size());
    EXPECT_FALSE(FolderExists(folder())); // the rest goes as always

    // A Startup folder that is not there has no shortcuts to remove.
    Install(context, "");
    // A missing Startup folder is not reported as a problem.
    context.startupFolder = work + "\\No StartUp";
    EXPECT_EQ(Uninstall(context, "", false).problems, std::vector<std::string>());
}

TEST_F(SetupTest, PurgeWithoutAnInstallationRemovesTheSettingsAnUninstallKept) {
    Install(context, "");
    SetSetting(context, "period", "60");
    // Uninstalling without a purge leaves the settings and removes "dir".
    Uninstall(context, "", false);
    ASSERT_EQ(Setting("period"), "60");

    // As the installer from the download runs it.
    const UninstallOutcome outcome = Uninstall(context, "", true);
    // No installation is recorded, so the outcome names no folder, yet the settings are still
    // purged.
    EXPECT_EQ(outcome.folder, "");
    EXPECT_TRUE(outcome.settingsRemoved);
    EXPECT_EQ(outcome.problems, std::vector<std::string>());
    EXPECT_FALSE(KeyExists(context.settingsKeyPath));
    // The source folder the installer runs from is left alone.
    EXPECT_TRUE(FileExists(source + "\\Tov.Exe"));

    // With both "dir" and the settings gone, even a purge has nothing to act on.
    EXPECT_EQ(Message([&] { Uninstall(context, "", true); }),
              "Tov is not installed for this user (there is no \"dir\" setting)");
}

TEST_F(SetupTest, TheAddWindowHasAStartMenuShortcutAndTheExtensionComesAlong) {
    CreateFolderTree(source + "\\extension\\icons");
    WriteFile(source + "\\extension\\manifest.json", "{}");
    WriteFile(source + "\\extension\\icons\\tov-16.png", "png");
    WriteFile(source + "\\add-to-desktop@corvane.com.xpi", "xpi");
    // Another program's shortcut in Programs, which must survive both install and uninstall.
    CreateStartupShortcut(programs, work + "\\elsewhere\\TovAdd.exe", "", "", "", "Other");

    Install(context, "");
    EXPECT_EQ(Installed(tov::kAddExeName), "TovAdd.exe v1");
    EXPECT_EQ(Installed("extension\\manifest.json"), "{}");
    EXPECT_EQ(Installed("extension\\icons\\tov-16.png"), "png");
    EXPECT_EQ(Installed("add-to-desktop@corvane.com.xpi"), "xpi");
    EXPECT_EQ(Sorted(FilesIn(programs)),
              (std::vector<std::string>{"Other.lnk", "Tov - Add a picture.lnk"}));
    // The Start Menu shortcut targets TovAdd.exe in the installed folder and starts in that
    // folder.
    const LinkFields link = ReadLink(programs + "\\Tov - Add a picture.lnk");
    EXPECT_EQ(link.path, folder() + "\\TovAdd.exe");
    EXPECT_EQ(link.workingDir, folder());

    const UninstallOutcome outcome = Uninstall(context, "", true);
    EXPECT_EQ(outcome.problems, std::vector<std::string>());
    EXPECT_EQ(outcome.kept, std::vector<std::string>());
    EXPECT_FALSE(FolderExists(folder()));
    // Only the installer's own Start Menu shortcut is removed.
    EXPECT_EQ(FilesIn(programs), std::vector<std::string>{"Other.lnk"});
}

// Only what the installer put into the extension's folders goes, on an upgrade and on
// uninstall; the user's own files there stay, and the uninstall names them.
TEST_F(SetupTest, TheExtensionsFoldersKeepTheUsersOwnFiles) {
    CreateFolderTree(source + "\\extension\\icons");
    WriteFile(source + "\\extension\\manifest.json", "{}");
    WriteFile(source + "\\extension\\old.js", "v1");
    WriteFile(source + "\\extension\\icons\\tov-16.png", "png");
    Install(context, "");
    const std::string extension = folder() + "\\extension";
    CreateFolderTree(extension + "\\mine");
    // The user's files: one at the top of the extension folder, one in the installer's icons
    // folder and one in a folder of the user's own.
    for (const char* name : {"notes.txt", "icons\\drawn.png", "mine\\a.txt"}) {
        WriteFile(extension + "\\" + name, "the user's");
    }

    // The next version no longer has old.js: it goes, the user's files stay.
    DeleteFileA((source + "\\extension\\old.js").c_str());
    WriteFile(source + "\\extension\\manifest.json", "{2}");
    Install(context, "");
    // A file that the new source no longer has is removed on upgrade.
    EXPECT_FALSE(FileExists(extension + "\\old.js"));
    EXPECT_EQ(Installed("extension\\manifest.json"), "{2}");
    for (const char* name : {"notes.txt", "icons\\drawn.png", "mine\\a.txt"}) {
        EXPECT_EQ(ReadFile(extension + "\\" + name), "the user's") << name;
    }

    const UninstallOutcome outcome = Uninstall(context, "", false);
    EXPECT_EQ(outcome.problems, std::vector<std::string>());
    // Relative paths: a folder of the user's own is named once with a trailing backslash instead
    // of file by file.
    EXPECT_EQ(outcome.kept,
              (std::vector<std::string>{"extension\\icons\\drawn.png", "extension\\mine\\",
                                        "extension\\notes.txt"}));
    // The installation folder holds no files of its own any more; it remains only because of the
    // extension folder.
    EXPECT_EQ(Sorted(FilesIn(folder())), std::vector<std::string>());
    EXPECT_EQ(Sorted(FilesIn(extension)), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(Sorted(FilesIn(extension + "\\icons")), std::vector<std::string>{"drawn.png"});
    EXPECT_EQ(ReadFile(extension + "\\mine\\a.txt"), "the user's");
}

TEST_F(SetupTest, UninstallTellsWhichWorkFilesItCouldNotRemove) {
    Install(context, "");
    const std::string busy = folder() + "\\4242.bmp";
    WriteFile(busy, "x");
    // 4242_.bmp can be removed; 4242.bmp is held open without delete sharing.
    WriteFile(folder() + "\\4242_.bmp", "x");
    // Held open without delete sharing, as a widget that cannot be ended holds it.
    const UniqueHandle open(CreateFileA(busy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(open.Get(), INVALID_HANDLE_VALUE);

    const UninstallOutcome outcome = Uninstall(context, "", false);
    EXPECT_EQ(FilesIn(folder()), std::vector<std::string>{"4242.bmp"});
    // The file that keeps the folder is named once, as ours that stays.
    ASSERT_EQ(outcome.problems.size(), 1u) << ::testing::PrintToString(outcome.problems);
    EXPECT_EQ(outcome.problems[0].rfind("Cannot remove " + busy + ": ", 0), 0u)
        << outcome.problems[0];
    EXPECT_GT(outcome.problems[0].size(), ("Cannot remove " + busy + ": ").size());
    // The held work file is reported as a problem, not listed among the user's kept files.
    EXPECT_EQ(outcome.kept, std::vector<std::string>());
}

TEST_F(SetupTest, UninstallByFolderLeavesAnotherInstallationAlone) {
    Install(context, "");
    const std::string other = work + "\\Other";
    CreateFolderTree(other);
    WriteFile(other + "\\Tov.Exe", "a downloaded copy");
    // A folder that holds only Tov.Exe is refused as no installation, and its file stays.
    EXPECT_EQ(Message([&] { Uninstall(context, other, false); }),
              "There is no installation of Tov in " + other);
    EXPECT_TRUE(FileExists(other + "\\Tov.Exe"));

    // An unrecorded installation goes, the recorded one keeps its entries and files.
    WriteFile(other + "\\add_to_desktop.html", "x");
    const UninstallOutcome outcome = Uninstall(context, other, false);
    EXPECT_EQ(outcome.problems, std::vector<std::string>());
    EXPECT_FALSE(FolderExists(other));
    EXPECT_EQ(Plain(context.settingsKeyPath, "dir"), folder());
    EXPECT_EQ(Plain(context.menuExtKeyPath, ""), folder() + "\\add_to_desktop.html");
    EXPECT_EQ(Plain(context.uninstallKeyPath, "InstallLocation"), folder());
    // The recorded installation keeps its manifest keys and manifest files.
    EXPECT_EQ(HostManifests(), ManifestsIn(folder()));
    for (const std::string& manifest : ManifestsIn(folder())) {
        EXPECT_TRUE(FileExists(manifest)) << manifest;
    }
    EXPECT_TRUE(FileExists(folder() + "\\Tov.Exe"));
}

} // namespace
