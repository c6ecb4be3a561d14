#include "win32/ui/program_icon.h"

#include "win32/os/late_binding.h"

#include <utility>

namespace tov::win32 {

namespace {

// The resource id of the program's icon group.
constexpr WORD kProgramIconId = 1;

// A system metric for a monitor of that DPI: Windows 10 (1607) on asks the system, older ones
// scale the system DPI's metric.
int MetricForDpi(int index, int dpi) {
    using GetSystemMetricsForDpiFunction = int(WINAPI*)(int, UINT);
    static const auto forDpi = LateBound<GetSystemMetricsForDpiFunction>(
        GetModuleHandleA("user32.dll"), "GetSystemMetricsForDpi");
    if (forDpi) {
        if (const int value = forDpi(index, static_cast<UINT>(dpi)); value > 0) {
            return value;
        }
    }
    HDC screen = GetDC(nullptr);
    const int systemDpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) {
        ReleaseDC(nullptr, screen);
    }
    return MulDiv(GetSystemMetrics(index), dpi, systemDpi > 0 ? systemDpi : 96);
}

HICON LoadProgramIcon(int side) {
    return static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr),
                                         MAKEINTRESOURCEA(kProgramIconId), IMAGE_ICON, side, side,
                                         LR_DEFAULTCOLOR));
}

} // namespace

void ProgramIcon::Apply(HWND wnd, int dpi) {
    if (!wnd) {
        return;
    }
    UniqueIcon big(LoadProgramIcon(MetricForDpi(SM_CXICON, dpi)));
    UniqueIcon small(LoadProgramIcon(MetricForDpi(SM_CXSMICON, dpi)));
    if (!big || !small) {
        return;
    }
    SendMessageA(wnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.Get()));
    SendMessageA(wnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.Get()));
    // The window holds the new ones now: the old ones may go.
    big_ = std::move(big);
    small_ = std::move(small);
}

} // namespace tov::win32
