#include "win32/ui/settings_dialog.h"

#include "core/text/error.h"
#include "win32/ui/application.h"

#include "error_boxes.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace {

using tov::Choice;
using tov::SettingsHost;
using tov::TextField;
using tov::win32::Application;
using tov::win32::Bounds;
using tov::win32::SettingsController;
using tov::win32::SettingsDialog;
using tov::win32::TextBeside;

constexpr const char* kTestRoot = "Software\\TovUnitTests";
constexpr const char* kBrowserPath = "Software\\TovUnitTests\\InternetSettings";

// The widget window as the dialog sees it: a store that logs every call, and the fields
// that ApplySettings writes.
class FakeHost : public SettingsHost {
public:
    void ReadReg(const std::string& name, std::string& value) override {
        log.push_back("read " + name);
        unheld += holds == 0;
        auto it = values.find(name);
        value = it == values.end() || !canUnseal ? std::string() : it->second;
    }
    void WriteReg(const std::string& name, const std::string& value) override {
        log.push_back("write " + name + "=" + value);
        values[name] = value;
    }
    void WriteRegs(const tov::NamedTexts& named) override {
        unheld += holds == 0;
        if (!sealError.empty()) {
            throw tov::Error(sealError);
        }
        canUnseal = canUnseal || writeMakesKey;
        for (const auto& [name, value] : named) {
            WriteReg(name, value);
        }
    }
    bool CanUnseal() override {
        unheld += holds == 0;
        return canUnseal;
    }
    void HoldKey(bool held) override { holds += held ? 1 : -1; }
    tov::HttpProxyParams& Proxy() override { return proxy; }
    void SetSwitch(tov::Switch which, bool on) override { switches[which] = on; }
    std::uint32_t TimerInterval() const override { return interval; }
    void SetTimerInterval(std::uint32_t value) override { interval = value; }
    void SetImageHint(const std::string& text) override { hint = text; }
    std::string HintImageUrl() const override { return "http://127.0.0.1/p.png"; }
    int WidgetLeft() const override { return position.x; }
    int WidgetTop() const override { return position.y; }

    std::map<std::string, std::string> values; // as opened
    std::string sealError;      // a key that cannot be used: every seal fails with this
    bool canUnseal = true;      // false: no key reads the values, they read as empty text
    bool writeMakesKey = false; // a fresh profile: the first write makes the key
    std::vector<std::string> log;
    int holds = 0;  // HoldKey(true) less HoldKey(false)
    int unheld = 0; // key uses outside a hold: each would unprotect the key anew
    tov::HttpProxyParams proxy;
    std::map<tov::Switch, bool> switches; // as last applied; absent: off
    std::uint32_t interval = 180000;
    std::string hint;
    POINT position = {120, 80};
};

void SetBrowserProxy(DWORD enable, const char* server) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kBrowserPath, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable),
                   sizeof(enable));
    if (server) {
        RegSetValueExA(key, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server),
                       static_cast<DWORD>(strlen(server) + 1));
    }
    RegCloseKey(key);
}

