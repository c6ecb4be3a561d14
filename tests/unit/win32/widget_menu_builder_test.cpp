/*
 * Tests that BuildWidgetMenu turns the entry model from WidgetMenu into a system menu that reads
 * back equal to that model, and that WidgetMenuId and WidgetMenuCommand map commands to ids and
 * back. ReadBack rebuilds MenuEntry values from a built menu with GetMenuItemInfoA, recursing into
 * each submenu and turning every item id back into a command. The second test fixes the exact
 * texts, ids 101 to 104 and separator position of the menu built with options off. The last test
 * checks that ids outside the menu map to no command.
 */
#include "win32/ui/widget_menu_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tov::MenuCommand;
using tov::MenuEntry;
using tov::WidgetMenu;
using tov::WidgetOptions;
using tov::WidgetPlace;
using tov::win32::BuildWidgetMenu;
using tov::win32::WidgetMenuCommand;

// The entries back from the system's menu, as the menu shows them.
std::vector<MenuEntry> ReadBack(HMENU menu) {
    std::vector<MenuEntry> entries;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[128] = {};
        MENUITEMINFOA info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        // For the ANSI call cch counts chars, so sizeof the char buffer is its capacity; longer
        // texts come back cut to 127 characters.
        info.cch = sizeof(text);
        EXPECT_TRUE(GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info));
        MenuEntry entry;
        // Separators carry no text or command, so only their kind is set.
        if (info.fType & MFT_SEPARATOR) {
            entry.kind = MenuEntry::Kind::Separator;
        } else {
            entry.text = text;
            entry.radio = (info.fType & MFT_RADIOCHECK) != 0;
            entry.checked = (info.fState & MFS_CHECKED) != 0;
            // An item counts as a submenu exactly when it has a submenu handle; its children are
            // read back by recursion.
            if (info.hSubMenu) {
                entry.kind = MenuEntry::Kind::Submenu;
                entry.items = ReadBack(info.hSubMenu);
            } else {
                const auto command = WidgetMenuCommand(info.wID);
                EXPECT_TRUE(command) << text << " has id " << info.wID;
                // An unknown id already fails the expectation above, and value_or lets the entry
                // still be built so the whole-model comparison runs.
                entry.command = command.value_or(MenuCommand::Refresh);
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

TEST(WidgetMenuBuilder, ShowsTheModelsItemsChecksRadiosAndSubmenus) {
    WidgetOptions chosen;
    chosen.periodMinutes = 15;
    chosen.opacity = 50;
    chosen.place = WidgetPlace::OnDesktop;
    chosen.clickThrough = true;
    chosen.part = tov::PicturePart{{10, 20, 310, 220}, {800, 600}};
    // The off case passes the chosen options too, so a built menu must match the model whatever
    // options it is given.
    const struct {
        const char* name;
        bool optionsOn;
        WidgetOptions options;
    } cases[] = {
        {"off", false, chosen},
        {"on, defaults", true, WidgetOptions{}},
        {"on, chosen", true, chosen},
    };
    for (const auto& c : cases) {
        const std::vector<MenuEntry> model = WidgetMenu(c.optionsOn, c.options, 300000);
        const tov::win32::UniqueMenu menu = BuildWidgetMenu(model);
        // The comparison is entry by entry, including kind, text, radio and checked flags,
        // commands and nested submenus.
        EXPECT_EQ(ReadBack(menu.Get()), model) << c.name;
    }
}

// The menu without the options is the one the widget always had, ids and all, so that
// whatever drives it by id keeps working.
TEST(WidgetMenuBuilder, WithoutOptionsKeepsTheFourItemsTheirIdsAndTheSeparator) {
    const tov::win32::UniqueMenu menu = BuildWidgetMenu(WidgetMenu(false, WidgetOptions{}, 10000));
    const struct {
        const char* text;
        UINT id;
    } expected[] = {
        {"Refresh", 101}, {"Open home page", 102}, {"Settings...", 103}, {"", 0}, {"Exit", 104},
    };
    ASSERT_EQ(GetMenuItemCount(menu.Get()), static_cast<int>(std::size(expected)));
    for (UINT i = 0; i < std::size(expected); ++i) {
        char text[64] = {};
        // Read by position, a separator gives an empty string, which matches the table's "".
        GetMenuStringA(menu.Get(), i, text, sizeof(text), MF_BYPOSITION);
        MENUITEMINFOA info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STATE;
        ASSERT_TRUE(GetMenuItemInfoA(menu.Get(), i, TRUE, &info));
        EXPECT_EQ(std::string(text), expected[i].text);
        // An item must be a separator exactly when its row has id 0.
        EXPECT_EQ((info.fType & MFT_SEPARATOR) != 0, expected[i].id == 0) << i;
        EXPECT_EQ(info.fType & MFT_RADIOCHECK, 0u) << i;
        EXPECT_EQ(info.fState & MFS_CHECKED, 0u) << i;
        EXPECT_EQ(info.hSubMenu, nullptr) << i;
        if (expected[i].id != 0) {
            EXPECT_EQ(info.wID, expected[i].id) << text;
        }
    }
}

TEST(WidgetMenuBuilder, AnIdOutsideTheMenuIsNoCommand) {
    using tov::win32::WidgetMenuId;
    for (MenuCommand command : {MenuCommand::Refresh, MenuCommand::Exit, MenuCommand::ShowPart,
                                MenuCommand::CloseUntilLogon}) {
        EXPECT_EQ(WidgetMenuCommand(WidgetMenuId(command)), command);
    }
    // 100 lies just below Refresh's id 101, the next value follows the last mapped id, and 0xFFFF
    // is the largest 16-bit id.
    for (UINT id : {0u, 100u, WidgetMenuId(MenuCommand::CloseUntilLogon) + 1, 0xFFFFu}) {
        EXPECT_FALSE(WidgetMenuCommand(id)) << id;
    }
}

} // namespace
