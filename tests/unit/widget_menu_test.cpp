/*
 * Checks the widget's context menu, which WidgetMenu builds from the switch, the widget's options
 * and the dialog's refresh period in milliseconds, and how OptionsAfter turns a chosen command
 * into new options. Describe flattens the tree of MenuEntry into indented text lines, so whole
 * menus can be compared at once. With the switch off the options are ignored. With it on, each
 * option gets a radio submenu or a check item, and rebuilding the menu from OptionsAfter's result
 * must check the chosen item. PeriodInWords, which labels the 'As in Settings' item, is tested on
 * its own.
 */
#include "core/widget/widget_menu.h"

#include "every_option.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tov::MenuCommand;
using tov::MenuEntry;
using tov::OptionsAfter;
using tov::PeriodInWords;
using tov::WidgetMenu;
using tov::WidgetOptions;

// The menu as lines: a submenu's items indented under it, "(*)" a checked radio item, "( )" an
// unchecked one, "[x]" and "[ ]" a check item, "-" a separator.
void Describe(const std::vector<MenuEntry>& entries, const std::string& indent,
              std::vector<std::string>& lines) {
    // Recurses into each submenu with two more blanks of indent, so depth shows in the text. Only
    // radio items and checked commands get a mark, so an unchecked check item reads like an
    // action.
    for (const MenuEntry& e : entries) {
        switch (e.kind) {
        case MenuEntry::Kind::Separator:
            lines.push_back(indent + "-");
            break;
        case MenuEntry::Kind::Submenu:
            lines.push_back(indent + e.text + " >");
            Describe(e.items, indent + "  ", lines);
            break;
        case MenuEntry::Kind::Command:
            const char* mark = e.radio ? (e.checked ? "(*) " : "( ) ") : (e.checked ? "[x] " : "");
            lines.push_back(indent + mark + e.text);
            break;
        }
    }
}

std::vector<std::string> Lines(const std::vector<MenuEntry>& menu) {
    std::vector<std::string> lines;
    Describe(menu, "", lines);
    return lines;
}

// The same lines come out whether the options are all defaults or all changed, since with the
// switch off none of them is shown. The first and last entries carry the Refresh and Exit
// commands.
TEST(WidgetMenu, WithTheSwitchOffIsTheFourItemsOfAlways) {
    const WidgetOptions everything = tov_test::EveryOption();
    const std::vector<std::string> expected = {"Refresh", "Open home page", "Settings...", "-",
                                               "Exit"};
    EXPECT_EQ(Lines(WidgetMenu(false, WidgetOptions{}, 120000)), expected);
    EXPECT_EQ(Lines(WidgetMenu(false, everything, 120000)), expected);
    const std::vector<MenuEntry> menu = WidgetMenu(false, WidgetOptions{}, 120000);
    EXPECT_EQ(menu.back().command, MenuCommand::Exit);
    EXPECT_EQ(menu.front().command, MenuCommand::Refresh);
}

// With the defaults, the first entry of each radio submenu is checked, and the period item names
// the dialog's 120000 ms as '2 minutes'. EveryOption with a 60000 ms dialog then moves each check.
// The indices count flattened lines: 5 is 'As in Settings', 8 is '15 minutes', 16 is '50 %', 21 is
// 'On the desktop', and 24 is the part item, which turns into its undo.
TEST(WidgetMenu, WithTheSwitchOnShowsEachOptionsChoice) {
    const std::vector<std::string> defaults = {
        "Refresh",
        "Open home page",
        "Settings...",
        "-",
        "Refresh every >",
        "  (*) As in Settings (2 minutes)",
        "  ( ) 1 minute",
        "  ( ) 5 minutes",
        "  ( ) 15 minutes",
        "  ( ) 30 minutes",
        "  ( ) 1 hour",
        "  ( ) 6 hours",
        "Opacity >",
        "  (*) 100 %",
        "  ( ) 90 %",
        "  ( ) 75 %",
        "  ( ) 50 %",
        "  ( ) 25 %",
        "Place >",
        "  (*) Always on top",
        "  ( ) Among windows",
        "  ( ) On the desktop",
        "Click through",
        "Snap to edges",
        "Show part of the picture...",
        "-",
        "Close until the next logon",
        "Exit",
    };
    EXPECT_EQ(Lines(WidgetMenu(true, WidgetOptions{}, 120000)), defaults);

    std::vector<std::string> expected = defaults;
    expected[5] = "  ( ) As in Settings (1 minute)";
    expected[8] = "  (*) 15 minutes";
    expected[13] = "  ( ) 100 %";
    expected[16] = "  (*) 50 %";
    expected[19] = "  ( ) Always on top";
    expected[21] = "  (*) On the desktop";
    expected[22] = "[x] Click through";
    expected[23] = "[x] Snap to edges";
    expected[24] = "Show the whole picture";
    EXPECT_EQ(Lines(WidgetMenu(true, tov_test::EveryOption(), 60000)), expected);
}

