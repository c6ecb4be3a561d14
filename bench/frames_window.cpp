// The least a program does to play an animation whose frames are already composed: frames of
// 32-bit pixels in memory, one window, one timer a frame, each frame drawn with
// SetDIBitsToDevice. The yardstick for what a playing animation costs the widget under the
// same Wine.
//
//   tov_bench_frames WIDTH HEIGHT FRAMES DELAY_MS [LEFT TOP]

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// These globals are shared by WinMain, which sets them, and WndProc, which reads them. Without at
// least four arguments the program shows 20 frames of 640x480 at 100 ms.
int width = 640;
int height = 480;
int frameCount = 20;
UINT delayMs = 100;
// This is the index of the frame to paint, in 0..frameCount-1. The timer advances it.
int shown = 0;
// Holds all frames back to back, width*height*4 bytes each. At 640x480 that is 1,228,800 bytes per
// frame and 24,576,000 for 20 frames.
std::vector<std::uint8_t> pixels;
constexpr UINT_PTR kFrameTimer = 1;

LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(wnd, &ps);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height makes the DIB top-down, so the first row in memory is the window's top
        // row.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
        // Draws the whole frame whatever the update region is. Frame 3 starts 3*frameBytes into
        // pixels.
        SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height,
                          pixels.data() + shown * frameBytes, &info, DIB_RGB_COLORS);
        EndPaint(wnd, &ps);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kFrameTimer) {
            // Wraps after the last frame: with 20 frames, frame 19 is followed by frame 0.
            shown = (shown + 1) % frameCount;
            SetTimer(wnd, kFrameTimer, delayMs, nullptr);
            // FALSE skips erasing the background because the frame covers the whole client area.
            InvalidateRect(wnd, nullptr, FALSE);
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(wnd, msg, wParam, lParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // atoi turns non-numbers into 0. A width, height or frame count of 0 or less then ends the
    // program with code 2.
    if (__argc >= 5) {
        width = std::atoi(__argv[1]);
        height = std::atoi(__argv[2]);
        frameCount = std::atoi(__argv[3]);
        delayMs = static_cast<UINT>(std::atoi(__argv[4]));
    }
    int left = 0;
    int top = 0;
    if (__argc >= 7) {
        left = std::atoi(__argv[5]);
        top = std::atoi(__argv[6]);
    }
    if (width <= 0 || height <= 0 || frameCount <= 0) {
        return 2;
    }
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
    pixels.resize(frameBytes * frameCount);
    for (int f = 0; f < frameCount; ++f) {
        for (std::size_t i = 0; i < frameBytes; i += 4) {
            std::uint8_t* p = pixels.data() + f * frameBytes + i;
            // Bytes are stored blue, green, red, alpha and wrap modulo 256. In frame 1 at byte
            // offset 2048 this gives B=13, G=2 and R=244.
            p[0] = static_cast<std::uint8_t>(f * 13);
            p[1] = static_cast<std::uint8_t>(i >> 10);
            p[2] = static_cast<std::uint8_t>(255 - f * 11);
            p[3] = 255;
        }
    }
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.lpszClassName = "TovBenchFrames";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    // A popup has no frame, so the client area is exactly width x height.
    HWND wnd = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, wc.lpszClassName, "Frames",
                               WS_POPUP | WS_VISIBLE, left, top, width, height, nullptr, nullptr,
                               instance, nullptr);
    if (!wnd) {
        return 1;
    }
    SetTimer(wnd, kFrameTimer, delayMs, nullptr);
    MSG msg;
    // Runs until WM_DESTROY posts WM_QUIT, for which GetMessageA returns 0. A return of -1 on
    // error also ends the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