void SetBrowserValue(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kBrowserPath, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

// The dialog's controls in creation order, at 96 dpi as designed: the first design's, then the
// switches' group below them, a check box a row.
struct DesignedControl {
    const char* className;
    const char* caption;
    Bounds bounds;
    int id;
    const char* hint;
    TextBeside beside;
};
const DesignedControl kFirstDesign[] = {
    {"Button", "Proxy", {4, 4, 181, 109}, -1, "", TextBeside::groupCaption},
    {"Static", "Port", {32, 20, 19, 13}, -1, "", TextBeside::none},
    {"Static", "Addres", {20, 42, 33, 13}, -1, "", TextBeside::none},
    {"Static", "Login", {28, 68, 26, 13}, -1, "", TextBeside::none},
    {"Static", "Password", {8, 90, 46, 13}, -1, "", TextBeside::none},
    {"Edit", "", {56, 16, 45, 21}, SettingsDialog::kPort, "", TextBeside::none},
    {"Edit", "", {56, 38, 121, 21}, SettingsDialog::kAddress, "", TextBeside::none},
    {"Edit", "", {56, 86, 121, 21}, SettingsDialog::kPassword, "", TextBeside::none},
    {"Edit", "", {56, 64, 121, 21}, SettingsDialog::kLogin, "", TextBeside::none},
    {"Button",
     "IE",
     {144, 16, 33, 17},
     SettingsDialog::kIe,
     "Load proxy settings from Internet Explorer",
     TextBeside::none},
    {"Button", "Double click", {192, 4, 185, 109}, -1, "", TextBeside::groupCaption},
    {"Button", "Refresh image", {200, 20, 93, 17}, SettingsDialog::kRefresh, "", TextBeside::radio},
    {"Button",
     "Open home page of image",
     {200, 40, 149, 17},
     SettingsDialog::kOpen,
     "",
     TextBeside::radio},
    {"Button", "Exit", {200, 60, 53, 17}, SettingsDialog::kClose, "", TextBeside::radio},
    {"Button", "Refresh time", {4, 120, 181, 65}, -1, "", TextBeside::groupCaption},
    {"Static", "Period", {20, 140, 30, 13}, -1, "", TextBeside::none},
    {"Static", "sec.", {128, 140, 20, 13}, -1, "", TextBeside::none},
    {"Edit", "", {56, 136, 65, 21}, SettingsDialog::kPeriod, "", TextBeside::none},
};
constexpr int kSwitchRows = static_cast<int>(SettingsDialog::kSwitchCount);
// Below the last group as far as the groups above are apart, as wide as both columns, and as
// far above the client area's bottom as the first design's last group.
constexpr Bounds kSwitchesBox = {4, 192, 373, 20 * kSwitchRows + 19};
constexpr int kClientHeight = kSwitchesBox.top + kSwitchesBox.height + 5;

std::vector<DesignedControl> Design() {
    std::vector<DesignedControl> design(std::begin(kFirstDesign), std::end(kFirstDesign));
    design.push_back({"Button", "Features", kSwitchesBox, -1, "", TextBeside::groupCaption});
    for (int i = 0; i < kSwitchRows; ++i) {
        design.push_back({"Button",
                          tov::kSwitches[i].label,
                          {12, 208 + 20 * i, 357, 17},
                          SettingsDialog::kFirstSwitch + i,
                          "",
                          TextBeside::checkBox});
    }
    return design;
}
const std::vector<DesignedControl> kDesign = Design();

class SettingsFormTest : public ::testing::Test {
protected:
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kBrowserPath); }
    void TearDown() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, kBrowserPath);
        RegDeleteKeyA(HKEY_CURRENT_USER, kTestRoot); // only when empty
    }

    // As at start-up: the settings loaded and applied, then the dialog made; with its window
    // made at once, as a first show would, or without it.
    std::unique_ptr<SettingsDialog> Create(bool withWindow = true) {
        controllers_.push_back(std::make_unique<SettingsController>(app, host, kBrowserPath));
        controllers_.back()->StartShowingErrors();
        auto form = std::make_unique<SettingsDialog>(app, *controllers_.back());
        if (withWindow) {
            form->CreateWindowNow();
        }
        return form;
    }

    static HWND Control(const SettingsDialog& form, int id) {
        return GetDlgItem(form.Handle(), id);
    }

    static void Click(const SettingsDialog& form, int id) {
        SendMessageA(Control(form, id), BM_CLICK, 0, 0);
    }

    // What the user types over the whole of a field, as the edit box gets it.
    static void Type(const SettingsDialog& form, int id, const std::string& text) {
        const HWND edit = Control(form, id);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        SendMessageA(edit, WM_CLEAR, 0, 0);
        for (const char c : text) {
            SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 0);
        }
    }

    // The dialog's shown controls in creation order, which is the Z order.
    static std::vector<HWND> Children(const SettingsDialog& form) {
        std::vector<HWND> children;
        for (HWND child = GetWindow(form.Handle(), GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            if (!(GetWindowLongPtrA(child, GWL_STYLE) & WS_VISIBLE)) {
                continue; // OK and Cancel without their switch
            }
            children.push_back(child);
        }
        return children;
    }

    // The text of every hint that a tooltip of this thread shows over the whole control.
    static std::string HintOver(const SettingsDialog& form, HWND control) {
        HintSearch search{form.Handle(), control, ""};
        EnumThreadWindows(GetCurrentThreadId(), &FindHint, reinterpret_cast<LPARAM>(&search));
        return search.text;
    }

    struct HintSearch {
        HWND dialog;
        HWND control;
        std::string text;
    };
    static BOOL CALLBACK FindHint(HWND wnd, LPARAM param) {
        char cls[32] = {};
        GetClassNameA(wnd, cls, sizeof(cls));
        if (_stricmp(cls, TOOLTIPS_CLASSA) != 0) {
            return TRUE;
        }
        auto& search = *reinterpret_cast<HintSearch*>(param);
        char text[80] = {};
        TTTOOLINFOA info = {};
        info.cbSize = TTTOOLINFOA_V2_SIZE;
        info.hwnd = search.dialog;
        info.uId = reinterpret_cast<UINT_PTR>(search.control);
        info.lpszText = text;
        if (SendMessageA(wnd, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&info))) {
            SendMessageA(wnd, TTM_GETTEXTA, sizeof(text), reinterpret_cast<LPARAM>(&info));
            search.text += text;
        }
        return TRUE;
    }

    // A control's rectangle in the dialog's client coordinates.
    static Bounds Place(const SettingsDialog& form, HWND control) {
        RECT r = {};
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, form.Handle(), reinterpret_cast<POINT*>(&r), 2);
        return Bounds{r.left, r.top, r.right - r.left, r.bottom - r.top};
    }

    static SIZE TextExtent(const char* text, HFONT font) {
        tov::win32::WindowDc dc(nullptr);
        tov::win32::SelectGuard select(dc.Get(), font);
        SIZE extent = {};
        GetTextExtentPoint32A(dc.Get(), text, static_cast<int>(strlen(text)), &extent);
        return extent;
    }

    // A close that finds the fields it was filled with stale: it reads them again, says so in
    // one box and leaves the dialog open.
    static void CloseReadsAgain(SettingsDialog& form) {
        ErrorBoxes boxes;
        SendMessageA(form.Handle(), WM_CLOSE, 0, 0);
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_NE(boxes.Texts()[0].find("could not be read"), std::string::npos);
        EXPECT_TRUE(form.Visible());
    }

    static void ExpectFocusedWithTextSelected(const SettingsDialog& form, int id) {
        const HWND edit = Control(form, id);
        EXPECT_EQ(GetFocus(), edit) << id;
        DWORD start = 1;
        DWORD end = 0;
        SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, 0u) << id;
        EXPECT_EQ(end, static_cast<DWORD>(GetWindowTextLengthA(edit))) << id;
    }

    void ExpectNothingWritten() const {
        for (const std::string& entry : host.log) {
            EXPECT_EQ(entry.rfind("write", 0), std::string::npos) << entry;
        }
    }

    static void Pump() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    Application app{GetModuleHandleA(nullptr)};
    FakeHost host;
    std::vector<std::unique_ptr<SettingsController>> controllers_;
};

TEST_F(SettingsFormTest, WindowIsAFixedTopmostOwnedDialogCreatedHidden) {
    auto form = Create();
    char caption[64] = {};
    GetWindowTextA(form->Handle(), caption, sizeof(caption));
    EXPECT_STREQ(caption, "Settings");
    EXPECT_FALSE(form->Visible());

    RECT client = {};
    GetClientRect(form->Handle(), &client);
    EXPECT_GE(client.right, 382); // wider where a face of the system's needs the room
    EXPECT_EQ(client.bottom, kClientHeight);

    const LONG_PTR style = GetWindowLongPtrA(form->Handle(), GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrA(form->Handle(), GWL_EXSTYLE);
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_CHILD));
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    EXPECT_FALSE(exStyle & WS_EX_APPWINDOW);
    EXPECT_EQ(GetWindow(form->Handle(), GW_OWNER), app.Handle());
}

