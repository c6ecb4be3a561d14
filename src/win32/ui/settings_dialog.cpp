#include "win32/ui/settings_dialog.h"

#include "core/text/error.h"
#include "win32/ui/application.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <utility>

namespace tov::win32 {

namespace {

// The class name automation tools know the dialog by: its form's name.
constexpr const char* kSettingsClassName = "TForm2";

constexpr tov::TextField kTextFields[] = {tov::TextField::port, tov::TextField::addres,
                                          tov::TextField::login, tov::TextField::password,
                                          tov::TextField::period};
// The fields' texts in TextField's order.
constexpr std::string tov::SettingsTexts::*kTextMembers[] = {
    &tov::SettingsTexts::port, &tov::SettingsTexts::addres, &tov::SettingsTexts::login,
    &tov::SettingsTexts::password, &tov::SettingsTexts::period};
constexpr tov::Choice kChoices[] = {tov::Choice::refresh, tov::Choice::open, tov::Choice::close};

// The dialog's controls for a reload at a close: only the fields, and the choice, that the user
// has left alone take the stored values.
class UntouchedControls : public tov::SettingsControls {
public:
    UntouchedControls(tov::SettingsControls& controls, const bool (&touched)[5], bool choiceTouched)
        : controls_(controls), touched_(touched), choiceTouched_(choiceTouched) {}

