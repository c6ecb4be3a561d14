#pragma once

#include "core/settings/dialog_logic.h"
#include "core/settings/registry_paths.h"
#include "core/settings/switches.h"
#include "win32/ui/dialog_controls.h"
#include "win32/ui/form.h"
#include "win32/ui/settings_dialog_view.h"
#include "win32/os/registry.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tov::win32 {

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

// The settings dialog: proxy, refresh period, the double-click action and a check box for each
// switch. Made right after
// the widget window, which it loads and applies the settings to at once; its window and
// controls are made only when it is first shown (until then the fields are held here).
// Closing it saves, applies and hides it.
class SettingsDialog : public Form, public SettingsDialogView, public tov::SettingsControls {
public:
    // The client area of the first design; the switches' group lies below it.
    static constexpr int kClientWidth = 382;
    static constexpr int kClientHeight = 190;
    static constexpr std::size_t kSwitchCount = std::size(tov::kSwitches);
    static constexpr const char* kIeHint = "Load proxy settings from Internet Explorer";

    // Control ids; none of them is IDOK or IDCANCEL, which the dialog manager sends for
    // Enter and Escape.
    enum ControlId : int {
        kPort = 100,
        kAddress,
        kPassword,
        kLogin,
        kIe,
        kRefresh,
        kOpen,
        kClose,
        kPeriod,
        // The switches' check boxes, in kSwitches' order from here on.
        kFirstSwitch = 200
    };

    // Runs FormCreate without a window yet; an error there is shown in the error box and the
    // dialog still exists. The browser's settings are read from
    // HKEY_CURRENT_USER\<internetSettingsPath>.
    SettingsDialog(Application& app, tov::SettingsHost& host,
                   std::string internetSettingsPath = tov::kInternetSettingsKeyPath);
    ~SettingsDialog() override;

    // Makes the window hidden, its controls showing the fields, unless it is made already.
    void CreateWindowNow();

    // Shows the dialog without making it modal, placed at the widget's corner; an already
    // visible one only comes to the front.
    void ShowDialog() override;
    // What every close does: save and apply, then hide. Raises when saving fails; the dialog
    // then stays open.
    void Close();
    bool Visible() const { return IsWindowVisible(Handle()) != FALSE; }

    // Lays the dialog out for a monitor of that DPI: the font made for it, every control's
    // designed bounds scaled and widened where its text would be cut (labels to the left,
    // towards their fields' far side, the rest to the right), the groups and the client area
    // big enough for them. The window keeps its place; without a window, nothing.
    void LayOut(int dpi);
    int Dpi() const { return dpi_; }

    // Keyboard navigation (Tab, arrows) inside the dialog; call from the message loop for
    // every message before it is translated. True when the message was handled.
    bool ProcessDialogMessage(MSG& msg);

    // The controls as the handlers see them.
    std::string Text(tov::TextField field) const override;
    void SetText(tov::TextField field, const std::string& text) override;
    // Also the widget's double-click choice.
    bool Checked(tov::Choice choice) const override;
    void Check(tov::Choice choice) override;
    // The check box of kSwitches[index].
    bool SwitchChecked(std::size_t index) const;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    // How a control meets a text that needs more room than designed: not at all (edit boxes,
    // the button), growing to the right, or to the left (a label right-aligned to its field).
    enum class Fit { fixed, right, left };
    // A control with its bounds at 96 dpi, what it draws beside its text, and the index in
    // design_ of the group box it lies in (its own for a group box). A group box either stands
    // in a column of groups or lies across the dialog below them.
    struct DesignedControl {
        Control* control;
        Bounds bounds;
        TextBeside beside;
        Fit fit;
        int group;
        bool across = false;
    };

    void CreateControls();
    // Every control's bounds at that DPI, in design_'s order: scaled, fitted to its text in
    // that font, and the groups moved and widened to hold what grew.
    std::vector<Bounds> Arrange(int dpi, HFONT font) const;
    // Laid out anew, at the place (and at least the size) the system suggests.
    void OnDpiChanged(int dpi, const RECT& suggested) override;
    // While the dialog fills its fields itself: their changes are not the user's.
    class Filling {
    public:
        explicit Filling(SettingsDialog& dialog) : dialog_(dialog), was_(dialog.filling_) {
            dialog_.filling_ = true;
        }
        Filling(const Filling&) = delete;
        Filling& operator=(const Filling&) = delete;
        ~Filling() { dialog_.filling_ = was_; }

    private:
        SettingsDialog& dialog_;
        bool was_;
    };

    // Loads the stored settings (importing the browser's proxy on the first run) and applies.
    // Name kept from the original design.
    void FormCreate();
    // Loads the stored settings into the fields, the choice and the switches that the user
    // has not changed since the dialog was shown; applies nothing. True when the dialog now
    // shows something else.
    bool ReloadUntouched();
    // The switches' check boxes from the stored values, but for those the user clicked since
    // the dialog was shown when keepTouched; a value that cannot be read shows as off. Returns
    // whether a key read the values.
    bool LoadSwitches(bool keepTouched);
    void SetSwitch(std::size_t index, bool on);
    // The switches as the check boxes have them, "1" or "0", to be sealed with the fields.
    tov::NamedTexts SwitchValues() const;
    // A control's notification: a change of a field's text, or a click on a radio button or
    // a check box, that is the user's.
    void NoteTouched(int id, int code);
    // Runs a handler, showing what it raises in the error box, owned by the dialog while it
    // is shown.
    void ShowingErrorsOverTheDialog(const std::function<void()>& action);
    void PlaceAtWidget();
    // Writes the settings and applies them.
    void Save();
    // The "IE" button: the browser's proxy into the fields.
    void ImportBrowserProxy();
    // Pushes proxy and period into the widget window and rebuilds the picture's hint.
    void ApplySettings();

    EditBox& Edit(tov::TextField field);
    const EditBox& Edit(tov::TextField field) const;
    RadioButton& Radio(tov::Choice choice);
    const RadioButton& Radio(tov::Choice choice) const;

    tov::SettingsHost& host_;
    std::string internetSettingsPath_;
    // The fields until the window is made; from then on the controls hold them.
    bool windowMade_ = false;
    std::string heldTexts_[5];
    bool heldChecks_[3] = {};
    std::array<bool, kSwitchCount> heldSwitches_ = {};

    // Whether the sealed values could be read when the fields were last loaded, or the fields
    // were written since.
    bool loadedReadable_ = true;
    // What the user has changed since the dialog was last shown.
    bool touched_[5] = {};
    bool choiceTouched_ = false;
    std::array<bool, kSwitchCount> switchTouched_ = {};
    bool filling_ = false;
    UniqueFont font_;
    int dpi_ = kDesignDpi;
    std::vector<DesignedControl> design_;
    // The control that had the focus when the dialog was last deactivated.
    HWND focus_ = nullptr;

    // In tab order; labels and group boxes take no focus.
    GroupBox proxyBox_;
    Label portLabel_;
    Label addressLabel_;
    Label loginLabel_;
    Label passwordLabel_;
    EditBox port_;
    EditBox address_;
    EditBox password_;
    EditBox login_;
    Button ieButton_;
    GroupBox doubleClickBox_;
    RadioButton refresh_;
    RadioButton open_;
    RadioButton close_;
    GroupBox periodBox_;
    Label periodLabel_;
    Label secondsLabel_;
    EditBox period_;
    GroupBox switchesBox_;
    std::array<CheckBox, kSwitchCount> switchBoxes_;
    Tooltip ieHint_;
};

} // namespace tov::win32