TEST_F(SettingsFormTest, ControlsStandWhereTheLayoutPutsThemWithTheIeHintAlone) {
    auto form = Create();
    const auto& cases = kDesign;
    const std::vector<HWND> children = Children(*form);
    ASSERT_EQ(children.size(), std::size(cases));
    for (size_t i = 0; i < children.size(); ++i) {
        const auto& c = cases[i];
        const HWND control = children[i];
        char cls[32] = {};
        GetClassNameA(control, cls, sizeof(cls));
        EXPECT_EQ(_stricmp(cls, c.className), 0) << c.caption << ": " << cls;
        char text[256] = {};
        GetWindowTextA(control, text, sizeof(text));
        EXPECT_STREQ(text, c.caption);
        EXPECT_EQ(GetDlgCtrlID(control), c.id) << c.caption;
        EXPECT_EQ(HintOver(*form, control), c.hint) << c.caption;
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
        LOGFONTA lf = {};
        ASSERT_TRUE(font && GetObjectA(font, sizeof(lf), &lf)) << c.caption;
        EXPECT_EQ(lf.lfHeight, -11) << c.caption;
        EXPECT_STREQ(lf.lfFaceName, "MS Sans Serif") << c.caption;

        if (_stricmp(cls, "Edit") == 0) {
            // Only the password shows its characters as stars.
            const bool isPassword = c.id == SettingsDialog::kPassword;
            EXPECT_EQ(SendMessageA(control, EM_GETPASSWORDCHAR, 0, 0), isPassword ? '*' : 0)
                << c.id;
            EXPECT_EQ((GetWindowLongPtrA(control, GWL_STYLE) & ES_PASSWORD) != 0, isPassword)
                << c.id;
        }
    }
    EXPECT_EQ(GetWindowLongPtrA(Control(*form, SettingsDialog::kRefresh), GWL_STYLE) & BS_TYPEMASK,
              BS_AUTORADIOBUTTON);
    for (int i = 0; i < kSwitchRows; ++i) {
        EXPECT_EQ(GetWindowLongPtrA(Control(*form, SettingsDialog::kFirstSwitch + i), GWL_STYLE) &
                      BS_TYPEMASK,
                  BS_AUTOCHECKBOX)
            << i;
    }
}

