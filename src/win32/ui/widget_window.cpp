#include "win32/ui/widget_window.h"

#include "core/widget/refresh.h"
#include "win32/ui/application.h"
#include "win32/os/bitmap_file.h"
#include "win32/os/files.h"
#include "win32/mcl_def.h"
#include "win32/ui/placeholder.h"
#include "win32/os/registry.h"
#include "win32/os/shell_link.h"

#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>

#include <exception>

namespace tov::win32 {

namespace {

constexpr DWORD kHiddenFromTaskbar = WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE | WS_EX_TOPMOST;

} // namespace

TForm1::TForm1(Application& app) : Form(app) {
    CreateHandle(FormStyle{"TTovWidget", "Form1", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           WS_EX_TOPMOST | WS_EX_TOOLWINDOW, 622, 292, 160, 77, CS_DBLCLKS});
    Image1.Left = 0;
    Image1.Top = 0;
    Image1.Width = 81;
    Image1.Height = 37;
    Image1.SetPicture(MakePlaceholderPicture());
    Image1Hint.Attach(Handle(), RECT{Image1.Left, Image1.Top, Image1.Left + Image1.Width,
                                     Image1.Top + Image1.Height});
    PopupMenu1.AddItem(kRefresh1, "Refresh");
    PopupMenu1.AddItem(kOpenhomepage1, "Open home page");
    PopupMenu1.AddItem(kSettings1, "Settings...");
    PopupMenu1.AddSeparator();
    PopupMenu1.AddItem(kExit1, "Exit");
    Timer1 = std::make_unique<Timer>(Handle(), kTimer1Id, 10000);

    try {
        FormCreate();
    } catch (const std::exception& e) {
        App().ShowException(e);
    }
}

TForm1::~TForm1() = default;

void TForm1::FormCreate() {
    InstallDir = ReadPlainSetting("dir");
    // The buffer is a member and exists whatever happens here; this is the
    // point where it starts out empty.
    DownloadBuffer.Clear();

    HWND appWnd = App().Handle();
    LONG_PTR exStyle = GetWindowLongPtrA(appWnd, GWL_EXSTYLE);
    SetWindowLongPtrA(appWnd, GWL_EXSTYLE, (exStyle & WS_EX_APPWINDOW) | kHiddenFromTaskbar);
    // The topmost bit only takes through the z-order call.
    SetWindowPos(appWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    Timer1->SetInterval(kDefaultRefreshPeriod);

    const std::vector<std::string>& commandLine = App().CommandLine();
    if (!HasWidgetArgs(commandLine)) {
        return;
    }
    ReadWidgetArgs(commandLine, Args);
    SetWindowPos(Handle(), nullptr, Args.Left, Args.Top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    if (ReadInstanceId(commandLine, GetTickCount(), Args)) {
        WriteStartupShortcut(ShortcutAtAdd(InstallDir, commandLine, Args.InstanceId));
    }
}

void TForm1::FormDestroy() {
    DownloadBuffer.Clear();
}

void TForm1::Timer1Timer() {
    RefreshActions actions;
    actions.WriteFile = &WriteWholeFile;
    actions.Convert = [](const std::string& convertedPath, const std::string& downloadPath) {
        MclQuickConvert(convertedPath.c_str(), downloadPath.c_str(), 0, 0xAF100D7C, 0xAF100D7C,
                        0xA1000000, 0xC1D43BFC);
    };
    actions.LoadPicture = [this](const std::string& path) {
        Image1.SetPicture(LoadBitmapFile(path));
    };
    actions.DeleteFile = [](const std::string& path) { DeleteFileA(path.c_str()); };
    actions.SizeToPicture = [this] { SizeToPicture(); };
    RunRefresh(IdHTTP1, DownloadBuffer,
               RefreshSource{Args.ImageUrl, Args.PageUrl, InstallDir, Args.InstanceId}, actions);
}

void TForm1::DeleteStartupShortcut() {
    tov::win32::DeleteStartupShortcut(StartupFolder(), ShortcutLinkName(Args.InstanceId));
}

void TForm1::Image1MouseDown(MouseButton button, int x, int y) {
    switch (button) {
    case MouseButton::Left:
        Dragging = true;
        DragX = x;
        DragY = y;
        SetCapture(Handle());
        break;
    case MouseButton::Right:
        if (UINT id = PopupMenu1.Popup(Handle(), Left() + x, Top() + y)) {
            SendMessageA(Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        }
        break;
    case MouseButton::Middle:
        break;
    }
}

void TForm1::Image1MouseMove(int x, int y) {
    if (!Dragging) {
        return;
    }
    // Two separate moves, as the grabbed point follows the pointer.
    SetWindowPos(Handle(), nullptr, Left() + x - DragX, Top(), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    SetWindowPos(Handle(), nullptr, Left(), Top() + y - DragY, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void TForm1::Image1MouseUp(MouseButton button, int, int) {
    Dragging = false;
    if (button == MouseButton::Left && GetCapture() == Handle()) {
        ReleaseCapture();
    }
    if (exited_) {
        return;
    }
    WriteStartupShortcut(
        ShortcutAtPosition(InstallDir, App().CommandLine(), Left(), Top(), Args.InstanceId));
}

void TForm1::Image1DblClick() {
    if (!dialog_) {
        return;
    }
    if (dialog_->Checked(Choice::refresh)) {
        Refresh1Click();
    }
    if (dialog_->Checked(Choice::open)) {
        Openhomepage1Click();
    }
    if (dialog_->Checked(Choice::close)) {
        Exit1Click();
    }
}

void TForm1::Refresh1Click() {
    Timer1Timer();
}

void TForm1::Openhomepage1Click() {
    if (Args.PageUrl.empty()) {
        return;
    }
    // One quoted parameter: explorer would otherwise split the URL at its
    // commas and blanks and take parts of it as options.
    const std::string parameter = "\"" + Args.PageUrl + "\"";
    ShellExecuteA(nullptr, "open", "explorer", parameter.c_str(), "", SW_SHOWNORMAL);
}

void TForm1::Settings1Click() {
    if (dialog_) {
        dialog_->ShowDialog();
    }
}

void TForm1::Exit1Click() {
    exited_ = true;
    DeleteStartupShortcut();
    if (Handle()) {
        SendMessageA(Handle(), WM_CLOSE, 0, 0);
    }
}

void TForm1::WriteStartupShortcut(const StartupShortcut& shortcut) {
    CreateStartupShortcut(StartupFolder(), shortcut.Target, shortcut.Arguments,
                          shortcut.WorkingFolder, "", shortcut.LinkName);
}

bool TForm1::MouseMessage(UINT msg, WPARAM, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam) - Image1.Left;
    const int y = GET_Y_LPARAM(lParam) - Image1.Top;
    // While the picture holds the capture every move is its own.
    const bool onImage = Image1.Contains(x + Image1.Left, y + Image1.Top);
    switch (msg) {
    case WM_MOUSEMOVE:
        if (onImage || Dragging) {
            Image1MouseMove(x, y);
        }
        return true;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        if (!onImage) {
            return true;
        }
        if (msg == WM_LBUTTONDBLCLK) {
            Image1DblClick();
            if (exited_) {
                return true;
            }
        }
        Image1MouseDown(msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK   ? MouseButton::Left
                        : msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK ? MouseButton::Right
                                                                           : MouseButton::Middle,
                        x, y);
        return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        // A release ends a drag wherever it happens; it rewrites the shortcut
        // when it is over the picture, or ends the capture the picture held.
        if (onImage || (msg == WM_LBUTTONUP && GetCapture() == Handle())) {
            Image1MouseUp(msg == WM_LBUTTONUP   ? MouseButton::Left
                          : msg == WM_RBUTTONUP ? MouseButton::Right
                                                : MouseButton::Middle,
                          x, y);
        }
        return true;
    default:
        return false;
    }
}

void TForm1::SetImageHint(const std::string& hint) {
    Image1Hint.SetText(hint);
}

void TForm1::SizeToPicture() {
    Image1.Width = Image1.GetPicture().Width();
    Image1.Height = Image1.GetPicture().Height();
    Image1Hint.SetArea(
        RECT{Image1.Left, Image1.Top, Image1.Left + Image1.Width, Image1.Top + Image1.Height});
    SetClientSize(Image1.Width, Image1.Height);
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TForm1::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(Handle(), &ps);
    Image1.Paint(dc);
    EndPaint(Handle(), &ps);
}

LRESULT TForm1::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_TIMER:
        if (wParam == kTimer1Id) {
            Timer1Timer();
        }
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kRefresh1:
            Refresh1Click();
            break;
        case kOpenhomepage1:
            Openhomepage1Click();
            break;
        case kSettings1:
            Settings1Click();
            break;
        case kExit1:
            Exit1Click();
            break;
        default:
            break;
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow(Handle());
        return 0;
    case WM_DESTROY:
        FormDestroy();
        PostQuitMessage(0);
        return 0;
    default:
        if (MouseMessage(msg, wParam, lParam)) {
            return 0;
        }
        return Default(msg, wParam, lParam);
    }
}

} // namespace tov::win32
