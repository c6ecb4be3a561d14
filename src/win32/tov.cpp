#include "core/widget/widget_args.h"
#include "win32/ui/application.h"
#include "win32/ui/widget_window.h"
#include "win32/ui/settings_dialog.h"
#include "win32/os/win_error.h"

#include <windows.h>

#include <exception>

namespace {

int RunWidget(HINSTANCE instance) {
    using namespace tov::win32;
    Application app(instance);
    WidgetWindow widget(app);
    if (widget.IdentityRefused()) {
        return 1;
    }
    widget.StartSettings();
    SettingsDialog settings(app, widget.Settings());
    widget.SetSettingsDialog(&settings);

    if (!tov::HasWidgetArgs(app.CommandLine())) {
        app.ShowMessage("You must run program from IE (Add to desktop)");
        return 0;
    }
    try {
        widget.Refresh();
    } catch (const std::exception& e) {
        app.ShowException(e);
    }
    // Placed from the shortcut: that monitor may be gone.
    widget.BringOnScreen();
    widget.Show();
    app.Run([&settings](MSG& msg) { return settings.ProcessDialogMessage(msg); });
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    try {
        return RunWidget(instance);
    } catch (const std::exception& e) {
        // The application window, the widget window, its menu or its timer could not be made.
        tov::win32::ShowErrorBox(nullptr, e.what());
        return 1;
    }
}