bool Overlap(const Bounds& a, const Bounds& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

bool Holds(const Bounds& outer, const Bounds& inner) {
    return inner.left >= outer.left && inner.top >= outer.top &&
           inner.left + inner.width <= outer.left + outer.width &&
           inner.top + inner.height <= outer.top + outer.height;
}

// Whatever face the system puts in place of the dialog's, at every DPI: each text fits its
// control, each control lies inside its group and clear of the others, the labels stay
// right-aligned to their fields, and the dialog holds it all.
TEST_F(SettingsFormTest, EveryTextFitsAndNothingOverlapsAtEveryDpi) {
    // Each label with the field it stands before, by their places in the table.
    const std::map<size_t, size_t> fieldOf = {{1, 5}, {2, 6}, {3, 8}, {4, 7}, {15, 17}};
    auto form = Create();
    for (const int dpi : {144, 192, 120, 96}) {
        SCOPED_TRACE(dpi);
        form->LayOut(dpi);
        EXPECT_EQ(form->Dpi(), dpi);
        const std::vector<HWND> children = Children(*form);
        ASSERT_EQ(children.size(), std::size(kDesign));
        std::vector<Bounds> placed;
        std::vector<size_t> groupOf;
        for (size_t i = 0; i < children.size(); ++i) {
            placed.push_back(Place(*form, children[i]));
            groupOf.push_back(kDesign[i].beside == TextBeside::groupCaption ? i : groupOf.back());
        }
        RECT client = {};
        GetClientRect(form->Handle(), &client);
        // Wider only by what the texts need, never by the scaling's rounding; nothing grows
        // downwards. The switches' group reaches as far as the groups above it.
        int right = 0;
        for (const Bounds& b : placed) {
            right = std::max(right, b.left + b.width);
        }
        EXPECT_EQ(client.right, std::max(MulDiv(382, dpi, 96),
                                         right + MulDiv(382, dpi, 96) -
                                             (MulDiv(192, dpi, 96) + MulDiv(185, dpi, 96))));
        EXPECT_EQ(client.bottom, MulDiv(kClientHeight, dpi, 96));
        const Bounds& above = placed[10]; // the double click's group, the right-hand column
        const Bounds& switches = placed[std::size(kFirstDesign)];
        EXPECT_GE(switches.left + switches.width, above.left + above.width);
        for (size_t i = 0; i < children.size(); ++i) {
            const DesignedControl& c = kDesign[i];
            SCOPED_TRACE(c.caption[0] ? c.caption : "edit");
            const Bounds& b = placed[i];
            HFONT font = reinterpret_cast<HFONT>(SendMessageA(children[i], WM_GETFONT, 0, 0));
            LOGFONTA lf = {};
            ASSERT_TRUE(font && GetObjectA(font, sizeof(lf), &lf));
            EXPECT_EQ(lf.lfHeight, -MulDiv(11, dpi, 96));
            EXPECT_TRUE(Holds(Bounds{0, 0, client.right, client.bottom}, b));

            const Bounds scaled = tov::win32::ScaleBounds(c.bounds, dpi);
            if (_stricmp(c.className, "Edit") == 0 || c.id == SettingsDialog::kIe) {
                EXPECT_EQ(b.top, scaled.top);
                EXPECT_EQ(b.width, scaled.width);
                EXPECT_EQ(b.height, scaled.height);
            } else {
                const SIZE text = TextExtent(c.caption, font);
                EXPECT_GE(b.width, text.cx + tov::win32::TextPadding(c.beside, dpi));
                if (c.beside != TextBeside::groupCaption) {
                    EXPECT_GE(b.height, text.cy);
                }
            }
            if (groupOf[i] != i) {
                EXPECT_TRUE(Holds(placed[groupOf[i]], b));
            }
            // Group boxes against group boxes, the rest against the rest.
            for (size_t j = i + 1; j < children.size(); ++j) {
                if ((groupOf[i] == i) == (groupOf[j] == j)) {
                    EXPECT_FALSE(Overlap(b, placed[j])) << kDesign[j].caption;
                }
            }
        }
        for (const auto& [label, field] : fieldOf) {
            SCOPED_TRACE(kDesign[label].caption);
            const Bounds& l = placed[label];
            const Bounds& f = placed[field];
            const int gap = f.left - (l.left + l.width);
            EXPECT_GE(gap, 0);
            EXPECT_LE(gap, MulDiv(6, dpi, 96) + 1);
            EXPECT_LE(std::abs((2 * l.top + l.height) - (2 * f.top + f.height)), 2);
        }
    }
}

TEST(DialogScaling, BoundsScaleByTheDpiAndGrowOnlyForText) {
    using tov::win32::FitToText;
    using tov::win32::Grow;
    using tov::win32::ScaleBounds;
    const auto same = [](const Bounds& a, const Bounds& b) {
        return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
    };
    EXPECT_TRUE(same(ScaleBounds({200, 40, 149, 17}, 96), {200, 40, 149, 17}));
    EXPECT_TRUE(same(ScaleBounds({200, 40, 149, 17}, 144), {300, 60, 224, 26}));
    EXPECT_TRUE(same(ScaleBounds({4, 86, 46, 13}, 120), {5, 108, 58, 16}));
    EXPECT_TRUE(same(ScaleBounds({4, 86, 46, 13}, 192), {8, 172, 92, 26}));
    const struct {
        Bounds bounds;
        SIZE text;
        int padding;
        Grow grow;
        Bounds fitted;
    } cases[] = {
        {{4, 86, 46, 13}, {40, 13}, 0, Grow::left, {4, 86, 46, 13}},
        {{4, 86, 46, 13}, {46, 13}, 0, Grow::left, {4, 86, 46, 13}},
        {{4, 86, 46, 13}, {47, 13}, 0, Grow::left, {3, 86, 47, 13}},
        {{4, 86, 46, 13}, {47, 13}, 0, Grow::right, {4, 86, 47, 13}},
        {{200, 40, 149, 17}, {140, 13}, 19, Grow::right, {200, 40, 159, 17}},
        {{20, 40, 30, 13}, {30, 16}, 0, Grow::left, {20, 39, 30, 16}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same(FitToText(c.bounds, c.text, c.padding, c.grow), c.fitted))
            << c.bounds.left << " " << c.text.cx << "x" << c.text.cy;
    }
}

TEST_F(SettingsFormTest, TabWalksTheTableOrder) {
    auto form = Create();
    std::vector<int> expected = {
        SettingsDialog::kPort,  SettingsDialog::kAddress, SettingsDialog::kPassword,
        SettingsDialog::kLogin, SettingsDialog::kIe,      SettingsDialog::kRefresh,
        SettingsDialog::kOpen,  SettingsDialog::kClose,   SettingsDialog::kPeriod,
    };
    // The switches follow the first design's controls, and the walk comes round again.
    for (int i = 0; i < kSwitchRows; ++i) {
        expected.push_back(SettingsDialog::kFirstSwitch + i);
    }
    expected.push_back(SettingsDialog::kPort);
    HWND at = Control(*form, SettingsDialog::kPort);
    for (size_t i = 1; i < expected.size(); ++i) {
        at = GetNextDlgTabItem(form->Handle(), at, FALSE);
        EXPECT_EQ(at, Control(*form, expected[i])) << i;
    }
}

TEST_F(SettingsFormTest, CreationLoadsTheStoredValuesAndAppliesThem) {
    host.values = {{"port", "3128"},   {"addres", "proxy"}, {"login", "user"},
                   {"password", "pw"}, {"period", "90"},    {"checked", "2 and more"}};
    auto form = Create();
    EXPECT_EQ(form->Text(TextField::port), "3128");
    EXPECT_EQ(form->Text(TextField::addres), "proxy");
    EXPECT_EQ(form->Text(TextField::login), "user");
    EXPECT_EQ(form->Text(TextField::password), "pw");
    EXPECT_EQ(form->Text(TextField::period), "90");
    EXPECT_FALSE(form->Checked(Choice::refresh));
    EXPECT_TRUE(form->Checked(Choice::open));
    EXPECT_FALSE(form->Checked(Choice::close));

    EXPECT_EQ(host.proxy.ProxyServer, "proxy");
    EXPECT_EQ(host.proxy.ProxyPort, 3128);
    EXPECT_EQ(host.proxy.ProxyUsername, "user");
    EXPECT_EQ(host.proxy.ProxyPassword, "pw");
    EXPECT_EQ(host.interval, 90000u);
    EXPECT_EQ(host.hint, "2 min \"http://127.0.0.1/p.png\"");
    EXPECT_TRUE(host.values.find("first") == host.values.end()); // creation writes nothing
}

TEST_F(SettingsFormTest, StartUpAppliesTheSettingsAndMakesTheWindowOnlyAtTheFirstShow) {
    SetBrowserProxy(1, "http=w:3128");
    host.values = {{"login", "user"}, {"period", "90"}, {"checked", "3"}, {"first", "1"}};
    auto form = Create(false);
    EXPECT_EQ(form->Handle(), nullptr);
    EXPECT_EQ(FindWindowA("TForm2", nullptr), nullptr);
    EXPECT_FALSE(form->Visible());
    MSG msg = {};
    EXPECT_FALSE(form->ProcessDialogMessage(msg));
    // Applied now, the browser's proxy imported on the first run, the choice readable.
    EXPECT_EQ(host.proxy.ProxyServer, "w");
    EXPECT_EQ(host.proxy.ProxyPort, 3128);
    EXPECT_EQ(host.interval, 90000u);
    EXPECT_TRUE(form->Checked(Choice::close));
    EXPECT_FALSE(form->Checked(Choice::refresh));

    form->ShowDialog();
    ASSERT_NE(form->Handle(), nullptr);
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(GetWindowTextLengthA(Control(*form, SettingsDialog::kAddress)), 1);
    EXPECT_EQ(form->Text(TextField::port), "3128");
    EXPECT_EQ(form->Text(TextField::period), "90");
    EXPECT_EQ(SendMessageA(Control(*form, SettingsDialog::kClose), BM_GETCHECK, 0, 0), BST_CHECKED);
    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(host.values["addres"], "w");
    EXPECT_EQ(host.values["first"], "2");
    Pump();
}

TEST_F(SettingsFormTest, FirstRunImportsTheBrowserProxyOverTheStoredOne) {
    SetBrowserProxy(1, "ftp=f:21;http=w:3128");
    host.values = {
        {"port", "1"}, {"addres", "stored"}, {"login", "user"}, {"password", "pw"}, {"first", "1"}};
    auto form = Create();
    EXPECT_EQ(form->Text(TextField::addres), "w");
    EXPECT_EQ(form->Text(TextField::port), "3128");
    EXPECT_EQ(form->Text(TextField::login), "");
    EXPECT_EQ(form->Text(TextField::password), "");
    EXPECT_EQ(host.proxy.ProxyServer, "w");
    EXPECT_EQ(host.proxy.ProxyPort, 3128);
    EXPECT_EQ(host.proxy.ProxyUsername, "");
}

TEST_F(SettingsFormTest, FirstRunWithoutBrowserSettingsShowsTheErrorAndAppliesNothing) {
    host.values = {{"port", "1"}, {"addres", "stored"}, {"period", "2"}, {"first", "1"}};
    ErrorBoxes boxes;
    auto form = Create();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Failed to get data for 'ProxyEnable'"});
    EXPECT_EQ(form->Text(TextField::addres), "");
    EXPECT_EQ(form->Text(TextField::port), "");
    EXPECT_EQ(form->Text(TextField::period), "2");
    EXPECT_EQ(host.proxy.ProxyServer, "");
    EXPECT_EQ(host.interval, 180000u);
    EXPECT_EQ(host.hint, "");
}

TEST_F(SettingsFormTest, IeButtonImportsIntoTheFieldsOnly) {
    auto form = Create();
    form->SetText(TextField::port, "1");
    form->SetText(TextField::login, "user");
    SetBrowserProxy(1, "http=w:3128;https=s:443");
    Click(*form, SettingsDialog::kIe);
    EXPECT_EQ(form->Text(TextField::addres), "w");
    EXPECT_EQ(form->Text(TextField::port), "3128;https=s:443");
    EXPECT_EQ(form->Text(TextField::login), "");
    EXPECT_EQ(host.proxy.ProxyServer, ""); // applied only on close

    SetBrowserProxy(0, "proxy:8080");
    Click(*form, SettingsDialog::kIe);
    EXPECT_EQ(form->Text(TextField::addres), "");
    EXPECT_EQ(form->Text(TextField::port), "");
}

TEST_F(SettingsFormTest, BrowserValuesOfTheWrongTypeAreReported) {
    const auto errorOf = [](auto read) -> std::string {
        tov::win32::RegistryBrowserProxy browser(HKEY_CURRENT_USER, kBrowserPath);
        try {
            read(browser);
        } catch (const tov::Error& e) {
            return e.what();
        }
        return "<none>";
    };
    const auto enable = [](tov::win32::RegistryBrowserProxy& b) { b.ProxyEnable(); };
    const auto server = [](tov::win32::RegistryBrowserProxy& b) { b.ProxyServer(); };

    EXPECT_EQ(errorOf(enable), "Failed to get data for 'ProxyEnable'"); // no key at all
    SetBrowserValue("ProxyEnable", REG_SZ, "1", 2);
    EXPECT_EQ(errorOf(enable), "Invalid data type for 'ProxyEnable'");
    const DWORD number = 1;
    SetBrowserValue("ProxyServer", REG_DWORD, &number, sizeof(number));
    EXPECT_EQ(errorOf(server), "Invalid data type for 'ProxyServer'");
    SetBrowserValue("ProxyServer", REG_EXPAND_SZ, "%host%:1", 9);
    EXPECT_EQ(errorOf(server), "<none>");
    tov::win32::RegistryBrowserProxy browser(HKEY_CURRENT_USER, kBrowserPath);
    EXPECT_EQ(browser.ProxyServer(), "%host%:1");
}

TEST_F(SettingsFormTest, ClosingSavesInOrderAppliesAndHides) {
    auto form = Create();
    form->ShowDialog();
    form->SetText(TextField::port, "8080");
    form->SetText(TextField::addres, "127.0.0.1");
    form->SetText(TextField::password, "pw");
    form->SetText(TextField::period, "2");
    Click(*form, SettingsDialog::kClose);
    EXPECT_TRUE(form->Checked(Choice::close));
    host.log.clear();

    SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(form->Visible());
    // The switches sealed with the fields, and read back by the settings' apply.
    std::vector<std::string> expected = {"write port=8080", "write addres=127.0.0.1",
                                         "write login=",    "write password=pw",
                                         "write period=2",  "write Checked=3"};
    for (const tov::SwitchSetting& item : tov::kSwitches) {
        expected.push_back(std::string("write ") + item.name + "=0");
    }
    for (const tov::SwitchSetting& item : tov::kSwitches) {
        expected.push_back(std::string("read ") + item.name);
    }
    expected.push_back("write first=2");
    EXPECT_EQ(host.log, expected);
    EXPECT_EQ(host.proxy.ProxyServer, "127.0.0.1");
    EXPECT_EQ(host.proxy.ProxyPort, 8080);
    EXPECT_EQ(host.interval, 2000u);
}

TEST_F(SettingsFormTest, BadPortKeepsTheDialogOpenWithEverythingButFirstWritten) {
    auto form = Create();
    form->ShowDialog();
    form->SetText(TextField::port, "80 ");
    form->SetText(TextField::addres, "proxy");
    form->SetText(TextField::password, "pw");
    host.log.clear();
    {
        ErrorBoxes boxes;
        SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"'80 ' is not a valid integer value."});
        // Over the dialog, not in the middle of the screen.
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].owner, form->Handle());
        EXPECT_EQ(boxes.Boxes()[0].caption, app.Title());
        EXPECT_TRUE(boxes.Boxes()[0].icon);
    }
    EXPECT_TRUE(form->Visible());
    ExpectFocusedWithTextSelected(*form, SettingsDialog::kPort);
    // The five texts and the switches written, the switches read back to apply them.
    EXPECT_EQ(host.log.size(), 5 + 2 * SettingsDialog::kSwitchCount);
    EXPECT_EQ(host.values.count("first"), 0u);
    EXPECT_EQ(host.proxy.ProxyPassword, "pw");
    EXPECT_EQ(host.proxy.ProxyServer, "");

    EXPECT_THROW(form->Close(), tov::Error); // and again, until the port is mended
    EXPECT_TRUE(form->Visible());
    form->SetText(TextField::port, "");
    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(host.values["first"], "2");
}

