#include "win32/ui/widget_window.h"

#include "core/image/gif_blocks.h"
#include "core/text/error.h"
#include "core/widget/drag.h"
#include "core/widget/instance_id.h"
#include "core/widget/refresh.h"
#include "core/widget/screen_rescue.h"
#include "win32/ui/application.h"
#include "win32/os/bitmap_file.h"
#include "win32/os/files.h"
#include "win32/os/handles.h"
#include "win32/os/mcl_def.h"
#include "win32/ui/placeholder.h"
#include "win32/os/registry.h"
#include "win32/os/scaled_picture.h"
#include "win32/os/shell_link.h"

#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tov::win32 {

namespace {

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
constexpr UINT kDesignedTimerInterval = 10000;

// The conversion library's third to seventh arguments, always these.
constexpr std::uint32_t kConvertArgument3 = 0;
constexpr std::uint32_t kConvertArgument4 = 0xAF100D7C;
constexpr std::uint32_t kConvertArgument5 = 0xAF100D7C;
constexpr std::uint32_t kConvertArgument6 = 0xA1000000;
constexpr std::uint32_t kConvertArgument7 = 0xC1D43BFC;

constexpr UINT_PTR kRefreshTimerId = 1;
constexpr UINT_PTR kFrameTimerId = 2;
// Posted by the first paint of a loaded picture whose frames are to be read.
constexpr UINT kReadFramesMessage = WM_APP + 1;
enum Command : UINT { kRefreshCommand = 101, kOpenHomePageCommand, kSettingsCommand, kExitCommand };

// Held while a widget chooses its identity and writes its shortcut, so that widgets added at
// the same moment choose one after the other, each seeing the shortcut written before it.
constexpr const char* kAddLockName = "Local\\TovAddWidget";
// How long a widget waits for the one before it, in milliseconds.
constexpr DWORD kAddLockWait = 10000;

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

std::vector<ScreenRect> WorkAreas() {
    std::vector<ScreenRect> areas;
    EnumDisplayMonitors(nullptr, nullptr, &CollectWorkArea, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

} // namespace

WidgetWindow::WidgetWindow(Application& app) : Form(app) {
    CreateHandle(FormStyle{kWidgetClassName, kWidgetCaption,
                           WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kDesignedLeft, kDesignedTop,
                           kDesignedClientWidth, kDesignedClientHeight, CS_DBLCLKS});
    picture_.Left = 0;
    picture_.Top = 0;
    picture_.Width = 81;
    picture_.Height = 37;
    picture_.SetPicture(MakePlaceholderPicture());
    menu_.AddItem(kRefreshCommand, "Refresh");
    menu_.AddItem(kOpenHomePageCommand, "Open home page");
    menu_.AddItem(kSettingsCommand, "Settings...");
    menu_.AddSeparator();
    menu_.AddItem(kExitCommand, "Exit");
    refreshTimer_ = std::make_unique<Timer>(Handle(), kRefreshTimerId, kDesignedTimerInterval);
    desk_ = std::make_unique<DeskWatch>(Handle(), [this] { Refresh(); });
    frames_ = std::make_unique<FramePlayer>(Handle(), kFrameTimerId);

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

void WidgetWindow::FormCreate() {
    installDir_ = ReadPlainSetting("dir");
    // The buffer is a member and exists whatever happens here; this is the
    // point where it starts out empty.
    downloadBuffer_.Clear();

    HWND appWnd = App().Handle();
    LONG_PTR exStyle = GetWindowLongPtrA(appWnd, GWL_EXSTYLE);
    SetWindowLongPtrA(appWnd, GWL_EXSTYLE, (exStyle & WS_EX_APPWINDOW) | kHiddenFromTaskbar);
    // The topmost bit only takes through the z-order call.
    SetWindowPos(appWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    refreshTimer_->SetInterval(kDefaultRefreshPeriod);

    const std::vector<std::string>& commandLine = App().CommandLine();
    if (!HasWidgetArgs(commandLine)) {
        return;
    }
    ReadWidgetArgs(commandLine, args_);
    SetWindowPos(Handle(), nullptr, args_.Left, args_.Top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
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
        ForgetKeptZoom(); // one left by a widget of this identity that did not exit
    }
    ReadKeptZoom();
}

void WidgetWindow::FormDestroy() {
    downloadBuffer_.Clear();
    desk_->Stop();
}

void WidgetWindow::Refresh() {
    // Frames still waiting are the shown picture's: read before this refresh replaces the file.
    ReadLoadedFrames();
    const std::string downloadFile = MakeWorkFiles(installDir_, args_.InstanceId).DownloadFile;
    keepDownload_ = false;
    // What the body is, for whether its frames are worth reading: only a GIF animates, and a
    // JPEG has no alpha. A file left from before is of no known kind.
    bool gif = animateEnabled_;
    bool mayHaveAlpha = transparentEnabled_;
    RefreshActions actions;
    actions.WriteFile = [&](const std::string& path, const char* data, std::size_t size) {
        gif = animateEnabled_ && tov::StartsAsGif(std::string_view(data, size));
        mayHaveAlpha =
            transparentEnabled_ && !(size >= 3 && std::string_view(data, 3) == "\xFF\xD8\xFF");
        WriteWholeFile(path, data, size);
    };
    actions.Convert = [](const std::string& convertedPath, const std::string& downloadPath) {
        const std::int32_t result = MclQuickConvert(
            convertedPath.c_str(), downloadPath.c_str(), kConvertArgument3, kConvertArgument4,
            kConvertArgument5, kConvertArgument6, kConvertArgument7);
        if (result != kMclOk) {
            throw Error("the conversion failed with code " + std::to_string(result));
        }
    };
    actions.LoadPicture = [&](const std::string& path) {
        LoadBitmapFileInto(picture_, sparePicture_, path);
        pictureLoaded_ = true;
        rescale_ = true;
        // A new picture replaces the frames of the one before.
        DropFrames();
        keepDownload_ = gif || mayHaveAlpha;
    };
    actions.DeleteFile = [&](const std::string& path) {
        if (keepDownload_ && path == downloadFile) {
            keepDownload_ = false;
            framesFile_ = path;
            framesPosted_ = false;
            return;
        }
        DeleteWholeFile(path);
    };
    actions.SizeToPicture = [this] { SizeToPicture(); };
    RunRefresh(http_, downloadBuffer_,
               RefreshSource{args_.ImageUrl, args_.PageUrl, installDir_, args_.InstanceId},
               actions);
    // No answer at all is what a missing network looks like.
    desk_->Refreshed(http_.ResponseCode() != 0);
}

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

void WidgetWindow::ShowSettings() {
    if (dialog_) {
        dialog_->ShowDialog();
    }
}

void WidgetWindow::Exit() {
    exited_ = true;
    DeleteStartupShortcut();
    try {
        ForgetKeptZoom();
    } catch (const Error&) {
        // As with the shortcut: the widget ends all the same.
    }
    if (Handle()) {
        SendMessageA(Handle(), WM_CLOSE, 0, 0);
    }
}

void WidgetWindow::OnPictureMouseDown(MouseButton button, int x, int y) {
    switch (button) {
    case MouseButton::Left:
        dragging_ = true;
        dragX_ = x;
        dragY_ = y;
        SetCapture(Handle());
        break;
    case MouseButton::Right:
        if (UINT id = menu_.Popup(Handle(), Left() + x, Top() + y)) {
            SendMessageA(Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        }
        break;
    case MouseButton::Middle:
        break;
    }
}

void WidgetWindow::OnPictureMouseMove(int x, int y) {
    if (!dragging_) {
        return;
    }
    // Two separate moves, as the grabbed point follows the pointer.
    const ScreenPoint to = DraggedPosition({Left(), Top()}, {x, y}, {dragX_, dragY_});
    SetWindowPos(Handle(), nullptr, to.x, Top(), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    SetWindowPos(Handle(), nullptr, Left(), to.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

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

void WidgetWindow::OnPictureZoomWheel(int delta) {
    if (!pictureLoaded_) {
        return;
    }
    wheelDelta_ += delta;
    const int notches = wheelDelta_ / WHEEL_DELTA;
    wheelDelta_ -= notches * WHEEL_DELTA;
    const std::optional<int> step = NextZoomStep(LoadedSize(), scale_, notches);
    if (!step) {
        return;
    }
    keptZoom_ = step;
    rescale_ = true;
    SizeToPicture();
    zoomStore_.WriteReg(args_.InstanceId, KeptZoomText(*step));
}

void WidgetWindow::SetFitEnabled(bool enabled) {
    if (enabled == fitEnabled_) {
        return;
    }
    fitEnabled_ = enabled;
    if (pictureLoaded_ && !keptZoom_) {
        rescale_ = true;
        SizeToPicture();
    }
}

void WidgetWindow::SetAnimateEnabled(bool enabled) {
    if (enabled == animateEnabled_) {
        return;
    }
    // Switched on, it takes effect with the next picture a refresh loads.
    animateEnabled_ = enabled;
    if (enabled || !frames_->Playing()) {
        return;
    }
    if (frames_->Layered()) {
        frames_->StopOnFirstFrame();
        ShowFrames();
    } else {
        ShowConvertedPicture();
    }
}

void WidgetWindow::SetTransparentEnabled(bool enabled) {
    if (enabled == transparentEnabled_) {
        return;
    }
    transparentEnabled_ = enabled;
    if (enabled || !frames_->Layered()) {
        return;
    }
    if (frames_->Playing()) {
        frames_->Flatten();
        ShowFrames();
    } else {
        ShowConvertedPicture();
    }
}

void WidgetWindow::ReadLoadedFrames() {
    if (framesFile_.empty()) {
        return;
    }
    const std::string path = std::exchange(framesFile_, std::string());
    framesPosted_ = false;
    MclFrames* frames = nullptr;
    std::int32_t result = kMclFailed;
    if (pictureLoaded_ && (animateEnabled_ || transparentEnabled_)) {
        result = MclReadFrames(path.c_str(), animateEnabled_ ? 0 : kMclFirstFrameOnly, &frames);
    }
    try {
        DeleteWholeFile(path);
    } catch (const Error&) {
        // As the refresh leaves a work file it cannot delete: the next one replaces it.
    }
    if (result != kMclOk) {
        MclFreeFrames(frames);
        return;
    }
    try {
        if (!frames_->Take(frames, animateEnabled_, transparentEnabled_)) {
            return;
        }
        rescale_ = true;
        SizeToPicture();
        frames_->Start();
    } catch (const std::exception&) {
        // Out of memory for the frames: the still picture stays.
        ShowConvertedPicture();
    }
}

void WidgetWindow::DropFrames() {
    if (!frames_->Active()) {
        return;
    }
    frames_->Drop();
    SetLayered(false);
    // The converter's picture was not scaled while the frames showed.
    rescale_ = true;
}

void WidgetWindow::ShowConvertedPicture() {
    DropFrames();
    SizeToPicture();
}

void WidgetWindow::SetLayered(bool layered) {
    const LONG_PTR style = GetWindowLongPtrA(Handle(), GWL_EXSTYLE);
    const LONG_PTR wanted = layered ? style | WS_EX_LAYERED : style & ~LONG_PTR{WS_EX_LAYERED};
    if (wanted != style) {
        SetWindowLongPtrA(Handle(), GWL_EXSTYLE, wanted);
    }
}

void WidgetWindow::ShowFrames() {
    SetLayered(frames_->Layered());
    if (frames_->Layered()) {
        frames_->UpdateLayered(Handle());
    } else {
        InvalidateRect(Handle(), nullptr, FALSE);
    }
}

void WidgetWindow::OnFrameTimer() {
    if (frames_->OnTimer()) {
        ShowFrames();
    }
}

void WidgetWindow::OnPictureDoubleClick() {
    if (!dialog_) {
        return;
    }
    if (dialog_->Checked(Choice::refresh)) {
        Refresh();
    }
    if (dialog_->Checked(Choice::open)) {
        OpenHomePage();
    }
    if (dialog_->Checked(Choice::close)) {
        Exit();
    }
}

bool WidgetWindow::MouseMessage(UINT msg, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam) - picture_.Left;
    const int y = GET_Y_LPARAM(lParam) - picture_.Top;
    // While the picture holds the capture every move is its own.
    const bool onPicture = picture_.Contains(x + picture_.Left, y + picture_.Top);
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
        if (msg == WM_LBUTTONDBLCLK) {
            OnPictureDoubleClick();
            if (exited_) {
                return true;
            }
        }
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

void WidgetWindow::WriteStartupShortcut(const StartupShortcut& shortcut) {
    CreateStartupShortcut(StartupFolder(), shortcut.Target, shortcut.Arguments,
                          shortcut.WorkingFolder, "", shortcut.LinkName);
}

void WidgetWindow::DeleteStartupShortcut() {
    win32::DeleteStartupShortcut(StartupFolder(), ShortcutLinkName(args_.InstanceId));
}

void WidgetWindow::ReadKeptZoom() {
    std::string text;
    try {
        zoomStore_.ReadReg(args_.InstanceId, text);
    } catch (const Error&) {
        text.clear(); // not a string: as if none were kept
    }
    keptZoom_ = KeptZoomStep(text);
}

void WidgetWindow::ForgetKeptZoom() {
    keptZoom_.reset();
    zoomKey_.Remove(args_.InstanceId);
}

PixelSize WidgetWindow::LoadedSize() const {
    if (frames_->Active()) {
        return PixelSize{frames_->CanvasWidth(), frames_->CanvasHeight()};
    }
    return PixelSize{picture_.GetPicture().Width(), picture_.GetPicture().Height()};
}

PixelSize WidgetWindow::WorkArea() const {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoA(MonitorFromWindow(Handle(), MONITOR_DEFAULTTONEAREST), &info)) {
        return PixelSize{};
    }
    return PixelSize{info.rcWork.right - info.rcWork.left, info.rcWork.bottom - info.rcWork.top};
}

void WidgetWindow::ScalePicture() {
    rescale_ = false;
    if (!pictureLoaded_) {
        return;
    }
    if (frames_->Active()) {
        const PixelSize canvas = LoadedSize();
        scale_ = ShownScale(canvas, keptZoom_, fitEnabled_, WorkArea());
        const PixelSize shown = ScaledSize(canvas, scale_);
        if (frames_->SetShownSize(shown.Width, shown.Height)) {
            return;
        }
        DropFrames(); // scaled, the frames would be over their bound
        rescale_ = false;
    }
    const PixelSize loaded = LoadedSize();
    scale_ = ShownScale(loaded, keptZoom_, fitEnabled_, WorkArea());
    const PixelSize shown = ScaledSize(loaded, scale_);
    Picture reuse = picture_.ExchangeScaled(Picture());
    if (shown != loaded) {
        picture_.ExchangeScaled(
            win32::ScalePicture(picture_.GetPicture(), shown.Width, shown.Height, reuse));
    }
}

void WidgetWindow::SizeToPicture() {
    if (rescale_) {
        ScalePicture();
    }
    const bool frames = frames_->Active();
    picture_.Width = frames ? frames_->ShownWidth() : picture_.Shown().Width();
    picture_.Height = frames ? frames_->ShownHeight() : picture_.Shown().Height();
    pictureHint_.SetArea(RECT{picture_.Left, picture_.Top, picture_.Left + picture_.Width,
                              picture_.Top + picture_.Height});
    SetClientSize(picture_.Width, picture_.Height);
    if (frames) {
        ShowFrames();
    } else {
        InvalidateRect(Handle(), nullptr, TRUE);
    }
}

void WidgetWindow::MakeHint(WPARAM wParam, LPARAM lParam) {
    hintMade_ = true;
    pictureHint_.Attach(Handle(), RECT{picture_.Left, picture_.Top, picture_.Left + picture_.Width,
                                       picture_.Top + picture_.Height});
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

void WidgetWindow::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(Handle(), &ps);
    if (frames_->Active() && !frames_->Layered()) {
        frames_->Paint(dc, picture_.Left, picture_.Top);
    } else {
        picture_.Paint(dc);
    }
    EndPaint(Handle(), &ps);
    // The loaded picture is on screen: its frames may be read now.
    if (!framesFile_.empty() && !framesPosted_) {
        framesPosted_ = PostMessageA(Handle(), kReadFramesMessage, 0, 0) != FALSE;
    }
}

LRESULT WidgetWindow::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (LRESULT result = 0; desk_ && desk_->Message(msg, wParam, lParam, result)) {
        return result;
    }
    switch (msg) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_TIMER:
        if (wParam == kRefreshTimerId && desk_->TimedRefreshDue()) {
            Refresh();
        } else if (wParam == kFrameTimerId) {
            OnFrameTimer();
        }
        return 0;
    case kReadFramesMessage:
        ReadLoadedFrames();
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kRefreshCommand:
            Refresh();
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
    case WM_CLOSE:
        DestroyWindow(Handle());
        return 0;
    case WM_DESTROY:
        FormDestroy();
        PostQuitMessage(0);
        return 0;
    case WM_MOUSEWHEEL: {
        POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(Handle(), &at);
        if ((GET_KEYSTATE_WPARAM(wParam) & MK_CONTROL) != 0 && picture_.Contains(at.x, at.y)) {
            OnPictureZoomWheel(GET_WHEEL_DELTA_WPARAM(wParam));
            return 0;
        }
        return Default(msg, wParam, lParam);
    }
    default:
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
