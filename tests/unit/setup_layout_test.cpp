/*
 * Tests the installer's path and file-name rules. They cover which install folders are accepted
 * and how they are normalised, which running images belong to an installation, and which names are
 * leftovers of a replace. They also cover which bitmaps are work files, how shortcut names give
 * identities, what goes into the uninstall entry, and which lines of the installed-files record
 * are kept. Most tests feed a table of inputs and compare each result with the expected one.
 */
#include "core/setup/setup_layout.h"

#include "core/text/error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Turns a thrown tov::Error into text that begins with "error: ", so accepted and refused paths
// share one table of expected results.
std::string FolderOrError(const std::string& path) {
    try {
        return tov::InstallFolderText(path);
    } catch (const tov::Error& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(InstallFolderText, KeepsFullPathsWithoutTheTrailingBackslash) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Tov", "C:\\Tov"},
        {"C:\\Program Files\\Tov\\", "C:\\Program Files\\Tov"},
        {"C:\\Tov\\\\", "C:\\Tov"},
        {"d:/apps/tov", "d:\\apps\\tov"},
        {"\\\\server\\share\\Tov", "\\\\server\\share\\Tov"},
        {"C:\\", "error: Choose a folder, not the root of a drive: 'C:\\'"},
        {"C:", "error: Choose a folder, not the root of a drive: 'C:'"},
        {"Tov", "error: The folder must be a full path, such as C:\\Tov: 'Tov'"},
        {"\\Tov", "error: The folder must be a full path, such as C:\\Tov: '\\Tov'"},
        {"C:Tov", "error: The folder must be a full path, such as C:\\Tov: 'C:Tov'"},
        {"\\\\server", "error: The folder must be a full path, such as C:\\Tov: '\\\\server'"},
        {"C:\\a\"b", "error: A folder name cannot hold the character '\"': 'C:\\a\"b'"},
        {"C:\\a|b", "error: A folder name cannot hold the character '|': 'C:\\a|b'"},
        {"C:\\a:b", "error: A folder name cannot hold the character ':': 'C:\\a:b'"},
        {"\\\\?\\C:\\Tov", "error: A folder name cannot hold the character '?': '\\\\?\\C:\\Tov'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderOrError(c.path), c.expected) << c.path;
    }
}

TEST(IsWidgetImage, MatchesThisInstallationsWidgetAndItsSetAsideCopies) {
    struct Case {
        const char* image;
        bool expected;
    };
    const Case cases[] = {
        {"C:\\Tov\\Tov.Exe", true},
        {"c:\\tov\\TOV.EXE", true},
        {"C:\\Tov\\Tov.Exe.old", true},
        {"C:\\Tov\\Tov.Exe.12.old", true},
        {"C:\\Tov\\Tov.Exe.x.old", false},
        {"C:\\Tov\\Tov.Exe.new", false},
        {"C:\\Tov\\TovSetup.exe", false},
        {"C:\\Tov\\sub\\Tov.Exe", false},
        {"C:\\Tov2\\Tov.Exe", false},
        {"C:\\Other\\Tov.Exe", false},
        {"Tov.Exe", false},
    };
    for (const auto& c : cases) {
        // Against the folder C:\Tov, names match without regard to case. Tov.Exe counts directly
        // in the folder, or set aside as .old or .<digits>.old. It does not count as .new, in a
        // subfolder, in a folder whose name only begins the same way, or without a folder.
        EXPECT_EQ(tov::IsWidgetImage(c.image, "C:\\Tov"), c.expected) << c.image;
    }
}

TEST(FileNames, LeftoversAreRecognisedAndNothingElse) {
    // StagedName adds ".new". SetAsideName adds ".old" for 0 and ".<n>.old" otherwise, so 3 gives
    // Tov.Exe.3.old.
    EXPECT_EQ(tov::StagedName("Tov.Exe"), "Tov.Exe.new");
    EXPECT_EQ(tov::SetAsideName("Tov.Exe", 0), "Tov.Exe.old");
    EXPECT_EQ(tov::SetAsideName("Tov.Exe", 3), "Tov.Exe.3.old");
    // Leftovers are listed file names with .new, .old or .<digits>.old, the ending matched without
    // regard to case. An unlisted name, another ending, an empty or non-numeric count, or .new on
    // an unlisted file does not count.
    for (const char* name : {"Tov.Exe.new", "libmcl-2.2.5.dll.old", "TovSetup.exe.7.old",
                             "add_to_desktop.html.new", "tov.exe.OLD"}) {
        EXPECT_TRUE(tov::IsLeftoverName(name)) << name;
    }
    for (const char* name : {"Tov.Exe", "other.dll.old", "Tov.Exe.bak", "Tov.Exe..old",
                             "Tov.Exe.1x.old", "readme.txt.new"}) {
        EXPECT_FALSE(tov::IsLeftoverName(name)) << name;
    }
}

TEST(FileNames, WorkFilesAreThoseOfIdentitiesAddMakesOrTheShortcutsName) {
    const std::vector<std::string> none;
    // Identities the shortcuts name: any file-name text, one ending in "_" included.
    const std::vector<std::string> linked = {"kitchen", "a b", "x_"};
    struct Case {
        const char* name;
        bool withoutLinks;
        bool withLinks;
    };
    const Case cases[] = {
        {"777.bmp", true, true},
        {"777_.bmp", true, true},
        {".bmp", true, true}, // the empty identity of a widget given a bad position
        {"_.bmp", true, true},
        {"4294967295.BMP", true, true},
        {"kitchen.bmp", false, true},
        {"KITCHEN_.bmp", false, true},
        {"a b_.bmp", false, true},
        {"x_.bmp", false, true},
        {"x__.bmp", false, true},
        {"x.bmp", false, false}, // "x_.bmp" is x's converted file only if x is an identity
        {"photo.bmp", false, false},
        {"kitchen2.bmp", false, false},
        {"kitchen__.bmp", false, false},
        {"777__.bmp", false, false},
        {"kitchen.png", false, false},
        {"7a7.bmp", false, false},
        {"bmp", false, false},
    };
    // Without links, only numeric identities count, the empty one included; with links, the
    // shortcut names count too, matched without regard to case. Each identity owns <id>.bmp and
    // <id>_.bmp. So x_ owns x__.bmp while x.bmp belongs to nobody, and a second underscore after
    // 777 or kitchen is refused.
    for (const Case& c : cases) {
        EXPECT_EQ(tov::IsWorkFileName(c.name, none), c.withoutLinks) << c.name;
        EXPECT_EQ(tov::IsWorkFileName(c.name, linked), c.withLinks) << c.name;
    }
}

TEST(FileNames, LinkIdentityIsTheNameBetweenPrefixAndExtension) {
    // The identity is the text between a tov_ prefix and a .lnk extension, matched without regard
    // to case. tov_.lnk gives an empty identity, while any other prefix or extension gives none.
    EXPECT_EQ(tov::LinkIdentity("tov_777.lnk"), "777");
    EXPECT_EQ(tov::LinkIdentity("TOV_kitchen.LNK"), "kitchen");
    EXPECT_EQ(tov::LinkIdentity("tov_.lnk"), "");
    for (const char* name : {"tov.lnk", "mine_777.lnk", "tov_777.url", "tov_", ".lnk"}) {
        EXPECT_EQ(tov::LinkIdentity(name), std::nullopt) << name;
    }
}

TEST(UninstallEntry, CommandsAndSize) {
    EXPECT_EQ(tov::UninstallCommand("C:\\My Apps\\Tov", false),
              "\"C:\\My Apps\\Tov\\TovSetup.exe\" /uninstall");
    EXPECT_EQ(tov::UninstallCommand("C:\\Tov", true), "\"C:\\Tov\\TovSetup.exe\" /uninstall /S");
    // Bytes round up to whole kilobytes of 1024, so 2048 gives 2 and 2049 gives 3.
    EXPECT_EQ(tov::EstimatedSizeKb(0), 0u);
    EXPECT_EQ(tov::EstimatedSizeKb(1), 1u);
    EXPECT_EQ(tov::EstimatedSizeKb(2048), 2u);
    EXPECT_EQ(tov::EstimatedSizeKb(2049), 3u);
}

} // namespace

