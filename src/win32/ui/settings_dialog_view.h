#pragma once

#include "core/settings/dialog_logic.h"

namespace tov::win32 {

// What the widget window needs of the settings dialog: its double-click choice, read live at
// every double click, and showing it.
class SettingsDialogView {
public:
    virtual ~SettingsDialogView() = default;
    virtual bool Checked(tov::Choice choice) const = 0;
    virtual void ShowDialog() = 0;
};

} // namespace tov::win32
