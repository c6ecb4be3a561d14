/*
 * Turns a tree of menu entries into a Win32 popup menu and maps command ids in both directions.
 * Append inserts each entry at the current end, so items keep their order. It recurses for
 * submenus, and any refused call throws the last error. Each item's id is kWidgetMenuFirstId plus
 * its command's value. WidgetMenuCommand reverses this only inside the range up to kLastCommand.
 */
#include "win32/ui/widget_menu_builder.h"

#include "win32/os/win_error.h"

namespace tov::win32 {

namespace {

// The last command there is: ids past it belong to no item.
constexpr MenuCommand kLastCommand = MenuCommand::CloseUntilLogon;

void Append(HMENU menu, const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
        MENUITEMINFOA info = {};
        info.cbSize = sizeof(info);
        if (entry.kind == MenuEntry::Kind::Separator) {
            info.fMask = MIIM_FTYPE;
            info.fType = MFT_SEPARATOR;
        } else {
            info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_STATE;
            // Radio entries get the bullet check mark in place of the tick.
            info.fType = entry.radio ? MFT_RADIOCHECK : MFT_STRING;
            info.fState = entry.checked ? MFS_CHECKED : MFS_UNCHECKED;
            // The menu copies the text; it is only read.
            info.dwTypeData = const_cast<char*>(entry.text.c_str());
            if (entry.kind == MenuEntry::Kind::Submenu) {
                // The submenu is filled before it is attached and stays owned by UniqueMenu until
                // then, so a throw while building it destroys it.
                UniqueMenu submenu(CreatePopupMenu());
                if (!submenu) {
                    ThrowLastError();
                }
                Append(submenu.Get(), entry.items);
                info.fMask |= MIIM_SUBMENU;
                info.hSubMenu = submenu.Get();
                if (!InsertMenuItemA(menu, GetMenuItemCount(menu), TRUE, &info)) {
                    ThrowLastError();
                }
                submenu.Release(); // the parent menu destroys it now
                // A submenu item carries no command id and is already inserted.
                continue;
            }
            info.fMask |= MIIM_ID;
            info.wID = WidgetMenuId(entry.command);
        }
        if (!InsertMenuItemA(menu, GetMenuItemCount(menu), TRUE, &info)) {
            ThrowLastError();
        }
    }
}

} // namespace

UniqueMenu BuildWidgetMenu(const std::vector<MenuEntry>& entries) {
    UniqueMenu menu(CreatePopupMenu());
    if (!menu) {
        ThrowLastError();
    }
    Append(menu.Get(), entries);
    return menu;
}

UINT WidgetMenuId(MenuCommand command) {
    // For example, a command of value 2 gets id 103.
    return kWidgetMenuFirstId + static_cast<UINT>(command);
}

std::optional<MenuCommand> WidgetMenuCommand(UINT id) {
    // Ids below the first one, including 0 when nothing was chosen, and ids past the last command
    // give nothing.
    if (id < kWidgetMenuFirstId || id > WidgetMenuId(kLastCommand)) {
        return std::nullopt;
    }
    return static_cast<MenuCommand>(id - kWidgetMenuFirstId);
}

} // namespace tov::win32
