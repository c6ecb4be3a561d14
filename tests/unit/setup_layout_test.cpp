#include "core/setup/setup_layout.h"

#include "core/text/error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
        EXPECT_EQ(tov::IsWidgetImage(c.image, "C:\\Tov"), c.expected) << c.image;
    }
}

TEST(FileNames, LeftoversAndWorkFilesAreRecognisedAndNothingElse) {
    EXPECT_EQ(tov::StagedName("Tov.Exe"), "Tov.Exe.new");
    EXPECT_EQ(tov::SetAsideName("Tov.Exe", 0), "Tov.Exe.old");
    EXPECT_EQ(tov::SetAsideName("Tov.Exe", 3), "Tov.Exe.3.old");
    for (const char* name : {"Tov.Exe.new", "libmcl-2.2.5.dll.old", "TovSetup.exe.7.old",
                             "add_to_desktop.html.new", "tov.exe.OLD"}) {
        EXPECT_TRUE(tov::IsLeftoverName(name)) << name;
    }
    for (const char* name : {"Tov.Exe", "other.dll.old", "Tov.Exe.bak", "Tov.Exe..old",
                             "Tov.Exe.1x.old", "readme.txt.new"}) {
        EXPECT_FALSE(tov::IsLeftoverName(name)) << name;
    }
    for (const char* name : {"777.bmp", "777_.bmp", ".bmp", "_.bmp", "4294967295.BMP"}) {
        EXPECT_TRUE(tov::IsWorkFileName(name)) << name;
    }
    for (const char* name : {"photo.bmp", "777__.bmp", "777.png", "7a7.bmp", "bmp"}) {
        EXPECT_FALSE(tov::IsWorkFileName(name)) << name;
    }
}

TEST(UninstallEntry, CommandsAndSize) {
    EXPECT_EQ(tov::UninstallCommand("C:\\My Apps\\Tov", false),
              "\"C:\\My Apps\\Tov\\TovSetup.exe\" /uninstall");
    EXPECT_EQ(tov::UninstallCommand("C:\\Tov", true), "\"C:\\Tov\\TovSetup.exe\" /uninstall /S");
    EXPECT_EQ(tov::EstimatedSizeKb(0), 0u);
    EXPECT_EQ(tov::EstimatedSizeKb(1), 1u);
    EXPECT_EQ(tov::EstimatedSizeKb(2048), 2u);
    EXPECT_EQ(tov::EstimatedSizeKb(2049), 3u);
}

} // namespace
