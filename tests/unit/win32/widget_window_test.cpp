#include "win32/ui/widget_window.h"

#include "core/settings/registry_paths.h"
#include "core/widget/startup_shortcut.h"
#include "win32/os/shell_link.h"
#include "win32/ui/application.h"
#include "win32/ui/widget_messages.h"

#include "error_boxes.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using tov::win32::Application;
using tov::win32::SettingsDialogView;
using tov::win32::WidgetWindow;

class FakeDialog : public SettingsDialogView {
public:
    bool Checked(tov::Choice) const override { return false; }
    void ShowDialog() override { ++shown; }
    int shown = 0;
};

struct MenuItem {
    std::string text;
    bool separator;
    UINT id;
};

// The popup menu that this thread shows meanwhile, read while it is open and then closed.
class OpenMenu {
public:
    OpenMenu() {
        seen_ = false;
        items_.clear();
        timer_ = SetTimer(nullptr, 0, 20, &OpenMenu::Tick);
    }
    ~OpenMenu() { KillTimer(nullptr, timer_); }
    bool Seen() const { return seen_; }
    const std::vector<MenuItem>& Items() const { return items_; }
    POINT TopLeft() const { return topLeft_; }

private:
    // Runs inside the menu's own message loop.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        EnumThreadWindows(GetCurrentThreadId(), &OpenMenu::Read, 0);
        // Whatever was found, the menu must not stay open and hold the test.
        EndMenu();
    }
    static BOOL CALLBACK Read(HWND wnd, LPARAM) {
        char cls[32] = {};
        GetClassNameA(wnd, cls, sizeof(cls));
        if (std::string(cls) != "#32768" || !IsWindowVisible(wnd) || seen_) {
            return TRUE;
        }
        HMENU menu = reinterpret_cast<HMENU>(SendMessageA(wnd, MN_GETHMENU, 0, 0));
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            MENUITEMINFOA info = {};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_FTYPE | MIIM_ID;
            GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
            char text[64] = {};
            GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
            items_.push_back(MenuItem{text, (info.fType & MFT_SEPARATOR) != 0, info.wID});
        }
        RECT r = {};
        GetWindowRect(wnd, &r);
        topLeft_ = POINT{r.left, r.top};
        seen_ = true;
        return TRUE;
    }

    static inline bool seen_ = false;
    static inline std::vector<MenuItem> items_;
    static inline POINT topLeft_ = {};
    UINT_PTR timer_ = 0;
};

class WidgetWindowTest : public ::testing::Test {
protected:
    // A command line without the widget's arguments: the window is made, nothing is read.
    Application app{GetModuleHandleA(nullptr), "tov_unit_tests.exe"};
    FakeDialog dialog;
};

TEST_F(WidgetWindowTest, RightButtonShowsTheWidgetsMenuAtThePointer) {
    WidgetWindow widget(app);
    widget.SetSettingsDialog(&dialog);
    widget.Show();

    OpenMenu menu;
    SendMessageA(widget.Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 12));
    ASSERT_TRUE(menu.Seen());
    EXPECT_EQ(menu.TopLeft().x, widget.Left() + 10);
    EXPECT_EQ(menu.TopLeft().y, widget.Top() + 12);

    const struct {
        const char* text;
        bool separator;
    } expected[] = {
        {"Refresh", false}, {"Open home page", false}, {"Settings...", false},
        {"", true},         {"Exit", false},
    };
    ASSERT_EQ(menu.Items().size(), std::size(expected));
    for (size_t i = 0; i < menu.Items().size(); ++i) {
        EXPECT_EQ(menu.Items()[i].text, expected[i].text) << i;
        EXPECT_EQ(menu.Items()[i].separator, expected[i].separator) << i;
    }
    EXPECT_EQ(dialog.shown, 0); // closing the menu without a choice runs nothing

    // The items' ids reach their commands: "Settings..." shows the dialog.
    SendMessageA(widget.Handle(), WM_COMMAND, MAKEWPARAM(menu.Items()[2].id, 0), 0);
    EXPECT_EQ(dialog.shown, 1);
}

BOOL CALLBACK FindTip(HWND wnd, LPARAM found) {
    char cls[32] = {};
    GetClassNameA(wnd, cls, sizeof(cls));
    if (std::string(cls) == TOOLTIPS_CLASSA) {
        *reinterpret_cast<HWND*>(found) = wnd;
    }
    return TRUE;
}