    std::string Text(tov::TextField field) const override { return controls_.Text(field); }
    void SetText(tov::TextField field, const std::string& text) override {
        if (!touched_[static_cast<int>(field)]) {
            controls_.SetText(field, text);
        }
    }
    bool Checked(tov::Choice choice) const override { return controls_.Checked(choice); }
    void Check(tov::Choice choice) override {
        if (!choiceTouched_) {
            controls_.Check(choice);
        }
    }

private:
    tov::SettingsControls& controls_;
    const bool (&touched_)[5];
    bool choiceTouched_;
};

// The field whose edit box has this id.
std::optional<tov::TextField> FieldOf(int id) {
    switch (id) {
    case SettingsDialog::kPort:
        return tov::TextField::port;
    case SettingsDialog::kAddress:
        return tov::TextField::addres;
    case SettingsDialog::kLogin:
        return tov::TextField::login;
    case SettingsDialog::kPassword:
        return tov::TextField::password;
    case SettingsDialog::kPeriod:
        return tov::TextField::period;
    default:
        return std::nullopt;
    }
}

// The layout; positions inside a group box are relative to its client area, as designed.
constexpr Bounds kProxyBox = {4, 4, 181, 109};
constexpr Bounds kDoubleClickBox = {192, 4, 185, 109};
constexpr Bounds kPeriodBox = {4, 120, 181, 65};
// The switches' group below the others, as far from them as they are from each other and
// across the dialog; a row for each switch, spaced as the radio buttons are.
constexpr int kSwitchRows = static_cast<int>(SettingsDialog::kSwitchCount);
constexpr int kSwitchRowStep = 20;
constexpr Bounds kFirstSwitchRow = {8, 16, 357, 17}; // the group's width less 8 each side
constexpr int kLastSwitchRowTop = kFirstSwitchRow.top + kSwitchRowStep * (kSwitchRows - 1);
constexpr int kSwitchesBottomInset = 6;
constexpr Bounds kSwitchesBox = {kProxyBox.left,
                                 kPeriodBox.top + kPeriodBox.height +
                                     (kPeriodBox.top - (kProxyBox.top + kProxyBox.height)),
                                 kDoubleClickBox.left + kDoubleClickBox.width - kProxyBox.left,
                                 kLastSwitchRowTop + kFirstSwitchRow.height + kSwitchesBottomInset};
// The client area keeps the first design's margin below its lowest group.
constexpr int kDesignedClientHeight = kSwitchesBox.top + kSwitchesBox.height +
                                      SettingsDialog::kClientHeight -
                                      (kPeriodBox.top + kPeriodBox.height);
// The OK and Cancel buttons: the system's usual size and gaps, below the Features group.
constexpr Bounds kButton = {0, 0, 75, 23};
constexpr int kButtonGap = 6;
constexpr int kButtonsAbove = 8;
// Room kept between a push button's frame and its text, at 96 dpi.
constexpr int kButtonTextMargin = 16;
// Where texts grow: the room kept between a group's frame and what it holds, and between two
// columns of groups, at 96 dpi.
constexpr int kGroupInset = 4;
constexpr int kColumnGap = kDoubleClickBox.left - (kProxyBox.left + kProxyBox.width);

} // namespace

SettingsDialog::SettingsDialog(Application& app, SettingsController& settings)
    : Form(app), settings_(settings) {}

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
    icon_.Apply(Handle(), WindowDpi(Handle()));
    const tov::HeldSettings& held = settings_.Held();
    {
        const Filling filling(*this);
        for (tov::TextField field : kTextFields) {
            Edit(field).SetText(held.Text(field));
        }
    }
    windowMade_ = true;
    for (std::size_t i = 0; i < kSwitchCount; ++i) {
        CheckSwitch(i, held.SwitchChecked(i));
    }
    // As a Check on the made controls would have: a button unchecked here would lose its tab
    // stop, which the dialog manager gives a group with none checked.
    for (tov::Choice choice : kChoices) {
        if (held.Checked(choice)) {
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
    int group = -1;
    const auto box = [this, &group](GroupBox& control, const Bounds& bounds, bool across = false) {
        group = static_cast<int>(design_.size());
        design_.push_back(
            DesignedControl{&control, bounds, TextBeside::groupCaption, Fit::right, group, across});
        return bounds;
    };
    // Inside the last group box.
    const auto designed = [this, &group](Control& control, const Bounds& inGroup, Fit fit,
                                         TextBeside beside = TextBeside::none) {
        const Bounds bounds = inGroup.Within(design_[static_cast<size_t>(group)].bounds);
        design_.push_back(DesignedControl{&control, bounds, beside, fit, group});
        return bounds;
    };
    proxyBox_.Create(parent, "Proxy", box(proxyBox_, kProxyBox), font, true);
    portLabel_.Create(parent, "Port", designed(portLabel_, {28, 16, 19, 13}, Fit::left), font);
    addressLabel_.Create(parent, "Addres", designed(addressLabel_, {16, 38, 33, 13}, Fit::left),
                         font);
    loginLabel_.Create(parent, "Login", designed(loginLabel_, {24, 64, 26, 13}, Fit::left), font);
    passwordLabel_.Create(parent, "Password", designed(passwordLabel_, {4, 86, 46, 13}, Fit::left),
                          font);
    port_.Create(parent, designed(port_, {52, 12, 45, 21}, Fit::fixed), kPort, font);
    address_.Create(parent, designed(address_, {52, 34, 121, 21}, Fit::fixed), kAddress, font);
    password_.Create(parent, designed(password_, {52, 82, 121, 21}, Fit::fixed), kPassword, font,
                     '*');
    login_.Create(parent, designed(login_, {52, 60, 121, 21}, Fit::fixed), kLogin, font);
    ieButton_.Create(parent, "IE", designed(ieButton_, {140, 12, 33, 17}, Fit::fixed), kIe, font);
    ieHint_.AttachControl(ieButton_.Handle());
    ieHint_.SetText(kIeHint);

    doubleClickBox_.Create(parent, "Double click", box(doubleClickBox_, kDoubleClickBox), font,
                           false);
    // The radio buttons form their own group: checking one unchecks only these.
    refresh_.Create(parent, "Refresh image",
                    designed(refresh_, {8, 16, 93, 17}, Fit::right, TextBeside::radio), kRefresh,
                    font, true);
    open_.Create(parent, "Open home page of image",
                 designed(open_, {8, 36, 149, 17}, Fit::right, TextBeside::radio), kOpen, font,
                 false);
    close_.Create(parent, "Exit", designed(close_, {8, 56, 53, 17}, Fit::right, TextBeside::radio),
                  kClose, font, false);

    periodBox_.Create(parent, "Refresh time", box(periodBox_, kPeriodBox), font, true);
    periodLabel_.Create(parent, "Period", designed(periodLabel_, {16, 20, 30, 13}, Fit::left),
                        font);
    secondsLabel_.Create(parent, "sec.", designed(secondsLabel_, {124, 20, 20, 13}, Fit::right),
                         font);
    period_.Create(parent, designed(period_, {52, 16, 65, 21}, Fit::fixed), kPeriod, font);

    switchesBox_.Create(parent, "Features", box(switchesBox_, kSwitchesBox, true), font, true);
    for (std::size_t i = 0; i < kSwitchCount; ++i) {
        Bounds row = kFirstSwitchRow;
        row.top += kSwitchRowStep * static_cast<int>(i);
        switchBoxes_[i].Create(parent, tov::kSwitches[i].label,
                               designed(switchBoxes_[i], row, Fit::right, TextBeside::checkBox),
                               kFirstSwitch + static_cast<int>(i), font);
    }
    // Outside the design: they show only with the "buttons" switch, placed by LayOut.
    ok_.Create(parent, "OK", kButton, IDOK, font);
    cancel_.Create(parent, "Cancel", kButton, IDCANCEL, font);
    ShowWindow(ok_.Handle(), SW_HIDE);
    ShowWindow(cancel_.Handle(), SW_HIDE);
}

std::vector<Bounds> SettingsDialog::Arrange(int dpi, HFONT font) const {
    const auto scaled = [dpi](int designed) { return MulDiv(designed, dpi, kDesignDpi); };
    const int inset = scaled(kGroupInset);
    std::vector<Bounds> placed;
    std::vector<int> columnLefts; // the groups' designed lefts, each a column
    const auto across = [this](size_t i) {
        return design_[static_cast<size_t>(design_[i].group)].across;
    };
    for (const DesignedControl& d : design_) {
        Bounds bounds = ScaleBounds(d.bounds, dpi);
        if (d.fit != Fit::fixed) {
            bounds = FitToText(bounds, d.control->TextExtent(font), TextPadding(d.beside, dpi),
                               d.fit == Fit::left ? Grow::left : Grow::right);
        }
        placed.push_back(bounds);
        if (&d == &design_[static_cast<size_t>(d.group)] && !d.across) {
            columnLefts.push_back(d.bounds.left);
        }
    }
    std::sort(columnLefts.begin(), columnLefts.end());
    columnLefts.erase(std::unique(columnLefts.begin(), columnLefts.end()), columnLefts.end());

    // A column's contents move right as far as the text that grew furthest past a frame on
    // the left needs, its groups widen to one width that holds them, and the next column
    // moves along.
    const auto isBox = [&](size_t i) { return design_[i].group == static_cast<int>(i); };
    int columnRight = 0;
    for (const int designedLeft : columnLefts) {
        const auto inColumn = [&](size_t i) {
            return !across(i) &&
                   design_[static_cast<size_t>(design_[i].group)].bounds.left == designedLeft;
        };
        int left = scaled(designedLeft);
        if (columnRight > 0) {
            left = std::max(left, columnRight + scaled(kColumnGap));
        }
        int shift = left - scaled(designedLeft);
        for (size_t i = 0; i < design_.size(); ++i) {
            if (inColumn(i) && !isBox(i)) {
                shift = std::max(shift, left + inset - placed[i].left);
            }
        }
        int width = 0;
        for (size_t i = 0; i < design_.size(); ++i) {
            if (!inColumn(i)) {
                continue;
            }
            if (isBox(i)) {
                width = std::max(width, placed[i].width + shift - (left - scaled(designedLeft)));
            } else {
                placed[i].left += shift;
                width = std::max(width, placed[i].left + placed[i].width + inset - left);
            }
        }
        for (size_t i = 0; i < design_.size(); ++i) {
            if (inColumn(i) && isBox(i)) {
                placed[i].left = left;
                placed[i].width = width;
            }
        }
        columnRight = left + width;
    }

    // A group across the dialog reaches as far as the columns above it, and further where
    // its contents need the room.
    for (size_t g = 0; g < design_.size(); ++g) {
        if (!isBox(g) || !design_[g].across) {
            continue;
        }
        const int left = placed[g].left;
        const auto inGroup = [&](size_t i) {
            return !isBox(i) && design_[i].group == static_cast<int>(g);
        };
        int shift = 0;
        for (size_t i = 0; i < design_.size(); ++i) {
            if (inGroup(i)) {
                shift = std::max(shift, left + inset - placed[i].left);
            }
        }
        int width = std::max(placed[g].width, columnRight - left);
        for (size_t i = 0; i < design_.size(); ++i) {
            if (inGroup(i)) {
                placed[i].left += shift;
                width = std::max(width, placed[i].left + placed[i].width + inset - left);
            }
        }
        placed[g].width = width;
    }
    return placed;
}

void SettingsDialog::LayOut(int dpi) {
    if (!Handle()) {
        return;
    }
    if (dpi <= 0) {
        dpi = kDesignDpi;
    }
    UniqueFont font = CreateDialogFont(dpi);
    const std::vector<Bounds> placed = Arrange(dpi, font.Get());
    // The client area grows by as much as the controls reach past where the scaled design
    // has them, and never by a pixel of rounding alone.
    int reachRight = 0;
    int reachBottom = 0;
    int designedRight = 0;
    int designedBottom = 0;
    for (size_t i = 0; i < design_.size(); ++i) {
        design_[i].control->SetFont(font.Get());
        design_[i].control->Place(placed[i]);
        const Bounds scaled = ScaleBounds(design_[i].bounds, dpi);
        designedRight = std::max(designedRight, scaled.left + scaled.width);
        designedBottom = std::max(designedBottom, scaled.top + scaled.height);
        reachRight = std::max(reachRight, placed[i].left + placed[i].width);
        reachBottom = std::max(reachBottom, placed[i].top + placed[i].height);
    }
    const int clientWidth =
        MulDiv(kClientWidth, dpi, kDesignDpi) + std::max(0, reachRight - designedRight);
    int clientHeight =
        MulDiv(kDesignedClientHeight, dpi, kDesignDpi) + std::max(0, reachBottom - designedBottom);
    if (buttonsShown_) {
        // Below the Features group, with the margin the design keeps below its lowest group.
        for (size_t i = 0; i < design_.size(); ++i) {
            if (design_[i].control == &switchesBox_) {
                const int bottom = PlaceButtons(dpi, font.Get(), placed[i]);
                clientHeight = std::max(
                    clientHeight,
                    bottom + MulDiv(kDesignedClientHeight - kSwitchesBox.top - kSwitchesBox.height,
                                    dpi, kDesignDpi));
            }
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

int SettingsDialog::PlaceButtons(int dpi, HFONT font, const Bounds& features) {
    const int padding = MulDiv(kButtonTextMargin, dpi, kDesignDpi);
    const Bounds okBounds =
        FitToText(ScaleBounds(kButton, dpi), ok_.TextExtent(font), padding, Grow::right);
    const Bounds cancelBounds =
        FitToText(ScaleBounds(kButton, dpi), cancel_.TextExtent(font), padding, Grow::right);
    // One size for both, as wide as the wider text needs.
    const int width = std::max(okBounds.width, cancelBounds.width);
    const int height = std::max(okBounds.height, cancelBounds.height);
    const int top = features.top + features.height + MulDiv(kButtonsAbove, dpi, kDesignDpi);
    const int cancelLeft = features.left + features.width - width;
    const int okLeft = cancelLeft - MulDiv(kButtonGap, dpi, kDesignDpi) - width;
    for (Button* button : {&ok_, &cancel_}) {
        button->SetFont(font);
    }
    ok_.Place(Bounds{okLeft, top, width, height});
    cancel_.Place(Bounds{cancelLeft, top, width, height});
    return top + height;
}

void SettingsDialog::ShowPeriodHint() {
    // What the widget uses while the field is empty; only a hint, nothing is stored.
    const std::string seconds = std::to_string(settings_.Host().TimerInterval() / 1000);
    const std::wstring hint(seconds.begin(), seconds.end());
    SendMessageW(period_.Handle(), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(hint.c_str()));
}

void SettingsDialog::OnDpiChanged(int dpi, const RECT& suggested) {
    LayOut(dpi);
    icon_.Apply(Handle(), dpi);
    RECT now = {};
    GetWindowRect(Handle(), &now);
    SetWindowPos(Handle(), nullptr, suggested.left, suggested.top,
                 std::max(now.right - now.left, suggested.right - suggested.left),
                 std::max(now.bottom - now.top, suggested.bottom - suggested.top),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void SettingsDialog::LoadShowingErrors() {
    const Filling filling(*this);
    try {
        settings_.Load(*this);
    } catch (const std::exception& e) {
        App().ShowException(e); // shown all the same, as at start-up
    }
}

bool SettingsDialog::ReloadUntouched() {
    const Filling filling(*this);
    const tov::KeyHold held(settings_.Host());
    const tov::SettingsTexts before = Texts();
    bool checkedBefore[std::size(kChoices)] = {};
    for (tov::Choice choice : kChoices) {
        checkedBefore[static_cast<int>(choice)] = Checked(choice);
    }
    std::array<bool, kSwitchCount> switchesBefore = {};
    for (std::size_t i = 0; i < kSwitchCount; ++i) {
        switchesBefore[i] = SwitchChecked(i);
    }
    settings_.NoteSwitchesLoaded(
        settings_.LoadSwitches(*this, [this](std::size_t i) { return switchTouched_[i]; }));
    UntouchedControls untouched(*this, touched_, choiceTouched_);
    // Applied by the close that saves them.
    LoadSettings(
        untouched, settings_.Host(),
        [this, &untouched] { settings_.ImportBrowserProxy(untouched); }, [] {});
    for (tov::TextField field : kTextFields) {
        if (Text(field) != before.*kTextMembers[static_cast<int>(field)]) {
            return true;
        }
    }
    for (tov::Choice choice : kChoices) {
        if (Checked(choice) != checkedBefore[static_cast<int>(choice)]) {
            return true;
        }
    }
    for (std::size_t i = 0; i < kSwitchCount; ++i) {
        if (SwitchChecked(i) != switchesBefore[i]) {
            return true;
        }
    }
    return false;
}

void SettingsDialog::PlaceAtWidget() {
    const POINT corner = {settings_.Host().WidgetLeft(), settings_.Host().WidgetTop()};
    int x = corner.x;
    int y = corner.y;
    RECT frame = {};
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    // Wholly on the work area of the widget's monitor, so that its close box can be reached.
    if (GetWindowRect(Handle(), &frame) &&
        GetMonitorInfoA(MonitorFromPoint(corner, MONITOR_DEFAULTTONEAREST), &info)) {
        const RECT& area = info.rcWork;
        x = tov::PlaceWithin(x, frame.right - frame.left, area.left, area.right);
        y = tov::PlaceWithin(y, frame.bottom - frame.top, area.top, area.bottom);
    }
    SetWindowPos(Handle(), nullptr, x, y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void SettingsDialog::SelectRefusedField() {
    const std::optional<tov::TextField> refused = tov::RefusedField(Texts());
    if (!refused || !windowMade_) {
        return;
    }
    // Kept as the focus to give back when the error box closes and the dialog is active again.
    focus_ = Edit(*refused).Handle();
    SetFocus(focus_);
    SendMessageA(focus_, EM_SETSEL, 0, -1);
}

void SettingsDialog::Save() {
    const tov::KeyHold held(settings_.Host());
    // Stale fields the user has left alone are read again first: a close must never write the
    // empty texts over the stored values. What the user typed stays.
    if (settings_.Stale() && ReloadUntouched()) {
        throw tov::Error("The settings could not be read when this window was filled; they are "
                         "read now and shown. Check them and close again");
    }
    settings_.Save(*this);
}

void SettingsDialog::ShowDialog() {
    CreateWindowNow();
    if (!Visible()) {
        // Nothing in it is the user's yet.
        std::fill(std::begin(touched_), std::end(touched_), false);
        choiceTouched_ = false;
        switchTouched_ = {};
        const tov::KeyHold held(settings_.Host()); // the check and the load open the key once
        if (settings_.Stale()) {
            LoadShowingErrors();
        } else {
            // Changed since the last close by TovSetup /set, say: shown as stored now.
            const Filling filling(*this);
            settings_.NoteSwitchesLoaded(settings_.LoadSwitches(*this));
        }
        const bool buttons = SwitchChecked(tov::SwitchIndex(tov::Switch::buttons));
        if (buttons != buttonsShown_) {
            buttonsShown_ = buttons;
            ShowWindow(ok_.Handle(), buttons ? SW_SHOWNA : SW_HIDE);
            ShowWindow(cancel_.Handle(), buttons ? SW_SHOWNA : SW_HIDE);
            LayOut(dpi_);
        }
        ShowPeriodHint();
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

void SettingsDialog::CloseUnsaved() {
    ShowingErrorsOverTheDialog([this] {
        const Filling filling(*this);
        settings_.Reload(*this);
    });
    Hide();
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
    return windowMade_ ? Edit(field).Text() : settings_.Held().Text(field);
}

void SettingsDialog::SetText(tov::TextField field, const std::string& text) {
    if (windowMade_) {
        Edit(field).SetText(text);
    } else {
        settings_.Held().SetText(field, text);
    }
}

bool SettingsDialog::Checked(tov::Choice choice) const {
    return windowMade_ ? Radio(choice).Checked() : settings_.Held().Checked(choice);
}

void SettingsDialog::Check(tov::Choice choice) {
    if (!windowMade_) {
        settings_.Held().Check(choice);
        return;
    }
    for (tov::Choice c : kChoices) {
        Radio(c).SetChecked(c == choice);
    }
}

bool SettingsDialog::SwitchChecked(std::size_t index) const {
    return windowMade_ ? switchBoxes_[index].Checked() : settings_.Held().SwitchChecked(index);
}

void SettingsDialog::CheckSwitch(std::size_t index, bool on) {
    if (windowMade_) {
        switchBoxes_[index].SetChecked(on);
    } else {
        settings_.Held().CheckSwitch(index, on);
    }
}

void SettingsDialog::NoteTouched(int id, int code) {
    if (!windowMade_ || filling_) {
        return;
    }
    if (const std::optional<tov::TextField> field = FieldOf(id); field && code == EN_CHANGE) {
        touched_[static_cast<int>(*field)] = true;
    }
    if ((id == kRefresh || id == kOpen || id == kClose) && code == BN_CLICKED) {
        choiceTouched_ = true;
    }
    const int switchIndex = id - kFirstSwitch;
    if (switchIndex >= 0 && switchIndex < static_cast<int>(kSwitchCount) && code == BN_CLICKED) {
        switchTouched_[static_cast<std::size_t>(switchIndex)] = true;
    }
}

void SettingsDialog::ShowingErrorsOverTheDialog(const std::function<void()>& action,
                                                const std::function<void()>& beforeBox) {
    try {
        action();
    } catch (const std::exception& e) {
        if (beforeBox) {
            beforeBox();
        }
        // Owned by the dialog, the box opens over it rather than in the middle of the screen.
        ShowErrorBox(Visible() ? Handle() : App().Handle(), e.what());
    }
}

LRESULT SettingsDialog::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        // Enter and Escape arrive as IDOK and IDCANCEL, as OK and Cancel do; without those
        // buttons they do nothing.
        NoteTouched(LOWORD(wParam), HIWORD(wParam));
        if (buttonsShown_ && HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDOK) {
            ShowingErrorsOverTheDialog([this] { Close(); }, [this] { SelectRefusedField(); });
        }
        if (buttonsShown_ && HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDCANCEL) {
            CloseUnsaved();
        }
        if (LOWORD(wParam) == kIe && HIWORD(wParam) == BN_CLICKED) {
            ShowingErrorsOverTheDialog([this] { settings_.ImportBrowserProxy(*this); });
        }
        return 0;
    case WM_CLOSE:
        // A failing save leaves the dialog open; the error reaches the error box.
        ShowingErrorsOverTheDialog([this] { Close(); }, [this] { SelectRefusedField(); });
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
