#pragma once

#include "core/settings/dialog_logic.h"
#include "core/settings/registry_paths.h"
#include "win32/ui/dialog_controls.h"
#include "win32/ui/form.h"
#include "win32/ui/widget_window.h"
#include "win32/os/registry.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace tov::win32 {

// Where Internet Explorer keeps its proxy, under HKEY_CURRENT_USER.
inline constexpr const char* kInternetSettingsPath = tov::kInternetSettingsKeyPath;

// Internet Explorer's proxy settings, open for reading while the object lives.
class RegistryBrowserProxy : public tov::BrowserProxySource {
public:
    RegistryBrowserProxy(HKEY root, const std::string& path);

    // Raises "Failed to get data for 'ProxyEnable'" when the key or the value is missing,
    // "Invalid data type for 'ProxyEnable'" when it is no DWORD.
    std::uint32_t ProxyEnable() override;
    // Empty when missing; raises "Invalid data type for 'ProxyServer'" when it is no string.
    std::string ProxyServer() override;

private:
    RegKey key_;
};

// The settings dialog: proxy, refresh period and the double-click action. Created hidden
// once, right after the widget window; closing it saves, applies and hides it.
class TForm2 : public Form, public SettingsDialogView, public tov::SettingsControls {
public:
    static constexpr int kClientWidth = 382;
    static constexpr int kClientHeight = 190;
    static constexpr const char* kIeHint = "Load proxy settings from Internet Explorer";

    // Creates the window hidden and runs FormCreate; an error there is shown in the error
    // box and the dialog still exists. The browser's settings are read from
    // HKEY_CURRENT_USER\<internetSettingsPath>.
    TForm2(Application& app, tov::SettingsHost& host,
           std::string internetSettingsPath = kInternetSettingsPath);
    ~TForm2() override;

    // Shows the dialog without making it modal, placed by FormShow; an already visible one
    // only comes to the front.
    void ShowDialog() override;
    // What every close does: FormClose, then hide. Raises when FormClose fails; the dialog
    // then stays open.
    void Close();
    bool Visible() const { return IsWindowVisible(Handle()) != FALSE; }

    // Keyboard navigation (Tab, arrows) inside the dialog; call from the message loop for
    // every message before it is translated. True when the message was handled.
    bool ProcessDialogMessage(MSG& msg);

    bool RefreshChecked() const override { return refresh.Checked(); }
    bool OpenChecked() const override { return open.Checked(); }
    bool CloseChecked() const override { return close.Checked(); }

    void FormCreate();
    void FormShow();
    void FormClose();
    void ieClick();
    // Pushes proxy and period into the widget window and rebuilds the picture's hint.
    void ApplySettings();

    // The controls as the handlers see them.
    std::string Text(tov::TextField field) const override;
    void SetText(tov::TextField field, const std::string& text) override;
    bool Checked(tov::Choice choice) const override;
    void Check(tov::Choice choice) override;

    // Control ids; none of them is IDOK or IDCANCEL, which the dialog manager sends for
    // Enter and Escape.
    enum ControlId : int {
        kPort = 100,
        kAddres,
        kPassword,
        kLogin,
        kIe,
        kRefresh,
        kOpen,
        kClose,
        kPeriod
    };

    // In tab order; labels and group boxes take no focus.
    TGroupBox proxy;
    TLabel Label1;
    TLabel Label2;
    TLabel Label3;
    TLabel Label4;
    TEdit port;
    TEdit addres;
    TEdit password;
    TEdit login;
    TButton ie;
    TGroupBox double_; // "double" in the layout; a keyword here
    TRadioButton refresh;
    TRadioButton open;
    TRadioButton close;
    TGroupBox timer;
    TLabel Label5;
    TLabel Label6;
    TEdit period;
    Tooltip ieHint;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void CreateControls();
    TEdit& Edit(tov::TextField field);
    const TEdit& Edit(tov::TextField field) const;
    TRadioButton& Radio(tov::Choice choice);
    const TRadioButton& Radio(tov::Choice choice) const;

    tov::SettingsHost& host_;
    std::string internetSettingsPath_;
    UniqueFont font_;
    // The control that had the focus when the dialog was last deactivated.
    HWND focus_ = nullptr;
};

} // namespace tov::win32
