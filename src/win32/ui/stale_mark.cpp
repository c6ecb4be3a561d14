/*
 * Draws the stale badge onto a device context by round-tripping the badge's square through a
 * 32-bit DIB section. PlaceStaleBadge sizes and places the square inside the picture. The pixels
 * under it are copied in, DrawStaleBadgeAt paints into the buffer, and the square is copied back.
 * Any failed step returns false before anything reaches dc.
 */
#include "win32/ui/stale_mark.h"

#include "core/image/stale_badge.h"
#include "win32/os/handles.h"
#include "win32/os/picture.h"

#include <cstdint>

namespace tov::win32 {

bool DrawStaleMark(HDC dc, const RECT& picture, UINT dpi) {
    // An empty or inverted rectangle draws nothing.
    if (picture.right <= picture.left || picture.bottom <= picture.top) {
        return false;
    }
    const auto width = static_cast<std::uint32_t>(picture.right - picture.left);
    const auto height = static_cast<std::uint32_t>(picture.bottom - picture.top);
    const StaleBadgeBox box = PlaceStaleBadge(width, height, dpi);
    // A zero-sized box means no badge is placed for this picture.
    if (box.size == 0) {
        return false;
    }
    const int size = static_cast<int>(box.size);
    const int left = picture.left + static_cast<int>(box.x);
    const int top = picture.top + static_cast<int>(box.y);

    // A top-down 32-bit section of the badge's square: the corner of what dc shows comes in,
    // the badge is drawn over it, and the square goes back.
    const BITMAPINFO info = TopDownBitmapInfo(size, size);
    void* bits = nullptr;
    const UniqueMemoryDc memory(CreateCompatibleDC(dc));
    const UniqueBitmap section(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // Without the memory DC, the section or its bits pointer there is nothing to draw into.
    if (!memory || !section || bits == nullptr) {
        return false;
    }
    const SelectGuard selected(memory.Get(), section.Get());
    if (!BitBlt(memory.Get(), 0, 0, size, size, dc, left, top, SRCCOPY)) {
        return false;
    }
    // GDI must finish writing the section before its bits are touched directly.
    GdiFlush();
    // Each row is size × 4 bytes of 32-bit pixels, so a 16-pixel badge has a 64-byte stride. The
    // badge fills the whole buffer from its origin.
    DrawStaleBadgeAt(
        {static_cast<std::uint8_t*>(bits), box.size, box.size, std::int64_t{size} * 4, 4},
        {0, 0, box.size});
    const bool drawn = BitBlt(dc, left, top, size, size, memory.Get(), 0, 0, SRCCOPY) != FALSE;
    return drawn;
}

} // namespace tov::win32