// The record lies in a folder its user can write: only paths below the folder count.
TEST(InstalledFilesRecord, KeepsPlainPathsBelowTheFolderOnly) {
    const std::vector<std::string> ours = {"extension\\manifest.json",
                                           "extension\\icons\\tov-16.png"};
    // The record round-trips; lines split on \n or \r\n, and blank lines are dropped.
    EXPECT_EQ(tov::InstalledFilesIn(tov::InstalledFilesText(ours)), ours);
    EXPECT_EQ(tov::InstalledFilesIn("a\nb\r\n\r\nc"), (std::vector<std::string>{"a", "b", "c"}));
    // Each refused path, alone on a line, leaves the list empty. Refused are parent references,
    // absolute, rooted or UNC paths, empty segments and a trailing backslash. So are a colon, a
    // forward slash, a "." segment, a trailing dot or blank, and a tab.
    for (const char* path : {"..\\Documents\\notes.txt", "extension\\..\\..\\x", "C:\\Users\\me\\x",
                             "\\x", "\\\\server\\share\\x", "extension\\\\x", "extension\\",
                             "x:stream", "a/b", "a\\.", "a.", "a ", "a\tb"}) {
        EXPECT_EQ(tov::InstalledFilesIn(std::string(path) + "\r\n"), std::vector<std::string>())
            << path;
    }
}
