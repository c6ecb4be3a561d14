#pragma once

#include "core/http/http_client.h"
#include "core/http/memory_stream.h"
#include "core/image/zoom.h"
#include "core/settings/dialog_logic.h"
#include "core/settings/random.h"
#include "core/widget/snap.h"
#include "core/widget/startup_shortcut.h"
#include "core/widget/widget_menu.h"
#include "core/widget/widget_options.h"
#include "core/widget/widget_args.h"
#include "win32/os/installation_key.h"
#include "win32/ui/click_through.h"
#include "win32/ui/controls.h"
#include "win32/ui/dialog_controls.h"
#include "win32/ui/form.h"
#include "win32/ui/fullscreen_watch.h"
#include "win32/ui/part_selection.h"
#include "win32/ui/pause_watch.h"
#include "win32/ui/picture_presenter.h"
#include "win32/ui/settings_controller.h"
#include "win32/ui/settings_dialog_view.h"
#include "win32/ui/widget_place.h"
// After <windows.h>, as everywhere in this layer: the refresh's DeleteFile is then the name
// its macro makes of it, in the header as in the sources.
#include "core/widget/freshness.h"
#include "core/widget/refresh.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tov::win32 {

// The widget window: a borderless, always-on-top picture with its menu, refreshed on a timer.
class WidgetWindow : public Form, public SettingsHost, private PresenterWindow {
public:
    // Creates the window hidden and runs FormCreate; an error there is shown
    // in the error box and the window still exists.
    explicit WidgetWindow(Application& app);
    ~WidgetWindow() override;

    // FormCreate found no identity the widget may use and the error box has said why: the
    // program must end before it shows, refreshes or writes anything.
    bool IdentityRefused() const { return identityRefused_; }

    // The widget's settings loaded and applied, once, before the first refresh.
    void StartSettings();
    SettingsController& Settings() { return *settingsController_; }
    // The dialog whose double-click choice the picture follows and that "Settings..." shows.
    void SetSettingsDialog(SettingsDialogView* dialog) { dialog_ = dialog; }

    // One refresh of the picture: on the timer, from the menu, and once before the first show.
    void Refresh(RefreshTrigger trigger = RefreshTrigger::Timed);

    // Moves a widget that lies on no monitor's work area into the nearest one, where the user
    // can see and grab it again. The shortcut keeps the place it was given: with that monitor
    // back the next start is at home again.
    void BringOnScreen();

    // The settings store: sealed values under the settings key.
    void ReadReg(const std::string& name, std::string& value) override {
        settings_.Store().ReadReg(name, value);
    }
    void WriteReg(const std::string& name, const std::string& value) override {
        settings_.Store().WriteReg(name, value);
    }
    void WriteRegs(const NamedTexts& values) override { settings_.Store().WriteRegs(values); }
    bool CanUnseal() override { return settings_.KeySource().Find().has_value(); }
    void HoldKey(bool held) override {
        held ? settings_.KeySource().Hold() : settings_.KeySource().Release();
    }

    // What the settings dialog applies to the widget.
    HttpProxyParams& Proxy() override { return http_.ProxyParams(); }
    void SetSwitch(Switch which, bool on) override;
    std::uint32_t TimerInterval() const override { return refreshTimer_->Interval(); }
    // The dialog's interval, which the widget's own period may stand in for.
    void SetTimerInterval(std::uint32_t interval) override;
    void SetImageHint(const std::string& hint) override;
    std::string HintImageUrl() const override { return args_.ImageUrl; }
    int WidgetLeft() const override { return Left(); }
    int WidgetTop() const override { return Top(); }

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    enum class MouseButton { Left, Right, Middle };

    // Name kept from the original design: reads the arguments, chooses the identity (writing
    // the shortcut of a new widget) and reads the kept zoom.
    void FormCreate();
    // The widget's arguments from the command line, and the window placed at them; false
    // without them (nothing more is read then).
    bool ReadArguments();
    // The identity given, or for a new widget one of its own, chosen under the lock that
    // widgets added at the same moment share; a new widget's shortcut is written.
    void ChooseIdentity();
    void FormDestroy();

    // The menu's commands besides Refresh; a double click runs one of them or Refresh.
    void OpenHomePage();
    void ShowSettings();
    // Deletes the startup shortcut and closes the window, which ends the program.
    void Exit();
    // Exit as the user asks for it: with the options on, only after Yes to kExitQuestion.
    void ExitAsked();
    // Ends the widget and keeps its shortcut and options for the next logon.
    void CloseUntilLogon();

    // The menu built from its model at the pointer, and what its item does.
    void ShowMenu(int x, int y);
    void RunMenuCommand(MenuCommand command);
    // The messages of the options' window pieces (place, click-through, part selection), and
    // of the menu's commands beyond the four; true when handled.
    bool OptionsMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Part selection's release, in client pixels over the whole picture.
    void PartMarked(ScreenPoint press, ScreenPoint release);
    void ShowWholePicture();
    // The window moved to left, top and the shortcut told.
    void MoveKept(int left, int top);

    // Mouse events on the picture, in its own coordinates.
    void OnPictureMouseDown(MouseButton button, int x, int y);
    void OnPictureMouseMove(int x, int y);
    void OnPictureMouseUp(MouseButton button);
    void OnPictureDoubleClick();
    // Routes a mouse message to the handlers above; false for other messages.
    bool MouseMessage(UINT msg, LPARAM lParam);

