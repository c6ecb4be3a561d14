#include "win32/ui/widget_place.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using tov::WidgetPlace;
using tov::win32::WidgetPlacer;

WidgetPlacer* placer = nullptr;

LRESULT CALLBACK PlacedProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (placer && placer->Message(msg, wParam, lParam, result)) {
        return result;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

HWND MakeWindow(DWORD exStyle, HWND owner, bool shown) {
    static const ATOM cls = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = &PlacedProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TovPlaceTest";
        return RegisterClassA(&wc);
    }();
    (void)cls;
    HWND wnd = CreateWindowExA(exStyle, "TovPlaceTest", "", WS_POPUP, 40, 40, 120, 80, owner,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
    if (shown) {
        ShowWindow(wnd, SW_SHOWNOACTIVATE);
    }
    return wnd;
}

bool Topmost(HWND wnd) {
    return (GetWindowLongPtrA(wnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

bool Above(HWND upper, HWND lower) {
    for (HWND wnd = GetWindow(upper, GW_HWNDNEXT); wnd; wnd = GetWindow(wnd, GW_HWNDNEXT)) {
        if (wnd == lower) {
            return true;
        }
    }
    return false;
}

// The widget as the program makes it: owned by a hidden topmost window, itself topmost, with
// an ordinary window of another program's kind beside it.
class WidgetPlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_ = MakeWindow(WS_EX_TOPMOST, nullptr, false);
        widget_ = MakeWindow(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, owner_, true);
        other_ = MakeWindow(0, nullptr, true);
        placer_ = std::make_unique<WidgetPlacer>(widget_);
        placer = placer_.get();
    }
    void TearDown() override {
        placer = nullptr;
        for (HWND wnd : {other_, widget_, owner_}) {
            DestroyWindow(wnd);
        }
    }

    HWND owner_ = nullptr;
    HWND widget_ = nullptr;
    HWND other_ = nullptr;
    std::unique_ptr<WidgetPlacer> placer_;
};

TEST_F(WidgetPlaceTest, EachPlaceSetsTheTopmostBandAndTheOrderAmongWindows) {
    // From each place to each other: nothing a place leaves behind may hold the next one.
    const WidgetPlace order[] = {WidgetPlace::AmongWindows, WidgetPlace::OnTop,
                                 WidgetPlace::OnDesktop,    WidgetPlace::AmongWindows,
                                 WidgetPlace::OnDesktop,    WidgetPlace::OnTop};
    for (WidgetPlace place : order) {
        placer_->Apply(place);
        const int n = static_cast<int>(place);
        EXPECT_EQ(Topmost(widget_), place == WidgetPlace::OnTop) << n;
        if (place == WidgetPlace::OnDesktop) {
            EXPECT_TRUE(Above(other_, widget_)) << n;
        } else {
            EXPECT_TRUE(Above(widget_, other_)) << n;
        }
    }
}

TEST_F(WidgetPlaceTest, OnTheDesktopStaysUnderWindowsWhenRaised) {
    placer_->Apply(WidgetPlace::OnDesktop);
    // Raised by hand, as the system does when it is clicked.
    SetWindowPos(widget_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(Above(other_, widget_));
    EXPECT_FALSE(Topmost(widget_));
    // The reaction to a click only (the click itself is the system's): no activation.
    EXPECT_EQ(SendMessageA(widget_, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(widget_),
                           MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_NOACTIVATE);

    placer_->Apply(WidgetPlace::AmongWindows);
    EXPECT_EQ(SendMessageA(widget_, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(widget_),
                           MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_ACTIVATE);
    SetWindowPos(widget_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(Above(widget_, other_));
}

// Where the shell has a desktop window the widget belongs to it there; back on top, the
// widget is the application window's again, as the rest of the program expects.
TEST_F(WidgetPlaceTest, LeavingTheDesktopGivesTheFirstOwnerBack) {
    placer_->Apply(WidgetPlace::OnDesktop);
    placer_->Apply(WidgetPlace::OnTop);
    EXPECT_EQ(GetWindow(widget_, GW_OWNER), owner_);
    EXPECT_TRUE(Topmost(widget_));
}

} // namespace
