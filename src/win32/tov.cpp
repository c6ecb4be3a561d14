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
    TForm1 form1(app);
    TForm2 form2(app, form1);
    form1.SetSettingsDialog(&form2);

    if (app.ParamCount() < 6) {
        app.ShowMessage("You must run program from IE (Add to desktop)");
        return 0;
    }
    try {
        form1.Timer1Timer();
    } catch (const std::exception& e) {
        app.ShowException(e);
    }
    form1.Show();
    app.Run([&form2](MSG& msg) { return form2.ProcessDialogMessage(msg); });
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    try {
        return RunWidget(instance);
    } catch (const std::exception& e) {
        MessageBoxA(nullptr, e.what(), "Tov", MB_OK | MB_ICONERROR);
        return 1;
    }
}
