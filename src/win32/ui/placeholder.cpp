/*
 * Paints the placeholder into a new 24-bit DIB section through a memory DC: the blue ground first,
 * then the text. A failed creation raises the last system error. The drawing stays in an inner
 * scope, so the font and the bitmap are deselected from the DC before the bitmap goes to the
 * Picture.
 */
#include "win32/ui/placeholder.h"

#include "win32/os/win_error.h"

namespace tov::win32 {

Picture MakePlaceholderPicture() {
    constexpr int kWidth = 80;
    constexpr int kHeight = 32;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap) {
        ThrowLastError();
    }
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc) {
        ThrowLastError();
    }
    {
        SelectGuard selectBitmap(dc.Get(), bitmap.Get());
        RECT all = {0, 0, kWidth, kHeight};
        UniqueBrush ground(CreateSolidBrush(RGB(0x66, 0x99, 0xCC)));
        FillRect(dc.Get(), &all, ground.Get());

        // A negative height asks for a character height of 11 pixels rather than a cell height.
        UniqueFont font(CreateFontA(-11, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                                    DEFAULT_PITCH | FF_SWISS, "MS Sans Serif"));
        SelectGuard selectFont(dc.Get(), font.Get());
        SetBkMode(dc.Get(), TRANSPARENT);
        SetTextColor(dc.Get(), RGB(0xFF, 0x00, 0x00));
        const char text[] = "Error Reading";
        SIZE extent = {};
        GetTextExtentPoint32A(dc.Get(), text, static_cast<int>(sizeof(text) - 1), &extent);
        // The text keeps a one-pixel border on every side; its measured width decides between one
        // line and two.
        RECT inner = {1, 1, kWidth - 1, kHeight - 1};
        // One line when it fits, else the two words on two lines.
        UINT format = extent.cx <= inner.right - inner.left ? DT_CENTER | DT_VCENTER | DT_SINGLELINE
                                                            : DT_CENTER | DT_WORDBREAK;
        if (!(format & DT_SINGLELINE)) {
            inner.top = (kHeight - 2 * extent.cy) / 2;
        }
        DrawTextA(dc.Get(), text, -1, &inner, format | DT_NOPREFIX);
        // Finishes the batched GDI drawing before the bits are handed on.
        GdiFlush();
    }
    return Picture(std::move(bitmap), kWidth, kHeight);
}

} // namespace tov::win32
