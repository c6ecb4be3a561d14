#include "win32/ui/snap_surroundings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

HWND MakeWindow(const char* cls, int left, bool shown) {
    // A class of this name that another test's form registered has the form's procedure.
    UnregisterClassA(cls, GetModuleHandleA(nullptr));
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = cls;
    RegisterClassA(&wc); // refused while windows of the class are there, which have it
    HWND wnd = CreateWindowExA(WS_EX_TOOLWINDOW, cls, "", WS_POPUP, left, 40, 100, 50, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
    if (shown) {
        ShowWindow(wnd, SW_SHOWNOACTIVATE);
    }
    return wnd;
}

// Only the other widgets shown count: not the dragged one, not a hidden widget, not a window
// of another kind.
TEST(SnapSurroundings, HoldTheWorkAreasAndTheOtherShownWidgetsOnly) {
    HWND dragged = MakeWindow("TForm1", 10, true);
    HWND other = MakeWindow("TForm1", 300, true);
    HWND hidden = MakeWindow("TForm1", 500, false);
    HWND stranger = MakeWindow("TovSnapStranger", 700, true);

    const tov::SnapSurroundings s = tov::win32::CollectSnapSurroundings(dragged);
    EXPECT_EQ(s.widgets, (std::vector<tov::ScreenRect>{{300, 40, 400, 90}}));
    RECT primary = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &primary, 0);
    EXPECT_EQ(s.workAreas.size(), static_cast<std::size_t>(GetSystemMetrics(SM_CMONITORS)));
    EXPECT_NE(std::find(s.workAreas.begin(), s.workAreas.end(),
                        tov::ScreenRect{primary.left, primary.top, primary.right, primary.bottom}),
              s.workAreas.end());
    EXPECT_EQ(s.dpi, GetDeviceCaps(GetDC(nullptr), LOGPIXELSX));

    for (HWND wnd : {dragged, other, hidden, stranger}) {
        DestroyWindow(wnd);
    }
    UnregisterClassA("TForm1", GetModuleHandleA(nullptr));
}

} // namespace