    // Ctrl + wheel over the picture: one zoom step a notch (WHEEL_DELTA), kept for the widget.
    void OnPictureZoomWheel(int delta);

    void WriteStartupShortcut(const StartupShortcut& shortcut);
    void DeleteStartupShortcut();
    // The widget's kept zoom, sealed under its identity below the settings key.
    void ReadKeptZoom();
    void ForgetKeptZoom();
    // The widget's options, sealed under its identity like the zoom; those in effect follow
    // the "options" switch, the kept ones stay stored while it is off.
    void ReadKeptOptions();
    void ForgetKeptOptions();
    void KeepOptions(const WidgetOptions& options);
    WidgetOptions OptionsNow() const { return OptionsInEffect(keptOptions_, optionsOn_); }
    // The options in effect applied to the timer, the hint and the presenter.
    void ApplyOptions();
    // A picture of another size: the part is forgotten.
    void PartForgotten() override;
    // Click-through keeps its style when the presenter changes the layered one.
    void LayeringChanged() override;
    // When click-through is first chosen: how Ctrl gives the widget the mouse back.
    void TellCtrl();
    // The work area of the monitor the window is on.
    PixelSize WorkArea() const override;
    // The client area and the hint's area follow the shown picture.
    void TakeShownSize(PixelSize shown) override;
    // The picture's hint, made at the first mouse move over the window rather than before the
    // first paint; the move that made it is passed on to it.
    void MakeHint(WPARAM wParam, LPARAM lParam);
    void Paint();

    // The frames of a picture the refresh loaded, read after it first shows (reading them
    // takes longer than the conversion). The download file stays until then.
    void ReadLoadedFrames();

    // The "fresh" switch: refreshes that ask for the current picture, timed tries held back
    // after failures and while a busy server asks, the mark of an old picture and the hint's
    // line that says when it was confirmed.
    void SetFresh(bool on);
    void FreshRefresh(RefreshTrigger trigger, const RefreshSource& source,
                      const RefreshActions& actions);
    // A tick fetches only while "pause" and the try gate let it; the mark is looked at on each.
    void OnRefreshTimer();
    // The mark and the hint's line as they are at now; each shown anew only when it changed.
    void ShowTrust(std::uint64_t now);

    RegistrySettings settings_;
    RegistrySettingsKey zoomKey_{HKEY_CURRENT_USER,
                                 std::string(kSettingsKeyPath) + "\\" + kKeptZoomSubKey};
    SettingsStore zoomStore_{zoomKey_, settings_.KeySource(), settings_.Random()};
    RegistrySettingsKey optionsKey_{HKEY_CURRENT_USER,
                                    std::string(kSettingsKeyPath) + "\\" + kWidgetOptionsSubKey};
    SettingsStore optionsStore_{optionsKey_, settings_.KeySource(), settings_.Random()};
    WidgetOptions keptOptions_;
    bool optionsOn_ = false;
    // The interval the settings dialog gave the timer, for widgets that follow it.
    std::uint32_t dialogInterval_ = 0;
    std::string installDir_;
    WidgetArgs args_;
    MemoryStream downloadBuffer_;
    HttpClient http_;
    Tooltip pictureHint_;
    bool hintMade_ = false;
    // The hint as the settings give it, without the line of "fresh".
    std::string imageHint_;
    // Made once the window exists, which owns it.
    std::unique_ptr<Timer> refreshTimer_;
    // Made once the window exists: the "fullscreen" and "pause" switches' notifications.
    std::unique_ptr<FullscreenWatch> fullscreen_;
    std::unique_ptr<PauseWatch> pause_;
    // Made once the window exists: what shows, and at what size.
    std::unique_ptr<PicturePresenter> presenter_;
    // The download file of the picture loaded last, kept for ReadLoadedFrames; empty when
    // nothing waits.
    std::string framesFile_;
    bool framesPosted_ = false;
    // Set by a load during a refresh: its download file is kept for the frames.
    bool keepDownload_ = false;

    bool fresh_ = false;
    // The shown picture's, for this widget only and in memory only: a restart fetches whole.
    Validators validators_;
    // Its own draws for the back-off's random part, apart from the settings' IVs.
    RandomSource jitter_ = StartupRandomSource();
    TryGate tryGate_{kDefaultRefreshPeriod,
                     [this](std::uint32_t bound) { return jitter_.Below(bound); }};
    PictureTrust trust_;

    // What the wheel turned short of a whole notch.
    int wheelDelta_ = 0;

    // Made once the window exists: the options' place, click-through and part selection.
    std::unique_ptr<WidgetPlacer> placer_;
    std::unique_ptr<ClickThrough> clickThrough_;
    std::unique_ptr<PartSelection> selection_;
    // The "fullscreen" switch as set: its watch runs only while the widget is on top.
    bool fullscreenOn_ = false;
    // Click-through was chosen once already in this run: the hint told how to get back.
    bool throughTold_ = false;
    // What the dragged widget snaps to, read at the press, and whether Shift was held.
    SnapSurroundings snapSurroundings_;
    bool snapOff_ = false;
    // Set when Exit asked its question.
    bool exitAsked_ = false;

    bool dragging_ = false;
    std::int32_t dragX_ = 0;
    std::int32_t dragY_ = 0;

    std::unique_ptr<SettingsController> settingsController_;
    SettingsDialogView* dialog_ = nullptr;
    // Set by Exit: no event handled afterwards may write the shortcut again.
    bool exited_ = false;
    bool identityRefused_ = false;
};

} // namespace tov::win32
