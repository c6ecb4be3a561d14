// The least a Win32 window program does: one borderless window of the placeholder's size,
// painted with one colour, and a message loop. The yardstick for the widget's start-up and
// idle cost under the same Wine.
//
//   tov_bench_minimal [LEFT TOP]

#include <windows.h>

#include <cstdlib>

namespace {

LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(wnd, &ps);
        HBRUSH brush = CreateSolidBrush(RGB(0x66, 0x99, 0xCC));
        FillRect(dc, &ps.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(wnd, &ps);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(wnd, msg, wParam, lParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    int left = 100;
    int top = 100;
    if (__argc >= 3) {
        left = std::atoi(__argv[1]);
        top = std::atoi(__argv[2]);
    }
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &WndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "TovBenchMinimal";
    if (!RegisterClassExA(&wc)) {
        return 1;
    }
    HWND wnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, "minimal",
                               WS_POPUP, left, top, 80, 32, nullptr, nullptr, instance, nullptr);
    if (!wnd) {
        return 1;
    }
    ShowWindow(wnd, SW_SHOWNORMAL);
    UpdateWindow(wnd);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
