/*
 * Checks that startup shortcuts are written, overwritten and deleted as .lnk files in a fresh
 * temporary folder, reading each link back through ReadLink to compare its stored fields. Creating
 * into a folder that is not there, and deleting a link that is already gone, must both pass
 * without throwing. A separate test checks the form of the path StartupFolder returns.
 */
#include "core/text/error.h"
#include "core/widget/startup_shortcut.h"
#include "win32/os/handles.h"
#include "win32/os/shell_link.h"
#include "win32/os/text.h"
#include "win32/os/win_error.h"
#include "support/temp_folder.h"
#include "link_fields.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tov::win32;

class ShellLinkTest : public ::testing::Test {
protected:
    tov::test::TempFolder temp_{"tov_link_test"};
    // Members initialise in declaration order, so folder_ must stay declared after temp_, whose
    // Path() it reads.
    const std::string folder_ = temp_.Path();
};

TEST_F(ShellLinkTest, WritesTheWidgetsLinkWithItsFields) {
    // The checks below expect ShortcutLinkName("777") to yield the file name tov_777.lnk and the
    // description tov_777.
    CreateStartupShortcut(folder_, "C:\\Tov\\Tov.Exe", "U P T 100 200 777", "C:\\Tov", "",
                          tov::ShortcutLinkName("777"));
    const std::string file = folder_ + "\\tov_777.lnk";
    // GetFileAttributesA gives INVALID_FILE_ATTRIBUTES when no such file exists, so this asserts
    // the link was created.
    ASSERT_NE(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
    LinkFields f = ReadLink(file);
    EXPECT_EQ(f.path, "C:\\Tov\\Tov.Exe");
    EXPECT_EQ(f.arguments, "U P T 100 200 777");
    EXPECT_EQ(f.workingDir, "C:\\Tov");
    EXPECT_EQ(f.description, "tov_777");
    // With an empty string passed for the fifth argument, the link should hold an empty icon path,
    // icon index 0 and a normal show command.
    EXPECT_EQ(f.iconPath, "");
    EXPECT_EQ(f.iconIndex, 0);
    EXPECT_EQ(f.showCmd, SW_SHOWNORMAL);

    // A later write replaces the file whole.
    CreateStartupShortcut(folder_, "C:\\Tov\\Tov.Exe", "U P T -15 40 777", "C:\\Tov", "",
                          tov::ShortcutLinkName("777"));
    // The negative coordinate must survive the rewrite in place of the old arguments.
    EXPECT_EQ(ReadLink(file).arguments, "U P T -15 40 777");
}

TEST_F(ShellLinkTest, DeletingRemovesTheLinkAndAMissingOneIsNoError) {
    CreateStartupShortcut(folder_, "C:\\Tov\\Tov.Exe", "U P T 1 2 777", "C:\\Tov", "", "tov_777");
    const std::string file = folder_ + "\\tov_777.lnk";
    ASSERT_NE(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteStartupShortcut(folder_, "tov_777");
    EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
    // The link is gone by now, so this second delete exercises the missing-file path.
    EXPECT_NO_THROW(DeleteStartupShortcut(folder_, "tov_777"));
}

TEST_F(ShellLinkTest, AFolderThatDoesNotExistIsSilentlyLeftAlone) {
    const std::string missing = folder_ + "\\no\\such\\folder";
    // The parent folders are absent as well, so the call must neither throw nor create any of them
    // or the link.
    EXPECT_NO_THROW(CreateStartupShortcut(missing, "\\Tov.Exe", "a", "", "", "tov_1"));
    EXPECT_EQ(GetFileAttributesA((missing + "\\tov_1.lnk").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(StartupFolder, IsTheShellsStartupFolderWithoutTrailingBackslash) {
    const std::string folder = StartupFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\');
    std::string lower = folder;
    // CharLowerA lowers the string's own buffer in place, so the search below ignores case.
    CharLowerA(lower.data());
    EXPECT_NE(lower.find("\\startup"), std::string::npos) << folder;
}

} // namespace
