/*
 * Runs one widget window. It creates the window and its helper objects, reads the command-line
 * arguments and the widget's identity, and then serves the window procedure. WndProc passes each
 * message first to the fullscreen and pause watches, then to the options' pieces (part selection,
 * click-through, placer, menu commands), and then to its own cases for painting, timers, commands
 * and the mouse. A refresh gathers callbacks into RefreshActions and hands them to RunRefresh, or,
 * with the fresh switch on, to RunFreshRefresh, whose outcome feeds the try gate and the trust
 * mark. Kept options and zoom are sealed under the widget's identity and re-applied through
 * ApplyOptions after each change. Drags and part moves rewrite the startup shortcut unless exited_
 * is set.
 */
#include "win32/ui/widget_window.h"

#include "core/image/gif_blocks.h"
#include "core/settings/apply_settings.h"
#include "core/text/error.h"
#include "core/widget/drag.h"
#include "core/widget/instance_id.h"
#include "core/widget/refresh.h"
#include "core/widget/screen_rescue.h"
#include "win32/ui/snap_surroundings.h"
#include "win32/ui/widget_menu_builder.h"
#include "win32/ui/application.h"
#include "win32/ui/widget_messages.h"
#include "win32/os/bitmap_file.h"
#include "win32/os/files.h"
#include "win32/os/handles.h"
#include "win32/os/local_time.h"
#include "win32/os/mcl_def.h"
#include "win32/os/registry.h"
#include "win32/os/shell_link.h"

#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>

#include <cstdint>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tov::win32 {

namespace {

// FormCreate gives these bits to the application window: the tool-window bit keeps it off the
// taskbar, and the topmost bit matches the widget's own extended style.
constexpr DWORD kHiddenFromTaskbar = WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE | WS_EX_TOPMOST;

// Scripts and automation tools find a widget by its class and caption: the names its
// form has always had.
constexpr const char* kWidgetClassName = "TForm1";
constexpr const char* kWidgetCaption = "Form1";

// The form as designed: where it shows without a place from the command line, its client
// size until the first picture, and the refresh timer's period until FormCreate sets its own.
constexpr int kDesignedLeft = 622;
constexpr int kDesignedTop = 292;
constexpr int kDesignedClientWidth = 160;
constexpr int kDesignedClientHeight = 77;
// Only ticks that could come before FormCreate use this period, because FormCreate then calls
// SetTimerInterval with kDefaultRefreshPeriod.
constexpr UINT kDesignedTimerInterval = 10000;

using namespace widget_messages;

// What the hint says when click-through is first chosen.
constexpr const char* kClickThroughHint =
    "Clicks now pass through; hold Ctrl over the picture to use it and its menu.";

// Held while a widget chooses its identity and writes its shortcut, so that widgets added at
// the same moment choose one after the other, each seeing the shortcut written before it.
constexpr const char* kAddLockName = "Local\\TovAddWidget";
// How long a widget waits for the one before it, in milliseconds.
constexpr DWORD kAddLockWait = 10000;

// EnumDisplayMonitors calls this once per monitor. param is the address of the vector that
// WorkAreas passes, and each monitor whose info can be read adds its work area. A monitor whose
// GetMonitorInfoA fails is skipped, and returning TRUE keeps the enumeration going over the rest.
BOOL CALLBACK CollectWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoA(monitor, &info)) {
        const RECT& r = info.rcWork;
        reinterpret_cast<std::vector<ScreenRect>*>(param)->push_back(
            ScreenRect{r.left, r.top, r.right, r.bottom});
    }
    return TRUE;
}

