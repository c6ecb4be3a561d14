#include "win32/ui/settings_dialog.h"

#include "core/text/error.h"
#include "win32/ui/application.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace tov::win32 {

namespace {

// The class name automation tools know the dialog by: its form's name.
constexpr const char* kSettingsClassName = "TForm2";

constexpr const char* kProxyEnable = "ProxyEnable";

constexpr tov::TextField kTextFields[] = {tov::TextField::port, tov::TextField::addres,
                                          tov::TextField::login, tov::TextField::password,
                                          tov::TextField::period};
constexpr tov::Choice kChoices[] = {tov::Choice::refresh, tov::Choice::open, tov::Choice::close};

std::string FailedToGetDataMessage(const std::string& name) {
    return "Failed to get data for '" + name + "'";
}

// The layout; positions inside a group box are relative to its client area, as designed.
constexpr Bounds kProxyBox = {4, 4, 181, 109};
constexpr Bounds kDoubleClickBox = {192, 4, 185, 109};
constexpr Bounds kPeriodBox = {4, 120, 181, 65};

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

SettingsDialog::SettingsDialog(Application& app, tov::SettingsHost& host,
                               std::string internetSettingsPath)
    : Form(app), host_(host), internetSettingsPath_(std::move(internetSettingsPath)) {
    // The settings reach the widget now; the window with its twenty controls would only delay
    // the widget's first paint for a dialog that is seldom opened.
    try {
        FormCreate();
    } catch (const std::exception& e) {
        App().ShowException(e);
    }
}

void SettingsDialog::CreateWindowNow() {
    if (windowMade_) {
        return;
    }
    font_ = CreateDialogFont();
    CreateHandle(FormStyle{kSettingsClassName, "Settings", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                           WS_EX_TOPMOST, 0, 0, kClientWidth, kClientHeight, 0});
    SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    CreateControls();
    LayOut(WindowDpi(Handle()));
    for (tov::TextField field : kTextFields) {
        Edit(field).SetText(heldTexts_[static_cast<int>(field)]);
    }
    windowMade_ = true;
    // As a Check on the made controls would have: a button unchecked here would lose its tab
    // stop, which the dialog manager gives a group with none checked.
    for (tov::Choice choice : kChoices) {
        if (heldChecks_[static_cast<int>(choice)]) {
            Check(choice);
        }
    }
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::CreateControls() {
    // Siblings on the dialog, created in tab order: creation order is the Z order, which is
    // the order the dialog manager tabs in. Made at the designed bounds; LayOut places them.
    HWND parent = Handle();
    HFONT font = font_.Get();
    const auto designed = [this](Control& control, const Bounds& bounds,
                                 TextBeside beside = TextBeside::none, bool fitsText = true) {
        design_.push_back(DesignedControl{&control, bounds, beside, fitsText});
        return bounds;
    };
    proxyBox_.Create(parent, "Proxy", designed(proxyBox_, kProxyBox, TextBeside::groupCaption),
                     font, true);
    portLabel_.Create(parent, "Port",
                      designed(portLabel_, Bounds{28, 16, 19, 13}.Within(kProxyBox)), font);
    addressLabel_.Create(parent, "Addres",
                         designed(addressLabel_, Bounds{16, 38, 33, 13}.Within(kProxyBox)), font);
    loginLabel_.Create(parent, "Login",
                       designed(loginLabel_, Bounds{24, 64, 26, 13}.Within(kProxyBox)), font);
    passwordLabel_.Create(parent, "Password",
                          designed(passwordLabel_, Bounds{4, 86, 46, 13}.Within(kProxyBox)), font);
    const auto edit = [&designed](EditBox& box, const Bounds& bounds) {
        return designed(box, bounds, TextBeside::none, false);
    };
    port_.Create(parent, edit(port_, Bounds{52, 12, 45, 21}.Within(kProxyBox)), kPort, font);
    address_.Create(parent, edit(address_, Bounds{52, 34, 121, 21}.Within(kProxyBox)), kAddress,
                    font);
    password_.Create(parent, edit(password_, Bounds{52, 82, 121, 21}.Within(kProxyBox)), kPassword,
                     font, '*');
    login_.Create(parent, edit(login_, Bounds{52, 60, 121, 21}.Within(kProxyBox)), kLogin, font);
    ieButton_.Create(
        parent, "IE",
        designed(ieButton_, Bounds{140, 12, 33, 17}.Within(kProxyBox), TextBeside::none, false),
        kIe, font);
    ieHint_.AttachControl(ieButton_.Handle());
    ieHint_.SetText(kIeHint);

    doubleClickBox_.Create(parent, "Double click",
                           designed(doubleClickBox_, kDoubleClickBox, TextBeside::groupCaption),
                           font, false);
    // The radio buttons form their own group: checking one unchecks only these.
    refresh_.Create(
        parent, "Refresh image",
        designed(refresh_, Bounds{8, 16, 93, 17}.Within(kDoubleClickBox), TextBeside::radio),
        kRefresh, font, true);
    open_.Create(parent, "Open home page of image",
                 designed(open_, Bounds{8, 36, 149, 17}.Within(kDoubleClickBox), TextBeside::radio),
                 kOpen, font, false);
    close_.Create(
        parent, "Exit",
        designed(close_, Bounds{8, 56, 53, 17}.Within(kDoubleClickBox), TextBeside::radio), kClose,
        font, false);

    periodBox_.Create(parent, "Refresh time",
                      designed(periodBox_, kPeriodBox, TextBeside::groupCaption), font, true);
    periodLabel_.Create(parent, "Period",
                        designed(periodLabel_, Bounds{16, 20, 30, 13}.Within(kPeriodBox)), font);
    secondsLabel_.Create(parent, "sec.",
                         designed(secondsLabel_, Bounds{124, 20, 20, 13}.Within(kPeriodBox)), font);
    period_.Create(parent, edit(period_, Bounds{52, 16, 65, 21}.Within(kPeriodBox)), kPeriod, font);
}

void SettingsDialog::LayOut(int dpi) {
    if (!Handle()) {
        return;
    }
    if (dpi <= 0) {
        dpi = kDesignDpi;
    }
    UniqueFont font = CreateDialogFont(dpi);
    int clientWidth = MulDiv(kClientWidth, dpi, kDesignDpi);
    const int clientHeight = MulDiv(kClientHeight, dpi, kDesignDpi);
    const int margin = MulDiv(4, dpi, kDesignDpi);
    for (const DesignedControl& d : design_) {
        Bounds bounds = ScaleBounds(d.bounds, dpi);
        if (d.fitsText) {
            bounds =
                FitToText(bounds, d.control->TextWidth(font.Get()), TextPadding(d.beside, dpi));
        }
        d.control->SetFont(font.Get());
        d.control->Place(bounds);
        if (bounds.left + bounds.width + margin > clientWidth) {
            clientWidth = bounds.left + bounds.width + margin;
        }
    }
    SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), FALSE);
    // The controls hold the old font until they have the new one.
    font_ = std::move(font);
    dpi_ = dpi;
    // The frame is the one the window has on its monitor now.
    const SIZE size = WindowSizeForClient(Handle(), clientWidth, clientHeight, WindowDpi(Handle()));
    SetWindowPos(Handle(), nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    InvalidateRect(Handle(), nullptr, TRUE);
}

void SettingsDialog::OnDpiChanged(int dpi, const RECT& suggested) {
    LayOut(dpi);
    RECT now = {};
    GetWindowRect(Handle(), &now);
    SetWindowPos(Handle(), nullptr, suggested.left, suggested.top,
                 std::max(now.right - now.left, suggested.right - suggested.left),
                 std::max(now.bottom - now.top, suggested.bottom - suggested.top),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void SettingsDialog::FormCreate() {
    loadedReadable_ = host_.CanUnseal();
    LoadSettings(
        *this, host_, [this] { ImportBrowserProxy(); }, [this] { ApplySettings(); });
}

void SettingsDialog::PlaceAtWidget() {
    SetWindowPos(Handle(), nullptr, host_.WidgetLeft(), host_.WidgetTop(), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void SettingsDialog::Save() {
    if (tov::FieldsAreStale(loadedReadable_, host_)) {
        FormCreate();
        throw tov::Error("The settings could not be read when this window was filled; they are "
                         "read now and shown. Check them and close again");
    }
    SaveSettings(*this, host_, [this] { ApplySettings(); });
    loadedReadable_ = true; // the fields are what is stored now
}

void SettingsDialog::ImportBrowserProxy() {
    RegistryBrowserProxy browser(HKEY_CURRENT_USER, internetSettingsPath_);
    tov::ImportBrowserProxy(*this, browser);
}

void SettingsDialog::ApplySettings() {
    // First, so that a bad port or period in the fields cannot keep it from applying. A value
    // that cannot be read leaves https off.
    std::string https;
    try {
        host_.ReadReg(tov::kHttpsSetting, https);
    } catch (const std::exception&) {
        https.clear();
    }
    host_.SetHttpsEnabled(tov::HttpsSwitchedOn(https));
    const auto switchedOn = [this](const char* name) {
        std::string value;
        try {
            host_.ReadReg(name, value);
        } catch (const std::exception&) {
            value.clear();
        }
        return tov::SwitchedOn(value);
    };
    host_.SetStepAside(switchedOn(tov::kFullscreenSetting));
    host_.SetRestWhileAway(switchedOn(tov::kPauseSetting));
    tov::ApplySettings(Texts(), host_);
}

void SettingsDialog::ShowDialog() {
    CreateWindowNow();
    if (!Visible()) {
        if (tov::FieldsAreStale(loadedReadable_, host_)) {
            try {
                FormCreate();
            } catch (const std::exception& e) {
                App().ShowException(e); // shown all the same, as at creation
            }
        }
        PlaceAtWidget();
        ShowWindow(Handle(), SW_SHOWNORMAL);
    }
    SetForegroundWindow(Handle());
}

void SettingsDialog::Close() {
    Save();
    if (Handle()) {
        Hide();
    }
}

bool SettingsDialog::ProcessDialogMessage(MSG& msg) {
    if (!Handle() || !Visible()) {
        return false;
    }
    if (msg.hwnd != Handle() && !IsChild(Handle(), msg.hwnd)) {
        return false;
    }
    return IsDialogMessageA(Handle(), &msg) != FALSE;
}

EditBox& SettingsDialog::Edit(tov::TextField field) {
    return const_cast<EditBox&>(std::as_const(*this).Edit(field));
}

const EditBox& SettingsDialog::Edit(tov::TextField field) const {
    switch (field) {
    case tov::TextField::port:
        return port_;
    case tov::TextField::addres:
        return address_;
    case tov::TextField::login:
        return login_;
    case tov::TextField::password:
        return password_;
    case tov::TextField::period:
        break;
    }
    return period_;
}

RadioButton& SettingsDialog::Radio(tov::Choice choice) {
    return const_cast<RadioButton&>(std::as_const(*this).Radio(choice));
}

const RadioButton& SettingsDialog::Radio(tov::Choice choice) const {
    switch (choice) {
    case tov::Choice::refresh:
        return refresh_;
    case tov::Choice::open:
        return open_;
    case tov::Choice::close:
        break;
    }
    return close_;
}

std::string SettingsDialog::Text(tov::TextField field) const {
    return windowMade_ ? Edit(field).Text() : heldTexts_[static_cast<int>(field)];
}

void SettingsDialog::SetText(tov::TextField field, const std::string& text) {
    if (windowMade_) {
        Edit(field).SetText(text);
    } else {
        heldTexts_[static_cast<int>(field)] = text;
    }
}

bool SettingsDialog::Checked(tov::Choice choice) const {
    return windowMade_ ? Radio(choice).Checked() : heldChecks_[static_cast<int>(choice)];
}

void SettingsDialog::Check(tov::Choice choice) {
    for (tov::Choice c : kChoices) {
        if (windowMade_) {
            Radio(c).SetChecked(c == choice);
        } else {
            heldChecks_[static_cast<int>(c)] = c == choice;
        }
    }
}

LRESULT SettingsDialog::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        // Enter and Escape arrive as IDOK and IDCANCEL; the dialog has no such buttons.
        if (LOWORD(wParam) == kIe && HIWORD(wParam) == BN_CLICKED) {
            ImportBrowserProxy();
        }
        return 0;
    case kDpiChangedMessage:
        OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CLOSE:
        // A failing save leaves the dialog open; the error reaches the error box.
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
        SetFocus(focus_ && IsWindowEnabled(focus_) ? focus_ : port_.Handle());
        return 0;
    default:
        return Default(msg, wParam, lParam);
    }
}

} // namespace tov::win32
