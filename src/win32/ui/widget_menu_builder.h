#pragma once

#include "core/widget/widget_menu.h"
#include "win32/os/handles.h"

#include <windows.h>

#include <optional>
#include <vector>

namespace tov::win32 {

// The first command id of the widget's menu: an item's id is this plus its command's value,
// so that the four items the menu always had keep their ids.
inline constexpr UINT kWidgetMenuFirstId = 101;

// The popup menu for the entries, submenus and all; radio items of a submenu show the radio
// bullet. Throws on a refused menu call.
UniqueMenu BuildWidgetMenu(const std::vector<MenuEntry>& entries);

UINT WidgetMenuId(MenuCommand command);

// The command an id of the menu stands for; nothing for an id outside it (0: nothing chosen).
std::optional<MenuCommand> WidgetMenuCommand(UINT id);

} // namespace tov::win32