// The refused field is the one the message names: the port before the period, as applied.
TEST_F(SettingsFormTest, TheRefusedFieldHasTheFocusWithItsTextSelected) {
    const struct {
        const char* port;
        const char* period;
        int refused;
    } cases[] = {
        {"", "9 ", SettingsDialog::kPeriod},
        {"1", "-5", SettingsDialog::kPeriod},
        {"x", "y", SettingsDialog::kPort},
    };
    for (const auto& c : cases) {
        auto form = Create();
        form->ShowDialog();
        SetFocus(Control(*form, SettingsDialog::kAddress));
        form->SetText(TextField::port, c.port);
        form->SetText(TextField::period, c.period);
        {
            ErrorBoxes boxes;
            SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
            EXPECT_EQ(boxes.Texts().size(), 1u);
        }
        EXPECT_TRUE(form->Visible());
        ExpectFocusedWithTextSelected(*form, c.refused);
        form->SetText(TextField::port, "");
        form->SetText(TextField::period, "");
        form->Close();
        Pump();
    }
}

// Each switch is read from the store each time the settings apply, at start-up and on every
// close, and only "1" turns it on; its check box shows it and every close seals the box's state
// with the fields.
TEST_F(SettingsFormTest, TheSwitchesFollowTheStoredValuesAtStartAndTheirBoxesOnEveryClose) {
    const struct {
        std::optional<std::string> stored;
        bool on;
    } cases[] = {{std::nullopt, false}, {"", false},    {"0", false}, {"1", true},
                 {" 1", false},         {"yes", false}, {"10", false}};
    for (size_t index = 0; index < std::size(tov::kSwitches); ++index) {
        const tov::SwitchSetting& sw = tov::kSwitches[index];
        SCOPED_TRACE(sw.name);
        const int id = SettingsDialog::kFirstSwitch + static_cast<int>(index);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.stored.value_or("(absent)"));
            host = FakeHost();
            host.switches[sw.which] = !c.on;
            if (c.stored) {
                host.values[sw.name] = *c.stored;
            }
            auto form = Create();
            EXPECT_EQ(host.switches[sw.which], c.on);
            EXPECT_EQ(SendMessageA(Control(*form, id), BM_GETCHECK, 0, 0),
                      c.on ? BST_CHECKED : BST_UNCHECKED);

            // Changed while the dialog is hidden (the installer's /set, say): the next show
            // has it, the close seals and applies it.
            host.values[sw.name] = c.on ? "0" : "1";
            form->ShowDialog();
            EXPECT_EQ(form->SwitchChecked(static_cast<size_t>(id - SettingsDialog::kFirstSwitch)),
                      !c.on);
            form->Close();
            EXPECT_EQ(host.switches[sw.which], !c.on);
            EXPECT_EQ(host.values[sw.name], c.on ? "0" : "1");

            // A click and a close: written and applied at once.
            form->ShowDialog();
            Click(*form, id);
            form->Close();
            EXPECT_EQ(host.values[sw.name], c.on ? "1" : "0");
            EXPECT_EQ(host.switches[sw.which], c.on);
            Pump();
        }
        // A bad port does not keep the switch from applying; values no key opens leave it off.
        host = FakeHost();
        auto form = Create();
        form->ShowDialog();
        form->SetText(TextField::port, "x");
        Click(*form, id);
        EXPECT_THROW(form->Close(), tov::Error);
        EXPECT_EQ(host.values[sw.name], "1");
        EXPECT_TRUE(host.switches[sw.which]);
        host.canUnseal = false;
        form->SetText(TextField::port, "");
        form->Close();
        EXPECT_FALSE(host.switches[sw.which]);
        Pump();
    }
}

