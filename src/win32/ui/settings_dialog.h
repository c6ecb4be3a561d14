#pragma once

#include "core/settings/settings_controller.h"
#include "win32/ui/dialog_controls.h"
#include "win32/ui/form.h"
#include "win32/ui/program_icon.h"
#include "win32/ui/settings_controller.h"
#include "win32/ui/settings_dialog_view.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tov::win32 {

// The settings dialog: proxy, refresh period, the double-click action and a check box for each
// switch. It shows and edits what the widget's settings controller holds; its window and
// controls are made only when it is first shown (until then the controller holds the fields).
// Closing it saves, applies and hides it.
class SettingsDialog : public Form, public SettingsDialogView, public tov::SettingsForm {
public:
    // The client area of the first design; the switches' group lies below it.
    static constexpr int kClientWidth = 382;
    static constexpr int kClientHeight = 190;
    static constexpr std::size_t kSwitchCount = tov::kSwitchCount;
    static constexpr const char* kIeHint = "Load proxy settings from Internet Explorer";

    // Control ids; only the OK and Cancel buttons (shown with the "buttons" switch) are IDOK and
    // IDCANCEL, which the dialog manager sends for Enter and Escape.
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

    // Without a window yet; the controller has loaded and applied the settings already.
    SettingsDialog(Application& app, SettingsController& settings);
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
    // Cancel: hides without saving; the fields, choice and switches show the stored values
    // again (and the double click follows the stored choice).
    void CloseUnsaved();
    // Whether the OK and Cancel buttons show: the "buttons" switch as stored at the last show.
    bool ButtonsShown() const { return buttonsShown_; }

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
    bool SwitchChecked(std::size_t index) const override;
    void CheckSwitch(std::size_t index, bool on) override;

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
    // The OK and Cancel buttons below the Features group, right-aligned to it, for that DPI
    // and font; the bottom of the lower one.
    int PlaceButtons(int dpi, HFONT font, const Bounds& features);
    // The period in use as the empty Period field's grey hint.
    void ShowPeriodHint();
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

    // Loads the stored settings into the controls (importing the browser's proxy on the first
    // run) and applies, showing what fails in the error box.
    void LoadShowingErrors();
    // Loads the stored settings into the fields, the choice and the switches that the user
    // has not changed since the dialog was shown; applies nothing. True when the dialog now
    // shows something else.
    bool ReloadUntouched();
    // A control's notification: a change of a field's text, or a click on a radio button or
    // a check box, that is the user's.
    void NoteTouched(int id, int code);
    // Runs a handler, showing what it raises in the error box, owned by the dialog while it
    // is shown; beforeBox runs first.
    void ShowingErrorsOverTheDialog(const std::function<void()>& action,
                                    const std::function<void()>& beforeBox = {});
    // At the widget's corner, moved as little as it must to lie on its monitor's work area.
    void PlaceAtWidget();
    // The field the widget refuses gets the focus with its text selected, so that the error
    // box's message points at it.
    void SelectRefusedField();
    // Writes the settings and applies them.
    void Save();

    EditBox& Edit(tov::TextField field);
    const EditBox& Edit(tov::TextField field) const;
    RadioButton& Radio(tov::Choice choice);
    const RadioButton& Radio(tov::Choice choice) const;

    SettingsController& settings_;
    // Until the window is made the controller holds the fields; from then on the controls.
    bool windowMade_ = false;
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
    Button ok_;
    Button cancel_;
    bool buttonsShown_ = false;
    Tooltip ieHint_;
    ProgramIcon icon_;
};

} // namespace tov::win32
