/*
 * Checks how a startup shortcut is built. ShortcutArguments joins items with single blanks and
 * quotes any item that holds a separator. ShortcutAtAdd and ShortcutAtPosition build the target,
 * arguments, working folder and link name from the installation folder, the command line and the
 * identity, and ShortcutLinkName gives the link's name. SplitBack reads a joined line back through
 * SplitCommandLine so the tests can check round trips.
 */
#include "core/text/command_line.h"
#include "core/widget/startup_shortcut.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using Args = std::vector<std::string>;

// What the next logon makes of a shortcut's line.
Args SplitBack(const std::string& line) {
    // A program name is put in front and then dropped, so only the shortcut's own arguments are
    // compared.
    Args back = tov::SplitCommandLine("Tov.Exe " + line);
    back.erase(back.begin());
    return back;
}

TEST(ShortcutArguments, JoinsWithSingleBlanksAndSplitsBackWhole) {
    const Args plain{"U", "P", "T", "100", "200", "777"};
    EXPECT_EQ(tov::ShortcutArguments(plain), "U P T 100 200 777");
    EXPECT_EQ(tov::ShortcutArguments({"U", "P", "T", "$20", "0x20", "5"}), "U P T $20 0x20 5");

    // " 100" is quoted so its leading blank survives the split.
    const Args withBlanks{"http://h/a.png", "http://h/", "a b", " 100", "200", "777"};
    const std::string line = tov::ShortcutArguments(withBlanks);
    EXPECT_EQ(line, "http://h/a.png http://h/ \"a b\" \" 100\" 200 777");
    EXPECT_EQ(SplitBack(line), withBlanks);
}

// Bytes 0x7F and 0xA0 lie outside 1 to 32, so they are written bare.
TEST(ShortcutArguments, QuotesEveryItemThatHoldsASeparator) {
    // Every character from 1 to 32 separates arguments, not only the blank.
    const struct {
        const char* item;
        const char* written;
    } cases[] = {
        {"a\tb", "\"a\tb\""},   {"a\nb", "\"a\nb\""},     {"\x01", "\"\x01\""},
        {"x\x1F", "\"x\x1F\""}, {"a\rb c", "\"a\rb c\""}, {"a\x7F", "a\x7F"},
        {"\xA0z", "\xA0z"},
    };
    for (const auto& c : cases) {
        const Args items{"U", c.item, "T"};
        EXPECT_EQ(tov::ShortcutArguments(items), std::string("U ") + c.written + " T")
            << "item: " << c.item;
        EXPECT_EQ(SplitBack(tov::ShortcutArguments(items)), items) << "item: " << c.item;
    }
}

// Items one to five of the command line are kept as typed, with "$20" and "0x20" left undecoded.
// "Add" and everything after it are dropped, and the identity follows as the sixth item.
TEST(StartupShortcut, AtAddCarriesTheFirstFiveArgumentsAsTypedAndTheNewIdentity) {
    const Args commandLine{"C:\\Tov\\Tov.Exe", "U", "P", "a b", "$20", "0x20", "Add", "seventh"};
    const tov::StartupShortcut link = tov::ShortcutAtAdd("C:\\Tov", commandLine, "777");
    EXPECT_EQ(link.Target, "C:\\Tov\\Tov.Exe");
    EXPECT_EQ(link.Arguments, "U P \"a b\" $20 0x20 777");
    EXPECT_EQ(link.WorkingFolder, "C:\\Tov");
    EXPECT_EQ(link.LinkName, "tov_777");
}

// Items four and five are replaced by the left and top in decimal, with the sign kept all the way
// down to INT32_MIN.
TEST(StartupShortcut, AtPositionCarriesTheWindowsPlaceInDecimal) {
    const Args commandLine{"Tov.Exe", "U", "P", "T", "$20", "0x20", "777"};
    const struct {
        std::int32_t left;
        std::int32_t top;
        const char* arguments;
    } cases[] = {
        {-15, 40, "U P T -15 40 777"},
        {32, 32, "U P T 32 32 777"},
        {INT32_MIN, INT32_MAX, "U P T -2147483648 2147483647 777"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tov::ShortcutAtPosition("C:\\Tov", commandLine, c.left, c.top, "777").Arguments,
                  c.arguments);
    }
}

// The name that Exit deletes and every release writes.
TEST(StartupShortcut, LinkNameIsTovAndTheIdentity) {
    EXPECT_EQ(tov::ShortcutLinkName("777"), "tov_777");
    EXPECT_EQ(tov::ShortcutLinkName("4294967295"), "tov_4294967295");
    EXPECT_EQ(tov::ShortcutLinkName(""), "tov_");
    EXPECT_EQ(tov::ShortcutAtPosition("C:\\Tov", {"Tov.Exe", "U", "P", "T"}, 1, 2, "81").LinkName,
              "tov_81");
}

TEST(StartupShortcut, IsBuiltFromTheInstallationFolderEvenWhenItIsEmpty) {
    // A widget whose identity was never taken still names its link "tov_".
    const tov::StartupShortcut link =
        tov::ShortcutAtPosition("", {"Tov.Exe", "U", "P", "T", "1", "2", "3"}, 5, 6, "");
    // The target is the folder, a backslash and Tov.Exe, so an empty folder leaves only
    // "\Tov.Exe".
    EXPECT_EQ(link.Target, "\\Tov.Exe");
    EXPECT_EQ(link.WorkingFolder, "");
    EXPECT_EQ(link.LinkName, "tov_");
    // The empty identity is written as nothing after the last blank.
    EXPECT_EQ(link.Arguments, "U P T 5 6 ");
}

} // namespace