// Written out here, not built from the table: a caption paired with another switch's value
// (two rows' texts swapped, say) shows here. Each box, found by its caption and clicked, seals
// its own value on and leaves every other off.
TEST_F(SettingsFormTest, EachSwitchCaptionStoresItsOwnValue) {
    const struct {
        const char* caption;
        const char* name;
    } boxes[] = {
        {"Fetch https pictures", "https"},
        {"Fit large pictures to the screen", "fit"},
        {"Play animated pictures", "animate"},
        {"Show the desktop through transparent parts", "transparent"},
        {"Step aside for full-screen programs", "fullscreen"},
        {"Rest while the screen is locked or off", "pause"},
        {"Ask for the current picture and mark an old one", "fresh"},
        {"OK and Cancel in this dialog", "buttons"},
        {"Options for each widget in its menu", "options"},
    };
    ASSERT_EQ(std::size(boxes), std::size(tov::kSwitches)) << "a switch without its caption here";
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.caption);
        host = FakeHost();
        auto form = Create();
        form->ShowDialog();
        const HWND check = FindWindowExA(form->Handle(), nullptr, "Button", box.caption);
        ASSERT_NE(check, nullptr);
        SendMessageA(check, BM_CLICK, 0, 0);
        form->Close();
        for (const auto& other : boxes) {
            EXPECT_EQ(host.values[other.name], &other == &box ? "1" : "0") << other.name;
        }
        Pump();
    }
}

