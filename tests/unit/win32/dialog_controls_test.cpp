/*
 * Checks that the Tooltip wrapper keeps one tool over a rectangle of its owner, and that text and
 * area changes reach the tooltip control itself. The results are read back through common-controls
 * messages rather than from the wrapper's own state. An Application supplies a real owner window,
 * so the control is created over it as in the program.
 */
#include "win32/ui/dialog_controls.h"

#include "win32/ui/application.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>

namespace {

using tov::win32::Tooltip;

// What the tooltip window itself holds for the one tool over a rectangle of `owner`.
struct ToolState {
    std::string text;
    RECT rect;
};

// Queries the control for the tool with id 1 on owner. TTM_GETTEXTA fills the 256-byte buffer that
// lpszText points at, and its wParam caps the copy at that size.
ToolState AreaTool(const Tooltip& tip, HWND owner) {
    char text[256] = {};
    TTTOOLINFOA info = {};
    info.cbSize = TTTOOLINFOA_V2_SIZE;
    info.hwnd = owner;
    info.uId = 1;
    info.lpszText = text;
    SendMessageA(tip.Handle(), TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&info));
    SendMessageA(tip.Handle(), TTM_GETTEXTA, sizeof(text), reinterpret_cast<LPARAM>(&info));
    return ToolState{text, info.rect};
}

TEST(Tooltip, AreaHintFollowsItsTextAndRectangle) {
    tov::win32::Application app(GetModuleHandleA(nullptr));
    HWND owner = app.Handle();
    Tooltip tip;
    tip.SetText("before"); // a text set before attaching is the first one shown
    tip.Attach(owner, RECT{0, 0, 81, 37});
    ASSERT_TRUE(tip.Handle());
    EXPECT_EQ(SendMessageA(tip.Handle(), TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_TRUE(GetWindowLongPtrA(tip.Handle(), GWL_STYLE) & TTS_ALWAYSTIP);

    ToolState state = AreaTool(tip, owner);
    EXPECT_EQ(state.text, "before");
    EXPECT_EQ(state.rect.right, 81);
    EXPECT_EQ(state.rect.bottom, 37);

    tip.SetText("3 min \"http://127.0.0.1/a&b.png\"");
    tip.SetArea(RECT{0, 0, 640, 480});
    state = AreaTool(tip, owner);
    EXPECT_EQ(state.text, "3 min \"http://127.0.0.1/a&b.png\"");
    EXPECT_EQ(state.rect.right, 640);
    EXPECT_EQ(state.rect.bottom, 480);
    EXPECT_EQ(SendMessageA(tip.Handle(), TTM_GETTOOLCOUNT, 0, 0), 1);
}

} // namespace