// Returns one rectangle per readable monitor, in the enumeration's order. If no monitor could be
// read the vector is empty, and BringOnScreen passes it to RescuedPosition as it is.
std::vector<ScreenRect> WorkAreas() {
    std::vector<ScreenRect> areas;
    EnumDisplayMonitors(nullptr, nullptr, &CollectWorkArea, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

} // namespace

// Every helper takes the window's handle, so each is made right after CreateHandle and before
// FormCreate, which reaches the timer, presenter and placer through ApplyOptions. Messages sent
// during CreateHandle find these pointers null, and WndProc sends them to Default.
WidgetWindow::WidgetWindow(Application& app) : Form(app) {
    CreateHandle(FormStyle{kWidgetClassName, kWidgetCaption,
                           WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kDesignedLeft, kDesignedTop,
                           kDesignedClientWidth, kDesignedClientHeight, CS_DBLCLKS});
    refreshTimer_ = std::make_unique<Timer>(Handle(), kRefreshTimerId, kDesignedTimerInterval);
    fullscreen_ = std::make_unique<FullscreenWatch>(Handle());
    pause_ = std::make_unique<PauseWatch>(Handle(), [this] { Refresh(); });
    // The presenter calls back through the private PresenterWindow base (WorkArea, TakeShownSize,
    // PartForgotten, LayeringChanged), and the cast selects that base.
    presenter_ = std::make_unique<PicturePresenter>(Handle(), kFrameTimerId,
                                                    static_cast<PresenterWindow&>(*this));
    placer_ = std::make_unique<WidgetPlacer>(Handle());
    clickThrough_ = std::make_unique<ClickThrough>(Handle(), kClickThroughCtrlMessage);
    selection_ = std::make_unique<PartSelection>(
        Handle(), [this](ScreenPoint press, ScreenPoint release) { PartMarked(press, release); });

    // An error from FormCreate leaves the window in place with whatever had been read by then.
    // Only an identity error also stops the timer and sets the flag that IdentityRefused reports.
    try {
        FormCreate();
    } catch (const InstanceIdError& e) {
        // Nothing may run for a widget without its identity, not even while the box is up.
        identityRefused_ = true;
        refreshTimer_->SetInterval(0);
        App().ShowException(e);
    } catch (const std::exception& e) {
        App().ShowException(e);
    }
}

WidgetWindow::~WidgetWindow() = default;

// The order matters. installDir_ is needed by ChooseIdentity's shortcut and by every refresh's
// work files, and the default period is set before the kept options are read, because their
// ApplyOptions recomputes the timer from dialogInterval_. Without widget arguments the function
// returns early, so the identity, zoom and options are never read and args_ stays default.
void WidgetWindow::FormCreate() {
    installDir_ = ReadPlainSetting("dir");
    // The buffer is a member and exists whatever happens here; this is the
    // point where it starts out empty.
    downloadBuffer_.Clear();

    // This window is the widget's owner. Its extended style keeps only its own WS_EX_APPWINDOW bit
    // and gains the bits of kHiddenFromTaskbar.
    HWND appWnd = App().Handle();
    LONG_PTR exStyle = GetWindowLongPtrA(appWnd, GWL_EXSTYLE);
    SetWindowLongPtrA(appWnd, GWL_EXSTYLE, (exStyle & WS_EX_APPWINDOW) | kHiddenFromTaskbar);
    // The topmost bit only takes through the z-order call.
    SetWindowPos(appWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // Stores the period as dialogInterval_ and sets the timer from it together with the options in
    // effect, which are still the defaults at this point.
    SetTimerInterval(kDefaultRefreshPeriod);

    if (!ReadArguments()) {
        return;
    }
    ChooseIdentity();
    ReadKeptZoom();
    ReadKeptOptions();
}

// When arguments are present, the window moves to their left and top without any change of size,
// z-order or activation, and without its owner being moved in the z-order.
bool WidgetWindow::ReadArguments() {
    const std::vector<std::string>& commandLine = App().CommandLine();
    if (!HasWidgetArgs(commandLine)) {
        return false;
    }
    ReadWidgetArgs(commandLine, args_);
    SetWindowPos(Handle(), nullptr, args_.Left, args_.Top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    return true;
}

// The named lock is held from reading the identity until the shortcut is written, and is released
// when lock leaves scope. The startup folder is looked up at the first identity that
// ReadInstanceId tests and is reused for the rest. When ReadInstanceId returns true, the new
// widget's shortcut is written while the lock is still held, so the next widget's check already
// sees it.
void WidgetWindow::ChooseIdentity() {
    const std::vector<std::string>& commandLine = App().CommandLine();
    const NamedLock lock(kAddLockName, kAddLockWait);
    std::string startupFolder;
    const ShortcutExists shortcutExists = [&startupFolder](const std::string& id) {
        if (startupFolder.empty()) {
            startupFolder = StartupFolder();
        }
        return StartupShortcutExists(startupFolder, ShortcutLinkName(id));
    };
    if (ReadInstanceId(commandLine, GetTickCount(), shortcutExists, args_)) {
        WriteStartupShortcut(ShortcutAtAdd(installDir_, commandLine, args_.InstanceId));
        // Ones left by a widget of this identity that did not exit.
        ForgetKeptZoom();
        ForgetKeptOptions();
    }
}

// Called on WM_DESTROY before the quit message is posted; it empties the download buffer and stops
// both watches.
void WidgetWindow::FormDestroy() {
    downloadBuffer_.Clear();
    fullscreen_->Stop();
    pause_->Stop();
}

// Builds the callbacks that the refresh logic calls and chooses the plain or the fresh path. gif
// and mayHaveAlpha start from the presenter's switches, which covers a file already on disk, and
// WriteFile narrows them from the new body. LoadPicture then sets keepDownload_, and DeleteFile
// spares the download file once.
void WidgetWindow::Refresh(RefreshTrigger trigger) {
    // Frames still waiting are the shown picture's: read before this refresh replaces the file.
    ReadLoadedFrames();
    // The download path comes from the install folder and the instance id. DeleteFile compares
    // paths against it to tell the download apart from the other work files.
    const std::string downloadFile = MakeWorkFiles(installDir_, args_.InstanceId).DownloadFile;
    keepDownload_ = false;
    // What the body is, for whether its frames are worth reading: only a GIF animates, and a
    // JPEG has no alpha. A file left from before is of no known kind.
    bool gif = presenter_->Animate();
    bool mayHaveAlpha = presenter_->Transparent();
    RefreshActions actions;
    // Runs before the body reaches the disk. gif holds only when the animate switch is on and
    // StartsAsGif accepts the body. mayHaveAlpha holds when the transparent switch is on, unless
    // the body begins with the three bytes compared here; a body shorter than three bytes keeps
    // the switch's value.
    actions.WriteFile = [&](const std::string& path, const char* data, std::size_t size) {
        gif = presenter_->Animate() && tov::StartsAsGif(std::string_view(data, size));
        mayHaveAlpha = presenter_->Transparent() &&
                       !(size >= 3 && std::string_view(data, 3) == "\xFF\xD8\xFF");
        WriteWholeFile(path, data, size);
    };
    // Any code other than kMclOk becomes an Error that carries the code, so a result of 5 gives
    // the text "the conversion failed with code 5".
    actions.Convert = [](const std::string& convertedPath, const std::string& downloadPath) {
        const std::int32_t result = ConvertPicture(convertedPath, downloadPath);
        if (result != kMclOk) {
            throw Error("the conversion failed with code " + std::to_string(result));
        }
    };
    // The kind that WriteFile found decides after each load whether the download file is kept. A
    // picture that is neither a GIF nor possibly alpha lets the file be deleted as usual.
    actions.LoadPicture = [&](const std::string& path) {
        presenter_->Loaded(path);
        keepDownload_ = gif || mayHaveAlpha;
    };
    // Only the first delete of the download file after a keeping load is skipped: keepDownload_ is
    // cleared, so a second delete of the same path goes through. The path moves into framesFile_
    // and framesPosted_ is reset, so the next Paint posts kReadFramesMessage.
    actions.DeleteFile = [&](const std::string& path) {
        if (keepDownload_ && path == downloadFile) {
            keepDownload_ = false;
            framesFile_ = path;
            framesPosted_ = false;
            return;
        }
        DeleteWholeFile(path);
    };
    actions.SizeToPicture = [this] { presenter_->SizeToPicture(); };
    const RefreshSource source{args_.ImageUrl, args_.PageUrl, installDir_, args_.InstanceId};
    // The fresh path also receives the trigger and the validators; the plain path uses neither.
    if (fresh_) {
        FreshRefresh(trigger, source, actions);
    } else {
        RunRefresh(http_, downloadBuffer_, source, actions);
    }
    // No answer at all is what a missing network looks like.
    pause_->Refreshed(http_.ResponseCode() != 0);
}

// The settings dialog calls this for each switch. The fullscreen and options cases end in the same
// rule that ApplyOptions keeps: the watch runs only while its switch is set and the place in
// effect is OnTop.
void WidgetWindow::SetSwitch(Switch which, bool on) {
    switch (which) {
    case Switch::https:
        http_.HttpsEnabled() = on;
        break;
    case Switch::fit:
        presenter_->SetFit(on);
        break;
    case Switch::animate:
        presenter_->SetAnimate(on);
        break;
    case Switch::transparent:
        presenter_->SetTransparent(on);
        break;
    case Switch::fullscreen:
        fullscreenOn_ = on;
        // Where the widget is not on top there is nothing to step aside from.
        fullscreen_->SetOn(on && OptionsNow().place == WidgetPlace::OnTop);
        break;
    case Switch::pause:
        pause_->SetOn(on);
        break;
    case Switch::fresh:
        SetFresh(on);
        break;
    case Switch::buttons: // the settings dialog's own
        break;
    case Switch::options:
        optionsOn_ = on;
        ApplyOptions();
        break;
    }
}

// A repeated value returns early, so a dialog that sets the same value again does not reset the
// validators, the trust or the gate. The rebuilt gate starts from the timer's current interval and
// draws its random part from jitter_.
void WidgetWindow::SetFresh(bool on) {
    if (on == fresh_) {
        return;
    }
    fresh_ = on;
    // What was confirmed before the switch changed tells nothing about the picture after it.
    validators_ = Validators{};
    trust_ = PictureTrust{};
    tryGate_ = TryGate(refreshTimer_->Interval(),
                       [this](std::uint32_t bound) { return jitter_.Below(bound); });
    ShowTrust(GetTickCount64());
}

// startedAt is taken before the request and now after it, so the gate gets both ends of the try
// along with the wall-clock time in seconds. The period is set from the timer before Tried,
// because the options or the dialog may have changed it since the last try.
void WidgetWindow::FreshRefresh(RefreshTrigger trigger, const RefreshSource& source,
                                const RefreshActions& actions) {
    const std::uint64_t startedAt = GetTickCount64();
    const RefreshOutcome outcome =
        RunFreshRefresh(http_, downloadBuffer_, source, actions, trigger, validators_);
    const std::uint64_t now = GetTickCount64();
    tryGate_.SetPeriod(refreshTimer_->Interval());
    tryGate_.Tried(outcome, startedAt, now, static_cast<std::int64_t>(std::time(nullptr)));
    trust_.Refreshed(outcome, now);
    ShowTrust(now);
}

// On each tick, while pause holds timed refreshes back, a fresh widget only updates its mark and
// hint. Otherwise a plain widget refreshes at once, while a fresh one asks the try gate first. A
// tick the gate holds back still updates the mark.
void WidgetWindow::OnRefreshTimer() {
    if (!pause_->TimedRefreshDue()) {
        if (fresh_) {
            ShowTrust(GetTickCount64());
        }
        return;
    }
    if (!fresh_) {
        Refresh();
        return;
    }
    const std::uint64_t now = GetTickCount64();
    tryGate_.SetPeriod(refreshTimer_->Interval());
    if (tryGate_.TimedTryDue(now)) {
        Refresh(RefreshTrigger::Timed);
    } else {
        ShowTrust(now);
    }
}

// When fresh_ is off the stale mark is cleared and the line is empty, so the hint is the settings'
// hint alone. Comparing with the shown text keeps the tooltip from being set again on every tick.
void WidgetWindow::ShowTrust(std::uint64_t now) {
    presenter_->SetStale(fresh_ && trust_.Stale(now, refreshTimer_->Interval()));
    const std::string line =
        fresh_ ? trust_.HintLine(now, TickTimeText(trust_.ConfirmedAt())) : std::string();
    // Replaced while it shows, so a shown hint follows the refresh that just ended.
    const std::string hint = HintWithLine(imageHint_, line);
    if (hint != pictureHint_.Text()) {
        pictureHint_.SetText(hint);
    }
}

// Every hint, whether it comes from the dialog or from ApplyOptions, passes through ShowTrust, so
// the fresh line is appended to it again.
void WidgetWindow::SetImageHint(const std::string& hint) {
    imageHint_ = hint;
    ShowTrust(GetTickCount64());
}

// The timer's interval comes from RefreshIntervalMs, which can use the options' own period instead
// of the dialog's. The dialog's value is kept, so when the options are turned off the timer goes
// back to it.
void WidgetWindow::SetTimerInterval(std::uint32_t interval) {
    dialogInterval_ = interval;
    refreshTimer_->SetInterval(RefreshIntervalMs(OptionsNow(), dialogInterval_));
}

// Does nothing without a window or its rectangle. When RescuedPosition gives no position the
// window stays where it is; otherwise it moves there with its size and z-order unchanged and the
// shortcut untouched.
void WidgetWindow::BringOnScreen() {
    RECT r = {};
    if (!Handle() || !GetWindowRect(Handle(), &r)) {
        return;
    }
    if (const auto place =
            RescuedPosition(ScreenRect{r.left, r.top, r.right, r.bottom}, WorkAreas())) {
        SetWindowPos(Handle(), nullptr, place->x, place->y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
}

void WidgetWindow::OpenHomePage() {
    if (args_.PageUrl.empty()) {
        return;
    }
    // One quoted parameter: explorer would otherwise split the URL at its
    // commas and blanks and take parts of it as options.
    const std::string parameter = "\"" + args_.PageUrl + "\"";
    ShellExecuteA(nullptr, "open", "explorer", parameter.c_str(), "", SW_SHOWNORMAL);
}

// StartShowingErrors runs only here, and Settings() dereferences settingsController_, so
// Settings() must not be called before this.
void WidgetWindow::StartSettings() {
    settingsController_ = std::make_unique<SettingsController>(App(), *this);
    settingsController_->StartShowingErrors();
}

// The command does nothing until SetSettingsDialog has given a dialog.
void WidgetWindow::ShowSettings() {
    if (dialog_) {
        dialog_->ShowDialog();
    }
}

// exited_ is set first, so no later release or part move can write the shortcut back. An Error
// from forgetting the zoom or the options is caught, so the close is always sent, and the close
// leads through WM_DESTROY to the quit message.
void WidgetWindow::Exit() {
    exited_ = true;
    DeleteStartupShortcut();
    try {
        ForgetKeptZoom();
        ForgetKeptOptions();
    } catch (const Error&) {
        // As with the shortcut: the widget ends all the same.
    }
    if (Handle()) {
        SendMessageA(Handle(), WM_CLOSE, 0, 0);
    }
}

// exitAsked_ records that the question was put. MouseMessage reads it to refuse a drag from the
// double click that led here. A No answer leaves the widget running.
void WidgetWindow::ExitAsked() {
    if (optionsOn_) {
        exitAsked_ = true;
        if (MessageBoxA(Handle(), kExitQuestion, App().Title().c_str(),
                        MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return;
        }
    }
    Exit();
}

// Unlike Exit, this keeps the stored zoom and options along with the shortcut.
void WidgetWindow::CloseUntilLogon() {
    // The shortcut stays as it is: nothing after this may write it.
    exited_ = true;
    if (Handle()) {
        SendMessageA(Handle(), WM_CLOSE, 0, 0);
    }
}

// clickThrough_ treats the menu as open for the whole TrackPopupMenu loop. With TPM_RETURNCMD the
// choice comes back as the return value and is then sent as WM_COMMAND, so it reaches
// OptionsMessage or WndProc's switch like any other command. Zero means the menu was dismissed.
void WidgetWindow::ShowMenu(int x, int y) {
    const UniqueMenu menu = BuildWidgetMenu(WidgetMenu(optionsOn_, OptionsNow(), dialogInterval_));
    clickThrough_->SetMenuOpen(true);
    // The owner must be foreground for the menu to close when clicked away.
    SetForegroundWindow(Handle());
    const UINT id = static_cast<UINT>(TrackPopupMenu(
        menu.Get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
        x, y, 0, Handle(), nullptr));
    // Posting WM_NULL after the menu goes with the foreground call above, so that the menu closes
    // properly the next time it is clicked away.
    PostMessageA(Handle(), WM_NULL, 0, 0);
    clickThrough_->SetMenuOpen(false);
    if (id != 0) {
        SendMessageA(Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
    }
}

// ShowPart starts a drag selection only when a picture is loaded, while ShowWhole and
// CloseUntilLogon act directly. Every other command goes through OptionsAfter, and no value means
// no change. The Ctrl hint is shown only when click-through turns on for the first time in the
// run.
void WidgetWindow::RunMenuCommand(MenuCommand command) {
    // The options' items exist only while the switch is on.
    if (!optionsOn_) {
        return;
    }
    switch (command) {
    case MenuCommand::ShowPart:
        if (presenter_->PictureLoaded()) {
            selection_->Start();
        }
        return;
    case MenuCommand::ShowWhole:
        ShowWholePicture();
        return;
    case MenuCommand::CloseUntilLogon:
        CloseUntilLogon();
        return;
    default:
        break;
    }
    if (const std::optional<WidgetOptions> after = OptionsAfter(command, keptOptions_)) {
        const bool throughChosen = after->clickThrough && !keptOptions_.clickThrough;
        KeepOptions(*after);
        if (throughChosen && !throughTold_) {
            throughTold_ = true;
            TellCtrl();
        }
    }
}

// The tooltip is attached here if no mouse move has made it yet. The click-through text goes in
// front of whatever the hint held, separated by a space.
void WidgetWindow::TellCtrl() {
    if (!hintMade_) {
        hintMade_ = true;
        pictureHint_.Attach(Handle(), presenter_->Area());
    }
    pictureHint_.SetText(std::string(kClickThroughHint) + " " + pictureHint_.Text());
    // Shown at once, the pointer being still where the menu was.
    if (pictureHint_.Handle()) {
        SendMessageA(pictureHint_.Handle(), TTM_POPUP, 0, 0);
    }
}

// Press and release are made relative to the area's top-left corner before PartFromDrag: an area
// at 100,50 and a press at 130,70 give 30,20. No part, or a part already showing, does nothing.
// Otherwise the part is kept and the window goes to PartWindowPosition's answer, with the shortcut
// rewritten through MoveKept.
void WidgetWindow::PartMarked(ScreenPoint press, ScreenPoint release) {
    const RECT area = presenter_->Area();
    const ScreenPoint origin{area.left, area.top};
    const Scale scale = presenter_->ShownScale();
    const std::optional<PicturePart> part = PartFromDrag(
        ScreenPoint{press.x - origin.x, press.y - origin.y},
        ScreenPoint{release.x - origin.x, release.y - origin.y}, presenter_->PictureSize(), scale);
    if (!part || presenter_->Part()) {
        return;
    }
    const ScreenPoint to = PartWindowPosition({Left(), Top()}, *part, scale);
    WidgetOptions options = keptOptions_;
    options.part = part;
    KeepOptions(options);
    MoveKept(to.x, to.y);
}

// The kept part is copied before it is cleared. The window moves back only if a part was actually
// showing, and the scale is read after KeepOptions has applied the change.
void WidgetWindow::ShowWholePicture() {
    if (!keptOptions_.part) {
        return;
    }
    const PicturePart part = *keptOptions_.part;
    const bool shown = presenter_->Part().has_value();
    WidgetOptions options = keptOptions_;
    options.part.reset();
    KeepOptions(options);
    if (shown) {
        const ScreenPoint to = WholeWindowPosition({Left(), Top()}, part, presenter_->ShownScale());
        MoveKept(to.x, to.y);
    }
}

// Size and z-order stay unchanged. The shortcut is rewritten with the new left and top unless Exit
// or CloseUntilLogon has already run.
void WidgetWindow::MoveKept(int left, int top) {
    SetWindowPos(Handle(), nullptr, left, top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    if (!exited_) {
        WriteStartupShortcut(
            ShortcutAtPosition(installDir_, App().CommandLine(), Left(), Top(), args_.InstanceId));
    }
}

// An active part selection sees each message first, then click-through, then the placer, which
// answers some messages itself. kExitCommand goes to ExitAsked, and only ids above it that
// WidgetMenuCommand knows run here; any other id falls through to WndProc's switch.
bool WidgetWindow::OptionsMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (selection_->Active() && selection_->Message(msg, wParam, lParam)) {
        result = 0;
        return true;
    }
    if (clickThrough_->Message(msg, wParam, lParam)) {
        result = 0;
        return true;
    }
    if (placer_->Message(msg, wParam, lParam, result)) {
        return true;
    }
    if (msg == WM_COMMAND) {
        const UINT id = LOWORD(wParam);
        if (id == kExitCommand) {
            ExitAsked();
            result = 0;
            return true;
        }
        const std::optional<MenuCommand> command = WidgetMenuCommand(id);
        if (command && id > kExitCommand) {
            RunMenuCommand(*command);
            result = 0;
            return true;
        }
    }
    return false;
}

// A left press starts a drag. It stores the grab point, captures the mouse so that moves outside
// the window still arrive, resets snapOff_, and, with snapping on, reads the surroundings once for
// the whole drag. A right press opens the menu at the window's left and top plus x and y.
void WidgetWindow::OnPictureMouseDown(MouseButton button, int x, int y) {
    switch (button) {
    case MouseButton::Left:
        dragging_ = true;
        dragX_ = x;
        dragY_ = y;
        SetCapture(Handle());
        snapOff_ = false;
        if (OptionsNow().snap) {
            snapSurroundings_ = CollectSnapSurroundings(Handle());
        }
        break;
    case MouseButton::Right:
        ShowMenu(Left() + x, Top() + y);
        break;
    case MouseButton::Middle:
        break;
    }
}

// Moves are ignored unless a left press has started a drag. With snapping on, the window's current
// size goes to SnappedPosition, and once snapOff_ is set it stays set until the next press.
void WidgetWindow::OnPictureMouseMove(int x, int y) {
    if (!dragging_) {
        return;
    }
    // Two separate moves, as the grabbed point follows the pointer.
    ScreenPoint to = DraggedPosition({Left(), Top()}, {x, y}, {dragX_, dragY_});
    if (OptionsNow().snap) {
        // Shift held at any time of the drag places the widget freely until its end.
        snapOff_ = snapOff_ || GetKeyState(VK_SHIFT) < 0;
        RECT r = {};
        GetWindowRect(Handle(), &r);
        to = SnappedPosition(to, r.right - r.left, r.bottom - r.top, snapSurroundings_, snapOff_);
    }
    SetWindowPos(Handle(), nullptr, to.x, Top(), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    SetWindowPos(Handle(), nullptr, Left(), to.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

// A release of any button ends the drag, but only a left release gives back the capture that the
// left press took. The shortcut is rewritten with the current position after any release,
// including a right or middle one, unless the widget has exited.
void WidgetWindow::OnPictureMouseUp(MouseButton button) {
    dragging_ = false;
    if (button == MouseButton::Left && GetCapture() == Handle()) {
        ReleaseCapture();
    }
    if (exited_) {
        return;
    }
    WriteStartupShortcut(
        ShortcutAtPosition(installDir_, App().CommandLine(), Left(), Top(), args_.InstanceId));
}

// Wheel deltas add up and only whole notches are used, with the rest carried to the next turn. Two
// turns of 60 give 0 notches and then 1, leaving 0. A turn of -180 gives -1 notch and leaves -60,
// since the division truncates toward zero. A step is stored only when the presenter reports one.
void WidgetWindow::OnPictureZoomWheel(int delta) {
    if (!presenter_->PictureLoaded()) {
        return;
    }
    wheelDelta_ += delta;
    const int notches = wheelDelta_ / WHEEL_DELTA;
    wheelDelta_ -= notches * WHEEL_DELTA;
    if (const std::optional<int> step = presenter_->ZoomByNotches(notches)) {
        zoomStore_.WriteReg(args_.InstanceId, KeptZoomText(*step));
    }
}

// The path is taken out and framesFile_ cleared before reading, so a second kReadFramesMessage or
// a later refresh finds nothing left to read.
void WidgetWindow::ReadLoadedFrames() {
    if (framesFile_.empty()) {
        return;
    }
    const std::string path = std::exchange(framesFile_, std::string());
    framesPosted_ = false;
    presenter_->ReadFrames(path);
}

// The dialog's choices are tested one after another, so more than one can run: first the refresh,
// then opening the page, then the exit.
void WidgetWindow::OnPictureDoubleClick() {
    if (!dialog_) {
        return;
    }
    if (dialog_->Checked(Choice::refresh)) {
        Refresh(RefreshTrigger::Asked);
    }
    if (dialog_->Checked(Choice::open)) {
        OpenHomePage();
    }
    if (dialog_->Checked(Choice::close)) {
        ExitAsked();
    }
}

// x and y are made relative to the picture area for the handlers, while onPicture tests the same
// client point; an area left of 10 and a client x of 25 give x 15. Every mouse message listed here
// is reported as handled, even off the picture, so none of them reaches Default.
bool WidgetWindow::MouseMessage(UINT msg, LPARAM lParam) {
    const RECT area = presenter_->Area();
    const int x = GET_X_LPARAM(lParam) - area.left;
    const int y = GET_Y_LPARAM(lParam) - area.top;
    // While the picture holds the capture every move is its own.
    const bool onPicture = presenter_->Contains(x + area.left, y + area.top);
    switch (msg) {
    case WM_MOUSEMOVE:
        if (onPicture || dragging_) {
            OnPictureMouseMove(x, y);
        }
        return true;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        if (!onPicture) {
            return true;
        }
        // exitAsked_ is cleared before the handler runs, so only a question put by this double
        // click counts.
        if (msg == WM_LBUTTONDBLCLK) {
            exitAsked_ = false;
            OnPictureDoubleClick();
            // After the question the button is long up: no press may start a drag now.
            if (exited_ || exitAsked_) {
                return true;
            }
        }
        // A double click that leads to no exit still counts as a press: left starts a drag and
        // right opens the menu.
        OnPictureMouseDown(msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK   ? MouseButton::Left
                           : msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK ? MouseButton::Right
                                                                              : MouseButton::Middle,
                           x, y);
        return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        // A release ends a drag wherever it happens; it rewrites the shortcut
        // when it is over the picture, or ends the capture the picture held.
        if (onPicture || (msg == WM_LBUTTONUP && GetCapture() == Handle())) {
            OnPictureMouseUp(msg == WM_LBUTTONUP   ? MouseButton::Left
                             : msg == WM_RBUTTONUP ? MouseButton::Right
                                                   : MouseButton::Middle);
        }
        return true;
    default:
        return false;
    }
}

// The startup folder is looked up again on each write.
void WidgetWindow::WriteStartupShortcut(const StartupShortcut& shortcut) {
    CreateStartupShortcut(StartupFolder(), shortcut.Target, shortcut.Arguments,
                          shortcut.WorkingFolder, "", shortcut.LinkName);
}

void WidgetWindow::DeleteStartupShortcut() {
    win32::DeleteStartupShortcut(StartupFolder(), ShortcutLinkName(args_.InstanceId));
}

// A stored value that cannot be read as a string counts as none kept, and KeptZoomStep then
// decides from the text.
void WidgetWindow::ReadKeptZoom() {
    std::string text;
    try {
        zoomStore_.ReadReg(args_.InstanceId, text);
    } catch (const Error&) {
        text.clear(); // not a string: as if none were kept
    }
    presenter_->SetKeptZoom(KeptZoomStep(text));
}

// The presenter's kept zoom is cleared before this identity's value is removed from the zoom key.
void WidgetWindow::ForgetKeptZoom() {
    presenter_->SetKeptZoom(std::nullopt);
    zoomKey_.Remove(args_.InstanceId);
}

void WidgetWindow::ReadKeptOptions() {
    std::string text;
    try {
        optionsStore_.ReadReg(args_.InstanceId, text);
    } catch (const Error&) {
        text.clear(); // not a string: as if none were kept
    }
    // The parsed options replace the kept ones and are applied at once, which also resets the
    // timer from dialogInterval_.
    keptOptions_ = ReadWidgetOptions(text);
    ApplyOptions();
}

void WidgetWindow::ForgetKeptOptions() {
    keptOptions_ = WidgetOptions{};
    optionsKey_.Remove(args_.InstanceId);
    ApplyOptions();
}

// When the options turn into an empty text, the stored value is removed instead of written.
void WidgetWindow::KeepOptions(const WidgetOptions& options) {
    keptOptions_ = options;
    const std::string text = WidgetOptionsText(options);
    if (text.empty()) {
        optionsKey_.Remove(args_.InstanceId);
    } else {
        optionsStore_.WriteReg(args_.InstanceId, text);
    }
    ApplyOptions();
}

// Applies the options in effect, which are the kept ones only while the options switch is on. The
// hint is rebuilt only when the timer's period actually changed, and the placer is called only
// when the place changes, so a repeated call leaves the z-order alone.
void WidgetWindow::ApplyOptions() {
    const WidgetOptions options = OptionsNow();
    const std::uint32_t before = refreshTimer_->Interval();
    refreshTimer_->SetInterval(RefreshIntervalMs(options, dialogInterval_));
    if (refreshTimer_->Interval() != before) {
        // The hint names the period in use.
        SetImageHint(PeriodHint(refreshTimer_->Interval(), args_.ImageUrl));
    }
    presenter_->SetOpacity(options.opacity);
    presenter_->SetPart(options.part);
    fullscreen_->SetOn(fullscreenOn_ && options.place == WidgetPlace::OnTop);
    if (placer_->Place() != options.place) {
        placer_->Apply(options.place);
    }
    clickThrough_->SetOn(options.clickThrough);
}

// The presenter is made before clickThrough_, so it can call this while clickThrough_ is still
// null; the check covers that case.
void WidgetWindow::LayeringChanged() {
    if (clickThrough_) {
        clickThrough_->Reassert();
    }
}

// When the presenter calls this, the kept options lose their part, and KeepOptions stores and
// applies the result.
void WidgetWindow::PartForgotten() {
    WidgetOptions options = keptOptions_;
    options.part.reset();
    KeepOptions(options);
}

// Returns the work area of the monitor nearest the window, or a default PixelSize when its info
// cannot be read.
PixelSize WidgetWindow::WorkArea() const {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoA(MonitorFromWindow(Handle(), MONITOR_DEFAULTTONEAREST), &info)) {
        return PixelSize{};
    }
    return PixelSize{info.rcWork.right - info.rcWork.left, info.rcWork.bottom - info.rcWork.top};
}

// The hint's area follows the picture before the client area takes the shown size.
void WidgetWindow::TakeShownSize(PixelSize shown) {
    const RECT area = presenter_->Area();
    pictureHint_.SetArea(area);
    SetClientSize(shown.Width, shown.Height);
}

// hintMade_ is set even when the tooltip could not be made, so it is tried only once. The relayed
// move is built from the current message's time and screen position, so the tooltip gets a full
// MSG.
void WidgetWindow::MakeHint(WPARAM wParam, LPARAM lParam) {
    hintMade_ = true;
    pictureHint_.Attach(Handle(), presenter_->Area());
    // The tooltip watches the window's mouse messages from now on; this one it must be told.
    if (pictureHint_.Handle()) {
        MSG move = {};
        move.hwnd = Handle();
        move.message = WM_MOUSEMOVE;
        move.wParam = wParam;
        move.lParam = lParam;
        move.time = static_cast<DWORD>(GetMessageTime());
        const DWORD at = GetMessagePos();
        move.pt = POINT{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
        SendMessageA(pictureHint_.Handle(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
    }
}

// Frames are read after the paint rather than during it: the posted message lets the picture
// appear first. framesPosted_ allows one post per waiting file and stays false if the post fails,
// so the next paint tries again.
void WidgetWindow::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(Handle(), &ps);
    presenter_->Paint(dc);
    EndPaint(Handle(), &ps);
    // The loaded picture is on screen: its frames may be read now.
    if (!framesFile_.empty() && !framesPosted_) {
        framesPosted_ = PostMessageA(Handle(), kReadFramesMessage, 0, 0) != FALSE;
    }
}

// The watches come first and may answer any message; during CreateHandle they are still null and
// are skipped.
LRESULT WidgetWindow::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (LRESULT result = 0; (fullscreen_ && fullscreen_->Message(msg, wParam, lParam, result)) ||
                            (pause_ && pause_->Message(msg, wParam, lParam, result))) {
        return result;
    }
    if (!presenter_) {
        return Default(msg, wParam, lParam); // still in CreateHandle
    }
    if (LRESULT result = 0; OptionsMessage(msg, wParam, lParam, result)) {
        return result;
    }
    switch (msg) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_TIMER:
        if (wParam == kRefreshTimerId) {
            OnRefreshTimer();
        } else if (wParam == kFrameTimerId) {
            presenter_->OnFrameTimer();
        }
        return 0;
    case kReadFramesMessage:
        ReadLoadedFrames();
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kRefreshCommand:
            Refresh(RefreshTrigger::Asked);
            break;
        case kOpenHomePageCommand:
            OpenHomePage();
            break;
        case kSettingsCommand:
            ShowSettings();
            break;
        case kExitCommand:
            Exit();
            break;
        default:
            break;
        }
        return 0;
    case WM_DISPLAYCHANGE:
        // A monitor came, went or changed its size: the widget may now lie on none.
        BringOnScreen();
        return Default(msg, wParam, lParam);
    // WM_CLOSE destroys the window directly. WM_DESTROY then stops the watches and posts the quit
    // message that ends the message loop.
    case WM_CLOSE:
        DestroyWindow(Handle());
        return 0;
    case WM_DESTROY:
        FormDestroy();
        PostQuitMessage(0);
        return 0;
    // The wheel's point comes in screen coordinates and is turned into client coordinates for
    // Contains. Without Ctrl held, or away from the picture, the message goes to Default.
    case WM_MOUSEWHEEL: {
        POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(Handle(), &at);
        if ((GET_KEYSTATE_WPARAM(wParam) & MK_CONTROL) != 0 && presenter_->Contains(at.x, at.y)) {
            OnPictureZoomWheel(GET_WHEEL_DELTA_WPARAM(wParam));
            return 0;
        }
        return Default(msg, wParam, lParam);
    }
    default:
        // The first mouse move over the window makes the tooltip and then goes on to the mouse
        // routing like any other move.
        if (msg == WM_MOUSEMOVE && !hintMade_) {
            MakeHint(wParam, lParam);
        }
        if (MouseMessage(msg, lParam)) {
            return 0;
        }
        return Default(msg, wParam, lParam);
    }
}

} // namespace tov::win32