// Loaded at start-up, before the window is made, the switches show in the boxes at the first
// show, and a close that changes nothing seals them as they were.
TEST_F(SettingsFormTest, SwitchesLoadedBeforeTheWindowIsMadeShowInTheirBoxes) {
    host.values = {{"https", "1"}, {"fit", "0"}};
    auto form = Create(false);
    EXPECT_TRUE(form->SwitchChecked(0));
    EXPECT_FALSE(form->SwitchChecked(1));
    form->ShowDialog();
    EXPECT_EQ(SendMessageA(Control(*form, SettingsDialog::kFirstSwitch), BM_GETCHECK, 0, 0),
              BST_CHECKED);
    EXPECT_EQ(SendMessageA(Control(*form, SettingsDialog::kFirstSwitch + 1), BM_GETCHECK, 0, 0),
              BST_UNCHECKED);
    form->Close();
    EXPECT_EQ(host.values["https"], "1");
    EXPECT_EQ(host.values["fit"], "0");
    EXPECT_TRUE(host.switches[tov::Switch::https]);
    EXPECT_FALSE(host.switches[tov::Switch::fit]);
    Pump();
}

TEST_F(SettingsFormTest, AKeyThatCannotBeUsedKeepsTheDialogOpenWithNothingWritten) {
    auto form = Create();
    form->ShowDialog();
    form->SetText(TextField::port, "8080");
    const std::string message = tov::UnreadableCipherKeyMessage("The data is invalid.");
    host.sealError = message;
    host.log.clear();
    {
        ErrorBoxes boxes;
        SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{message + "."});
    }
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(host.log, std::vector<std::string>());
    EXPECT_EQ(host.proxy.ProxyPort, 0); // nor applied

    host.sealError.clear(); // the key is back: the next close saves
    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(host.values["port"], "8080");
}

// Filled while no key read the values (the data protection service not ready at logon, say),
// the fields are read again once one does, before they are shown or written: a close must
// never write the empty texts over the stored values.
TEST_F(SettingsFormTest, FieldsFilledWithoutAKeyAreReadAgainBeforeTheyAreShownOrSaved) {
    host.values = {{"port", "3128"}, {"addres", "proxy.lan"}, {"period", "60"}};
    host.canUnseal = false;
    auto form = Create(false); // as at start-up: the first show makes the window
    EXPECT_EQ(form->Text(TextField::port), "");

    host.canUnseal = true; // a later show reads them
    form->ShowDialog();
    EXPECT_EQ(form->Text(TextField::port), "3128");
    EXPECT_EQ(form->Text(TextField::addres), "proxy.lan");
    form->Close();

    // Open while the key comes back: the close reads them, says so and writes nothing.
    host.canUnseal = false;
    form = Create();
    form->ShowDialog();
    EXPECT_EQ(form->Text(TextField::period), "");
    host.canUnseal = true;
    host.log.clear();
    ASSERT_NO_FATAL_FAILURE(CloseReadsAgain(*form));
    ExpectNothingWritten();
    EXPECT_EQ(form->Text(TextField::period), "60");
    form->Close(); // now the fields are what is stored
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(host.values["port"], "3128");
    EXPECT_EQ(host.values["period"], "60");
}

TEST_F(SettingsFormTest, EveryLoadApplyAndSaveUsesTheKeyUnderOneHold) {
    SetBrowserProxy(1, "http=w:3128");
    host.values = {{"port", "3128"}, {"first", "1"}, {"https", "1"}, {"pause", "1"}};
    host.canUnseal = false;
    auto form = Create(false);
    host.canUnseal = true;
    form->ShowDialog(); // read again, now that the key is there
    EXPECT_EQ(form->Text(TextField::port), "3128");
    form->Close();
    EXPECT_EQ(host.values["first"], "2");
    EXPECT_TRUE(host.switches[tov::Switch::pause]);
    form->ShowDialog();
    SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(host.unheld, 0);
    EXPECT_EQ(host.holds, 0);
}

// A fresh profile has no key until the first close writes one: what the user corrects after
// that close's error is what the next close saves.
TEST_F(SettingsFormTest, OnAFreshProfileTheCorrectedValueIsSavedAtTheNextClose) {
    host.canUnseal = false;
    host.writeMakesKey = true;
    auto form = Create(false);
    form->ShowDialog();
    Type(*form, SettingsDialog::kPeriod, "abc");
    {
        ErrorBoxes boxes;
        SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"'abc' is not a valid integer value."});
    }
    ASSERT_TRUE(form->Visible());
    Type(*form, SettingsDialog::kPeriod, "15");
    {
        ErrorBoxes boxes;
        SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>());
    }
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(form->Text(TextField::period), "15");
    EXPECT_EQ(host.values["period"], "15");
    EXPECT_EQ(host.interval, 15000u);
    Pump();
}

// Fields filled without a key and read again at a close: only what the user left alone takes
// the stored values; what the user typed or chose stays and is saved.
TEST_F(SettingsFormTest, AReadAgainAtACloseKeepsWhatTheUserChanged) {
    host.values = {{"port", "3128"}, {"addres", "proxy.lan"}, {"period", "60"}, {"Checked", "2"}};
    host.canUnseal = false;
    auto form = Create(false);
    form->ShowDialog();
    Type(*form, SettingsDialog::kPeriod, "30");
    Click(*form, SettingsDialog::kClose);
    host.canUnseal = true;
    ASSERT_NO_FATAL_FAILURE(CloseReadsAgain(*form));
    EXPECT_EQ(form->Text(TextField::port), "3128");
    EXPECT_EQ(form->Text(TextField::addres), "proxy.lan");
    EXPECT_EQ(form->Text(TextField::period), "30");
    EXPECT_TRUE(form->Checked(Choice::close));
    EXPECT_FALSE(form->Checked(Choice::open));

    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(host.values["port"], "3128");
    EXPECT_EQ(host.values["period"], "30");
    EXPECT_EQ(host.values["Checked"], "3");

    Pump();
}

// The switches' boxes as the fields: filled while no key read them, they are read again at a
// close, which then saves nothing; a box the user clicked keeps the user's state.
TEST_F(SettingsFormTest, SwitchesFilledWithoutAKeyAreReadAgainAndAClickedOneIsKept) {
    host.values = {{"https", "1"}, {"fit", "0"}};
    host.canUnseal = false;
    auto form = Create(false);
    form->ShowDialog();
    EXPECT_FALSE(form->SwitchChecked(0));
    EXPECT_FALSE(form->SwitchChecked(1));
    Click(*form, SettingsDialog::kFirstSwitch + 1);
    host.canUnseal = true;
    host.log.clear();
    // Only a switch shows something else: the fields read as they were, empty.
    ASSERT_NO_FATAL_FAILURE(CloseReadsAgain(*form));
    ExpectNothingWritten();
    EXPECT_TRUE(form->SwitchChecked(0));
    EXPECT_TRUE(form->SwitchChecked(1));

    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(host.values["https"], "1");
    EXPECT_EQ(host.values["fit"], "1");
    EXPECT_TRUE(host.switches[tov::Switch::https]);
    EXPECT_TRUE(host.switches[tov::Switch::fit]);
    Pump();
}