// A whole number of minutes is given in minutes, even 60 of them; otherwise the period is in whole
// seconds, rounded down, so 1400 ms is '1 second'. Zero reads 'never', and a count of one takes
// the singular.
TEST(PeriodInWords, NamesTheDialogsPeriod) {
    const struct {
        std::uint32_t ms;
        const char* expected;
    } cases[] = {
        {60000, "1 minute"},
        {120000, "2 minutes"},
        {3600000, "60 minutes"},
        {90000, "90 seconds"},
        {2000, "2 seconds"},
        {1000, "1 second"},
        {30000, "30 seconds"},
        {1400, "1 second"},
        {0, "never"},
        {4294967000u, "4294967 seconds"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PeriodInWords(c.ms), c.expected) << c.ms;
    }
}

// Every item of the menu either changes an option or acts; the option items carry what they
// read, so choosing one and building the menu again checks that very item.
TEST(OptionsAfter, ChoosingAnItemChecksIt) {
    const std::vector<MenuEntry> menu = WidgetMenu(true, WidgetOptions{}, 120000);
    // Top-level commands have no items, so only the items of submenus are chosen here.
    for (const MenuEntry& submenu : menu) {
        for (const MenuEntry& item : submenu.items) {
            const auto after = OptionsAfter(item.command, WidgetOptions{});
            ASSERT_TRUE(after) << item.text;
            for (const MenuEntry& again : WidgetMenu(true, *after, 120000)) {
                if (again.text == submenu.text) {
                    for (const MenuEntry& shown : again.items) {
                        // Within the rebuilt submenu of the same title, only the chosen command is
                        // checked and every other item is unchecked.
                        EXPECT_EQ(shown.checked, shown.command == item.command) << shown.text;
                    }
                }
            }
        }
    }
}

// Starts from EveryOption with click-through and snapping off. Each check command flips its option
// on every call, ShowWhole clears the part, and the untouched period of 15 shows that the other
// options survive. Commands that act rather than set an option, ShowPart among them, give no
// options.
TEST(OptionsAfter, TogglesChecksDropsThePartAndLeavesActions) {
    WidgetOptions o = tov_test::EveryOption();
    o.clickThrough = false;
    o.snap = false;
    const auto through = OptionsAfter(MenuCommand::ClickThrough, o);
    ASSERT_TRUE(through);
    EXPECT_TRUE(through->clickThrough);
    EXPECT_EQ(through->periodMinutes, 15);
    EXPECT_FALSE(OptionsAfter(MenuCommand::ClickThrough, *through)->clickThrough);
    EXPECT_TRUE(OptionsAfter(MenuCommand::SnapToEdges, o)->snap);
    const auto whole = OptionsAfter(MenuCommand::ShowWhole, o);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->part, std::nullopt);
    EXPECT_EQ(whole->periodMinutes, 15);
    for (MenuCommand action :
         {MenuCommand::Refresh, MenuCommand::OpenHomePage, MenuCommand::Settings,
          MenuCommand::ShowPart, MenuCommand::CloseUntilLogon, MenuCommand::Exit}) {
        EXPECT_EQ(OptionsAfter(action, o), std::nullopt) << static_cast<int>(action);
    }
}

} // namespace
