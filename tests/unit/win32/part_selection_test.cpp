/*
 * Tests drive a PartSelection through a real popup window. SelectingProc hands each message to the
 * selection reached through the file-scope pointer, and paints the window white when the selection
 * does not claim the message. The fixture registers the class once, creates and shows the window,
 * then builds the selection with a callback that stores the press and release points in marked_.
 * Play sends each scripted message synchronously, so every step has taken effect before the next
 * one starts. TearDown clears the pointer before destroying the selection, so the procedure never
 * reaches a freed object while the window goes away.
 */
#include "win32/ui/part_selection.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

using tov::ScreenPoint;
using tov::win32::PartSelection;

// SelectingProc has no other route to the fixture's selection. It is null before SetUp finishes
// and after TearDown begins, and messages then get only the default handling.
PartSelection* selection = nullptr;

// A message the selection claims returns 0 with no painting and no default processing. All other
// messages fall through, so WM_PAINT keeps the client area white for the pixel checks.
LRESULT CALLBACK SelectingProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (selection && selection->Message(msg, wParam, lParam)) {
        return 0;
    }
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(wnd, &ps);
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(wnd, &ps);
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

// One scripted message. Play packs x and y into lParam as client coordinates, and wParam carries
// the button or key state.
struct Step {
    UINT msg;
    WPARAM wParam;
    int x;
    int y;
};

using Marked = std::optional<std::pair<ScreenPoint, ScreenPoint>>;

class PartSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The static local registers the class only in the first SetUp. Later tests reuse it,
        // since registering the same name again would fail.
        static const ATOM cls = [] {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = &SelectingProc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = "TovPartSelectionTest";
            return RegisterClassA(&wc);
        }();
        (void)cls;
        wnd_ = CreateWindowExA(0, "TovPartSelectionTest", "", WS_POPUP, 50, 50, 200, 150, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
        ShowWindow(wnd_, SW_SHOW);
        UpdateWindow(wnd_);
        // The callback only stores the pair, so marked_ stays empty unless the selection reports a
        // finished drag.
        selection_ =
            std::make_unique<PartSelection>(wnd_, [this](ScreenPoint press, ScreenPoint release) {
                marked_ = std::make_pair(press, release);
            });
        selection = selection_.get();
    }
    void TearDown() override {
        selection = nullptr;
        selection_.reset();
        DestroyWindow(wnd_);
    }
    // The mouse and keys as the system delivers them; this proves the reaction to them.
    void Play(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            // SendMessageA runs the window procedure directly and returns when it is done, so no
            // message loop is needed.
            SendMessageA(wnd_, s.msg, s.wParam, MAKELPARAM(s.x, s.y));
        }
    }
    // Reads through the window's own DC, so it sees what is on screen there, outline included.
    COLORREF Pixel(int x, int y) {
        HDC dc = GetDC(wnd_);
        const COLORREF colour = GetPixel(dc, x, y);
        ReleaseDC(wnd_, dc);
        return colour;
    }

    HWND wnd_ = nullptr;
    std::unique_ptr<PartSelection> selection_;
    Marked marked_;
};

TEST_F(PartSelectionTest, ReportsADragInAnyDirectionAndNothingWhenCancelled) {
    const struct {
        const char* name;
        std::vector<Step> steps;
        Marked marked;
    } cases[] = {
        {"down right",
         {{WM_LBUTTONDOWN, MK_LBUTTON, 10, 12},
          {WM_MOUSEMOVE, MK_LBUTTON, 40, 30},
          {WM_LBUTTONUP, 0, 60, 45}},
         std::make_pair(ScreenPoint{10, 12}, ScreenPoint{60, 45})},
        {"up left",
         {{WM_LBUTTONDOWN, MK_LBUTTON, 150, 100},
          {WM_MOUSEMOVE, MK_LBUTTON, 20, 5},
          {WM_LBUTTONUP, 0, 20, 5}},
         std::make_pair(ScreenPoint{150, 100}, ScreenPoint{20, 5})},
        {"escape",
         {{WM_LBUTTONDOWN, MK_LBUTTON, 10, 10},
          {WM_MOUSEMOVE, MK_LBUTTON, 50, 50},
          {WM_KEYDOWN, VK_ESCAPE, 0, 0},
          {WM_LBUTTONUP, 0, 50, 50}},
         std::nullopt},
        {"right click",
         {{WM_RBUTTONDOWN, MK_RBUTTON, 30, 30},
          {WM_RBUTTONUP, 0, 30, 30},
          {WM_LBUTTONDOWN, MK_LBUTTON, 10, 10},
          {WM_LBUTTONUP, 0, 50, 50}},
         std::nullopt},
        {"release with no press", {{WM_LBUTTONUP, 0, 50, 50}}, std::nullopt},
    };
    // Each case starts with marked_ cleared and a fresh Start, and ends with Cancel, so a case
    // that leaves the selection active cannot leak into the next one.
    for (const auto& c : cases) {
        marked_.reset();
        selection_->Start();
        EXPECT_EQ(GetCapture(), wnd_) << c.name;
        Play(c.steps);
        EXPECT_EQ(marked_, c.marked) << c.name;
        // Inactivity and released capture are checked only after a completed drag. The other cases
        // may still hold state, which the Cancel below clears.
        if (c.marked) {
            EXPECT_FALSE(selection_->Active()) << c.name;
            EXPECT_NE(GetCapture(), wnd_) << c.name;
        }
        selection_->Cancel();
    }
}

TEST_F(PartSelectionTest, TheOutlineShowsWhileDraggingAndGoesWithTheRelease) {
    const COLORREF white = RGB(255, 255, 255);
    ASSERT_EQ(Pixel(10, 10), white);
    selection_->Start();
    Play({{WM_LBUTTONDOWN, MK_LBUTTON, 10, 10}, {WM_MOUSEMOVE, MK_LBUTTON, 90, 70}});
    // Somewhere on its top edge the outline has inverted the picture.
    bool drawn = false;
    for (int x = 10; x < 20; ++x) {
        drawn = drawn || Pixel(x, 10) != white;
    }
    EXPECT_TRUE(drawn);
    Play({{WM_MOUSEMOVE, MK_LBUTTON, 120, 100}, {WM_LBUTTONUP, 0, 120, 100}});
    // The first drag went from 10,10 to 90,70, so rows 10 and 70 hold its top and bottom edges,
    // and 90,40 lies on its right edge. Row 10 up to x 129 also spans the second outline's top
    // edge, which ends at 120.
    for (int x = 10; x < 130; ++x) {
        ASSERT_EQ(Pixel(x, 10), white) << x;
        ASSERT_EQ(Pixel(x, 70), white) << x;
    }
    EXPECT_EQ(Pixel(90, 40), white);
}

// Another window taking the mouse away ends the choice, as Esc does.
TEST_F(PartSelectionTest, LosingTheCaptureCancels) {
    selection_->Start();
    Play({{WM_LBUTTONDOWN, MK_LBUTTON, 10, 10}});
    // Start took the capture. Releasing it here makes the window lose it while the button is still
    // down.
    ReleaseCapture();
    EXPECT_FALSE(selection_->Active());
    // The release finds no choice in progress, so nothing is reported.
    Play({{WM_LBUTTONUP, 0, 50, 50}});
    EXPECT_FALSE(marked_);
}

} // namespace