TEST_F(SettingsFormTest, EveryShowPlacesTheDialogOnTheWidgetsCorner) {
    auto form = Create();
    host.position = {150, 90};
    form->ShowDialog();
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(form->Left(), 150);
    EXPECT_EQ(form->Top(), 90);

    host.position = {300, 200};
    form->ShowDialog(); // already visible: only to the front
    EXPECT_EQ(form->Left(), 150);

    form->Close();
    form->ShowDialog();
    EXPECT_EQ(form->Left(), 300);
    EXPECT_EQ(form->Top(), 200);
    Pump();
}

// With the "buttons" switch: OK and Enter save and close as the close box does; Cancel and Esc
// close unsaved and the next show has the stored values. Without it, neither key does anything.
TEST_F(SettingsFormTest, OkAndCancelFollowTheButtonsSwitch) {
    const auto key = [](const SettingsDialog& form, HWND focus, WPARAM vk) {
        SetFocus(focus);
        MSG msg = {focus, WM_KEYDOWN, vk, 0, 0, {}};
        const_cast<SettingsDialog&>(form).ProcessDialogMessage(msg);
    };
    const struct {
        const char* what;
        bool buttons;
        int id; // the button clicked, or 0 for the key
        WPARAM vk;
        bool saved;
        bool closes;
    } cases[] = {
        {"OK", true, IDOK, 0, true, true},
        {"Enter", true, 0, VK_RETURN, true, true},
        {"Cancel", true, IDCANCEL, 0, false, true},
        {"Esc", true, 0, VK_ESCAPE, false, true},
        {"Enter, switch off", false, 0, VK_RETURN, false, false},
        {"Esc, switch off", false, 0, VK_ESCAPE, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.values = {{"period", "60"}, {"checked", "1"}, {"buttons", c.buttons ? "1" : "0"}};
        auto form = Create();
        form->ShowDialog();
        EXPECT_EQ(form->ButtonsShown(), c.buttons);
        EXPECT_EQ(IsWindowVisible(Control(*form, IDOK)) != FALSE, c.buttons);
        EXPECT_EQ(IsWindowVisible(Control(*form, IDCANCEL)) != FALSE, c.buttons);
        Type(*form, SettingsDialog::kPeriod, "90");
        Click(*form, SettingsDialog::kClose);
        if (c.id) {
            Click(*form, c.id);
        } else {
            key(*form, Control(*form, SettingsDialog::kPeriod), c.vk);
        }
        Pump();
        EXPECT_EQ(form->Visible(), !c.closes);
        EXPECT_EQ(host.values["period"], c.saved ? "90" : "60");
        EXPECT_EQ(host.values.count("Checked") != 0, c.saved);
        if (c.closes && !c.saved) {
            // At once the stored choice again, which the double click reads; shown next time.
            EXPECT_TRUE(form->Checked(Choice::refresh));
            form->ShowDialog();
            EXPECT_EQ(form->Text(TextField::period), "60");
            EXPECT_EQ(host.interval, 60000u); // nothing applied from the unsaved field
        }
        form->SetText(TextField::period, "");
        form->Close();
        Pump();
    }
}

// OK and Cancel lie under the Features group, inside the dialog, their texts fitting, at
// every DPI.
TEST_F(SettingsFormTest, OkAndCancelStandUnderTheFeaturesAtEveryDpi) {
    host.values = {{"buttons", "1"}};
    auto form = Create();
    form->ShowDialog();
    for (const int dpi : {144, 192, 120, 96}) {
        SCOPED_TRACE(dpi);
        form->LayOut(dpi);
        RECT client = {};
        GetClientRect(form->Handle(), &client);
        const Bounds features =
            Place(*form, Children(*form).at(std::size(kDesign) - 1 - kSwitchRows));
        const Bounds ok = Place(*form, Control(*form, IDOK));
        const Bounds cancel = Place(*form, Control(*form, IDCANCEL));
        EXPECT_GT(ok.top, features.top + features.height);
        EXPECT_EQ(cancel.left + cancel.width, features.left + features.width);
        EXPECT_LT(ok.left + ok.width, cancel.left);
        EXPECT_LE(cancel.top + cancel.height, client.bottom);
        const tov::win32::UniqueFont font = tov::win32::CreateDialogFont(dpi);
        EXPECT_GT(cancel.width, TextExtent("Cancel", font.Get()).cx);
        EXPECT_GE(ok.height, TextExtent("OK", font.Get()).cy);
    }
    form->Close();
    Pump();
}

// A widget near the work area's edges: the dialog keeps the corner as far as it fits and moves
// no further than it must to lie wholly on the work area.
TEST_F(SettingsFormTest, TheDialogOpensWhollyOnTheWorkArea) {
    RECT work = {};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    auto form = Create();
    RECT frame = {};
    GetWindowRect(form->Handle(), &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const struct {
        POINT widget;
        POINT expected;
    } cases[] = {
        {{work.right - 10, work.top + 50}, {work.right - width, work.top + 50}},
        {{work.left + 30, work.bottom - 5}, {work.left + 30, work.bottom - height}},
        {{work.right + 500, work.bottom + 500}, {work.right - width, work.bottom - height}},
        {{work.left - 40, work.top - 40}, {work.left, work.top}},
    };
    for (const auto& c : cases) {
        host.position = c.widget;
        form->ShowDialog();
        EXPECT_EQ(form->Left(), c.expected.x) << c.widget.x << "," << c.widget.y;
        EXPECT_EQ(form->Top(), c.expected.y) << c.widget.x << "," << c.widget.y;
        form->Close();
    }
    Pump();
}

} // namespace
