#include "win32/ui/settings_dialog.h"

#include "core/text/error.h"
#include "win32/ui/application.h"

#include <exception>
#include <utility>

namespace tov::win32 {

namespace {

constexpr const char* kProxyEnable = "ProxyEnable";

std::string FailedToGetDataMessage(const std::string& name) {
    return "Failed to get data for '" + name + "'";
}

// The layout; positions inside a group box are relative to its client area, as designed.
constexpr Bounds kProxyBox = {4, 4, 181, 109};
constexpr Bounds kDoubleBox = {192, 4, 185, 109};
constexpr Bounds kTimerBox = {4, 120, 181, 65};

} // namespace

RegistryBrowserProxy::RegistryBrowserProxy(HKEY root, const std::string& path)
    : key_(RegKey::OpenForRead(root, path)) {}

std::uint32_t RegistryBrowserProxy::ProxyEnable() {
    // A key that did not open fails here, like a missing value.
    DWORD type = 0;
    DWORD size = 0;
    if (!key_ || RegQueryValueExA(key_.Get(), kProxyEnable, nullptr, &type, nullptr, &size) !=
                     ERROR_SUCCESS) {
        throw Error(FailedToGetDataMessage(kProxyEnable));
    }
    if (type != REG_DWORD) {
        throw Error(InvalidDataTypeMessage(kProxyEnable));
    }
    DWORD value = 0;
    size = sizeof(value);
    if (RegQueryValueExA(key_.Get(), kProxyEnable, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS) {
        throw Error(FailedToGetDataMessage(kProxyEnable));
    }
    return value;
}

std::string RegistryBrowserProxy::ProxyServer() {
    return ReadStringValueIfAny(key_.Get(), "ProxyServer").value_or(std::string());
}

TForm2::TForm2(Application& app, tov::SettingsHost& host, std::string internetSettingsPath)
    : Form(app), host_(host), internetSettingsPath_(std::move(internetSettingsPath)),
      font_(CreateDialogFont()) {
    CreateHandle(FormStyle{"TTovSettings", "Settings", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                           WS_EX_TOPMOST, 0, 0, kClientWidth, kClientHeight, 0});
    SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    CreateControls();
    try {
        FormCreate();
    } catch (const std::exception& e) {
        App().ShowException(e);
    }
}

TForm2::~TForm2() = default;

void TForm2::CreateControls() {
    // Siblings on the dialog, created in tab order: creation order is the Z order, which is
    // the order the dialog manager tabs in.
    HWND parent = Handle();
    HFONT font = font_.Get();
    proxy.Create(parent, "Proxy", kProxyBox, font, true);
    Label1.Create(parent, "Port", Bounds{28, 16, 19, 13}.Within(kProxyBox), font);
    Label2.Create(parent, "Addres", Bounds{16, 38, 33, 13}.Within(kProxyBox), font);
    Label3.Create(parent, "Login", Bounds{24, 64, 26, 13}.Within(kProxyBox), font);
    Label4.Create(parent, "Password", Bounds{4, 86, 46, 13}.Within(kProxyBox), font);
    port.Create(parent, Bounds{52, 12, 45, 21}.Within(kProxyBox), kPort, font);
    addres.Create(parent, Bounds{52, 34, 121, 21}.Within(kProxyBox), kAddres, font);
    password.Create(parent, Bounds{52, 82, 121, 21}.Within(kProxyBox), kPassword, font, '*');
    login.Create(parent, Bounds{52, 60, 121, 21}.Within(kProxyBox), kLogin, font);
    ie.Create(parent, "IE", Bounds{140, 12, 33, 17}.Within(kProxyBox), kIe, font);
    ieHint.AttachControl(ie.Handle());
    ieHint.SetText(kIeHint);

    double_.Create(parent, "Double click", kDoubleBox, font, false);
    // The radio buttons form their own group: checking one unchecks only these.
    refresh.Create(parent, "Refresh image", Bounds{8, 16, 93, 17}.Within(kDoubleBox), kRefresh,
                   font, true);
    open.Create(parent, "Open home page of image", Bounds{8, 36, 149, 17}.Within(kDoubleBox), kOpen,
                font, false);
    close.Create(parent, "Exit", Bounds{8, 56, 53, 17}.Within(kDoubleBox), kClose, font, false);

    timer.Create(parent, "Refresh time", kTimerBox, font, true);
    Label5.Create(parent, "Period", Bounds{16, 20, 30, 13}.Within(kTimerBox), font);
    Label6.Create(parent, "sec.", Bounds{124, 20, 20, 13}.Within(kTimerBox), font);
    period.Create(parent, Bounds{52, 16, 65, 21}.Within(kTimerBox), kPeriod, font);
}

void TForm2::FormCreate() {
    LoadSettings(
        *this, host_, [this] { ieClick(); }, [this] { ApplySettings(); });
}

void TForm2::FormShow() {
    SetWindowPos(Handle(), nullptr, host_.WidgetLeft(), host_.WidgetTop(), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void TForm2::FormClose() {
    SaveSettings(*this, host_, [this] { ApplySettings(); });
}

void TForm2::ieClick() {
    RegistryBrowserProxy browser(HKEY_CURRENT_USER, internetSettingsPath_);
    ImportBrowserProxy(*this, browser);
}

void TForm2::ApplySettings() {
    tov::ApplySettings(Texts(), host_);
}

void TForm2::ShowDialog() {
    if (!Visible()) {
        FormShow();
        ShowWindow(Handle(), SW_SHOWNORMAL);
    }
    SetForegroundWindow(Handle());
}

void TForm2::Close() {
    FormClose();
    Hide();
}

bool TForm2::ProcessDialogMessage(MSG& msg) {
    if (!Handle() || !Visible()) {
        return false;
    }
    if (msg.hwnd != Handle() && !IsChild(Handle(), msg.hwnd)) {
        return false;
    }
    return IsDialogMessageA(Handle(), &msg) != FALSE;
}

EditBox& TForm2::Edit(tov::TextField field) {
    return const_cast<EditBox&>(std::as_const(*this).Edit(field));
}

const EditBox& TForm2::Edit(tov::TextField field) const {
    switch (field) {
    case tov::TextField::port:
        return port;
    case tov::TextField::addres:
        return addres;
    case tov::TextField::login:
        return login;
    case tov::TextField::password:
        return password;
    case tov::TextField::period:
        break;
    }
    return period;
}

RadioButton& TForm2::Radio(tov::Choice choice) {
    return const_cast<RadioButton&>(std::as_const(*this).Radio(choice));
}

const RadioButton& TForm2::Radio(tov::Choice choice) const {
    switch (choice) {
    case tov::Choice::refresh:
        return refresh;
    case tov::Choice::open:
        return open;
    case tov::Choice::close:
        break;
    }
    return close;
}

std::string TForm2::Text(tov::TextField field) const {
    return Edit(field).Text();
}

void TForm2::SetText(tov::TextField field, const std::string& text) {
    Edit(field).SetText(text);
}

bool TForm2::Checked(tov::Choice choice) const {
    return Radio(choice).Checked();
}

void TForm2::Check(tov::Choice choice) {
    for (tov::Choice c : {tov::Choice::refresh, tov::Choice::open, tov::Choice::close}) {
        Radio(c).SetChecked(c == choice);
    }
}

LRESULT TForm2::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        // Enter and Escape arrive as IDOK and IDCANCEL; the dialog has no such buttons.
        if (LOWORD(wParam) == kIe && HIWORD(wParam) == BN_CLICKED) {
            ieClick();
        }
        return 0;
    case WM_CLOSE:
        // A failing FormClose leaves the dialog open; the error reaches the error box.
        Close();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(Handle(), focus)) {
                focus_ = focus;
            }
        }
        return Default(msg, wParam, lParam);
    case WM_SETFOCUS:
        // The dialog itself takes no keys: the focus goes on to a control.
        SetFocus(focus_ && IsWindowEnabled(focus_) ? focus_ : port.Handle());
        return 0;
    default:
        return Default(msg, wParam, lParam);
    }
}

} // namespace tov::win32
