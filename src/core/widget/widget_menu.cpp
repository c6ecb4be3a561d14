/*
 * Builds the widget's right-click menu as a list of MenuEntry values and maps a chosen command
 * back onto WidgetOptions. Each of the three constant tables pairs a radio command with its text
 * and the option value it sets. RadioSubmenu checks the entry whose value equals the current
 * option, and OptionsAfter looks the command up in the same tables, so each table alone ties the
 * menu to the options. Refresh, Open home page, Settings, a separator and Exit are always present;
 * the option entries appear only when optionsOn is set.
 */
#include "core/widget/widget_menu.h"

namespace tov {

namespace {

// The value is in minutes for periods, in percent for opacities, and a WidgetPlace cast to int for
// places.
struct Choice {
    MenuCommand command;
    const char* text;
    int value;
};

constexpr Choice kPeriods[] = {
    {MenuCommand::PeriodAsInSettings, "As in Settings", kPeriodAsInSettings},
    {MenuCommand::Period1Minute, "1 minute", 1},
    {MenuCommand::Period5Minutes, "5 minutes", 5},
    {MenuCommand::Period15Minutes, "15 minutes", 15},
    {MenuCommand::Period30Minutes, "30 minutes", 30},
    {MenuCommand::Period1Hour, "1 hour", 60},
    {MenuCommand::Period6Hours, "6 hours", 360},
};

constexpr Choice kOpacities[] = {
    {MenuCommand::Opacity100, "100 %", 100}, {MenuCommand::Opacity90, "90 %", 90},
    {MenuCommand::Opacity75, "75 %", 75},    {MenuCommand::Opacity50, "50 %", 50},
    {MenuCommand::Opacity25, "25 %", 25},
};

constexpr Choice kPlaces[] = {
    {MenuCommand::PlaceOnTop, "Always on top", static_cast<int>(WidgetPlace::OnTop)},
    {MenuCommand::PlaceAmongWindows, "Among windows", static_cast<int>(WidgetPlace::AmongWindows)},
    {MenuCommand::PlaceOnDesktop, "On the desktop", static_cast<int>(WidgetPlace::OnDesktop)},
};

// The checked flag is false unless a caller passes true, as the toggles and radio items do.
MenuEntry Item(MenuCommand command, const std::string& text, bool checked = false) {
    MenuEntry entry;
    entry.text = text;
    entry.command = command;
    entry.checked = checked;
    return entry;
}

MenuEntry Separator() {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::Separator;
    return entry;
}

template <std::size_t N>
MenuEntry RadioSubmenu(const std::string& text, const Choice (&choices)[N], int current,
                       const std::string& firstText = {}) {
    MenuEntry submenu;
    submenu.kind = MenuEntry::Kind::Submenu;
    submenu.text = text;
    for (const Choice& choice : choices) {
        // A current value that matches no choice leaves every item unchecked; a matching one
        // checks exactly that item, since the values within a table differ.
        MenuEntry item = Item(choice.command, choice.text, choice.value == current);
        item.radio = true;
        submenu.items.push_back(item);
    }
    // The first entry's plain table text is replaced when given, as in "As in Settings (5
    // minutes)"; the table has at least one entry, so front() exists.
    if (!firstText.empty()) {
        submenu.items.front().text = firstText;
    }
    return submenu;
}

// Returns null for a command outside the table, which lets OptionsAfter fall through to the next
// table.
template <std::size_t N> const Choice* Find(const Choice (&choices)[N], MenuCommand command) {
    for (const Choice& choice : choices) {
        if (choice.command == command) {
            return &choice;
        }
    }
    return nullptr;
}

} // namespace

std::string PeriodInWords(std::uint32_t intervalMs) {
    if (intervalMs == 0) {
        return "never";
    }
    // For example, 300000 gives "5 minutes" and 60000 gives "1 minute".
    if (intervalMs % 60000 == 0) {
        const std::uint32_t minutes = intervalMs / 60000;
        return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    }
    // The dialog's period is whole seconds; a stray rest rounds, to at least one second.
    const std::uint64_t seconds = intervalMs < 1500 ? 1 : (std::uint64_t{intervalMs} + 500) / 1000;
    // For example, 90000 is no whole number of minutes and gives (90000+500)/1000 = 90 seconds,
    // while 400 would round to 0 without the under-1500 case.
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::vector<MenuEntry> WidgetMenu(bool optionsOn, const WidgetOptions& options,
                                  std::uint32_t dialogIntervalMs) {
    std::vector<MenuEntry> menu = {
        Item(MenuCommand::Refresh, "Refresh"),
        Item(MenuCommand::OpenHomePage, "Open home page"),
        Item(MenuCommand::Settings, "Settings..."),
        Separator(),
    };
    if (optionsOn) {
        menu.push_back(RadioSubmenu("Refresh every", kPeriods, options.periodMinutes,
                                    "As in Settings (" + PeriodInWords(dialogIntervalMs) + ")"));
        menu.push_back(RadioSubmenu("Opacity", kOpacities, options.opacity));
        menu.push_back(RadioSubmenu("Place", kPlaces, static_cast<int>(options.place)));
        menu.push_back(Item(MenuCommand::ClickThrough, "Click through", options.clickThrough));
        menu.push_back(Item(MenuCommand::SnapToEdges, "Snap to edges", options.snap));
        // part is optional: with a part set the menu offers the whole picture, and without one it
        // offers choosing a part.
        menu.push_back(options.part ? Item(MenuCommand::ShowWhole, "Show the whole picture")
                                    : Item(MenuCommand::ShowPart, "Show part of the picture..."));
        menu.push_back(Separator());
        menu.push_back(Item(MenuCommand::CloseUntilLogon, "Close until the next logon"));
    }
    menu.push_back(Item(MenuCommand::Exit, "Exit"));
    return menu;
}

// Commands that set no option here, such as Refresh, Exit or ShowPart, give nullopt.
std::optional<WidgetOptions> OptionsAfter(MenuCommand command, const WidgetOptions& options) {
    WidgetOptions after = options;
    if (const Choice* period = Find(kPeriods, command)) {
        after.periodMinutes = period->value;
    } else if (const Choice* opacity = Find(kOpacities, command)) {
        after.opacity = opacity->value;
    } else if (const Choice* place = Find(kPlaces, command)) {
        after.place = static_cast<WidgetPlace>(place->value);
    } else if (command == MenuCommand::ClickThrough) {
        // Toggles flip the value passed in, so two clicks on a menu built from the same options
        // give the same result.
        after.clickThrough = !options.clickThrough;
    } else if (command == MenuCommand::SnapToEdges) {
        after.snap = !options.snap;
    } else if (command == MenuCommand::ShowWhole) {
        after.part.reset();
    } else {
        return std::nullopt;
    }
    return after;
}

} // namespace tov
