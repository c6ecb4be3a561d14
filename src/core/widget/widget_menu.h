#pragma once

#include "core/widget/widget_options.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tov {

// What each item of the widget's menu does.
enum class MenuCommand {
    Refresh,
    OpenHomePage,
    Settings,
    Exit,
    PeriodAsInSettings,
    Period1Minute,
    Period5Minutes,
    Period15Minutes,
    Period30Minutes,
    Period1Hour,
    Period6Hours,
    Opacity100,
    Opacity90,
    Opacity75,
    Opacity50,
    Opacity25,
    PlaceOnTop,
    PlaceAmongWindows,
    PlaceOnDesktop,
    ClickThrough,
    SnapToEdges,
    ShowPart,
    ShowWhole,
    CloseUntilLogon,
};

// One entry of the menu, as the platform's menu is built from it.
struct MenuEntry {
    enum class Kind { Command, Separator, Submenu };

    Kind kind = Kind::Command;
    std::string text;
    MenuCommand command = MenuCommand::Refresh; // a command's
    bool radio = false;                         // one of its submenu's radio group
    bool checked = false;
    std::vector<MenuEntry> items; // a submenu's

    bool operator==(const MenuEntry&) const = default;
};

// What Exit asks first while the options are on.
inline constexpr char kExitQuestion[] =
    "Remove this picture from the desktop for good? It will not come back at the next logon.";

// The menu in its order. Without the switch the four items and the separator the widget always
// had; with it the options of this widget too, each showing its current choice, and "As in
// Settings" naming the dialog's period (its timer interval in milliseconds).
std::vector<MenuEntry> WidgetMenu(bool optionsOn, const WidgetOptions& options,
                                  std::uint32_t dialogIntervalMs);

// The dialog's period for "As in Settings (...)": whole minutes as minutes, any other period
// in seconds, a stopped timer as "never".
std::string PeriodInWords(std::uint32_t intervalMs);

// The options after an option's item was chosen; nothing for the items that act instead
// (Refresh, Open home page, Settings..., Show part, Close, Exit).
std::optional<WidgetOptions> OptionsAfter(MenuCommand command, const WidgetOptions& options);

} // namespace tov