// The text the picture's hint holds: what shows, and what a shown hint is replaced by.
std::string HintText(HWND widget) {
    HWND tip = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &FindTip, reinterpret_cast<LPARAM>(&tip));
    EXPECT_NE(tip, nullptr) << "no hint";
    char text[512] = {};
    TTTOOLINFOA info = {};
    info.cbSize = TTTOOLINFOA_V2_SIZE;
    info.hwnd = widget;
    info.uId = 1;
    info.lpszText = text;
    SendMessageA(tip, TTM_GETTEXTA, sizeof(text), reinterpret_cast<LPARAM>(&info));
    return text;
}

// A widget without an address: every refresh fails, which the hint's line of "fresh" tells
// under the settings' hint; with the switch off the hint is the settings' alone.
TEST_F(WidgetWindowTest, TheHintGainsTheLineOfFreshAfterARefresh) {
    WidgetWindow widget(app);
    widget.SetImageHint("3 min \"\"");
    SendMessageA(widget.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)); // makes the hint
    widget.Refresh();
    EXPECT_EQ(HintText(widget.Handle()), "3 min \"\"");

    widget.SetSwitch(tov::Switch::fresh, true);
    EXPECT_EQ(HintText(widget.Handle()), "3 min \"\"") << "a line before any refresh";
    widget.Refresh();
    EXPECT_EQ(HintText(widget.Handle()).rfind("3 min \"\"\r\nNot updated yet: ", 0), 0u)
        << HintText(widget.Handle());
    widget.SetImageHint("1 min \"\"");
    EXPECT_EQ(HintText(widget.Handle()).rfind("1 min \"\"\r\nNot updated yet: ", 0), 0u)
        << HintText(widget.Handle());

    widget.SetSwitch(tov::Switch::fresh, false);
    EXPECT_EQ(HintText(widget.Handle()), "1 min \"\"");
}

TEST(WidgetWindowIdentity, ARefusedOneStopsTheWidgetBeforeItsErrorBox) {
    const struct {
        const char* sixth;
        bool refused;
        std::vector<std::string> boxes;
    } cases[] = {
        {"a|b", true, {"'a|b' is not a valid instance identifier."}},
        {"..", true, {"'..' is not a valid instance identifier."}},
        {"7", false, {}},
    };
    for (const auto& c : cases) {
        Application app(GetModuleHandleA(nullptr),
                        std::string("tov_unit_tests.exe U P T 10 20 ") + c.sixth);
        ErrorBoxes boxes;
        WidgetWindow widget(app);
        EXPECT_EQ(widget.IdentityRefused(), c.refused) << c.sixth;
        EXPECT_EQ(boxes.Texts(), c.boxes) << c.sixth;
        // A refresh falling due while the box is up would write work files for no one.
        EXPECT_EQ(widget.TimerInterval(), c.refused ? 0u : tov::kDefaultRefreshPeriod) << c.sixth;
        EXPECT_FALSE(IsWindowVisible(widget.Handle())) << c.sixth;
    }
}

} // namespace

namespace {

// A widget of identity "7" with its shortcut in this prefix's startup folder.
class WidgetWithIdentity : public ::testing::Test {
protected:
    std::string LinkFile() const {
        return tov::win32::StartupFolder() + "\\" + tov::ShortcutLinkName("7");
    }

    Application app{GetModuleHandleA(nullptr), "tov_unit_tests.exe U P T 10 20 7"};
};

// Exit forgets the widget's kept zoom with its shortcut: a widget added later under the same
// identity must not start zoomed.
TEST_F(WidgetWithIdentity, ExitRemovesTheKeptZoom) {
    const std::string zoomKey = std::string(tov::kSettingsKeyPath) + "\\" + tov::kKeptZoomSubKey;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, zoomKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    WidgetWindow widget(app);
    ASSERT_FALSE(widget.IdentityRefused());
    ASSERT_EQ(RegSetValueExA(key, "7", 0, REG_SZ, reinterpret_cast<const BYTE*>("200"), 4),
              ERROR_SUCCESS);

    SendMessageA(widget.Handle(), WM_COMMAND,
                 MAKEWPARAM(tov::win32::widget_messages::kExitCommand, 0), 0);
    EXPECT_EQ(RegQueryValueExA(key, "7", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA(LinkFile().c_str()), INVALID_FILE_ATTRIBUTES);
    RegCloseKey(key);
    MSG quit; // the closed window's, not for the tests after this one
    PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

} // namespace
