#pragma once

#include <windows.h>

namespace tov::win32 {

// Draws the mark of a picture no longer confirmed over the picture painted in picture (device
// units of dc) at the monitor's dpi: the same badge and the same rule for small pictures as
// tov::DrawStaleBadge, which a premultiplied buffer for UpdateLayeredWindow takes directly.
// The badge's pixels are read from dc, drawn and put back; false when nothing was drawn.
bool DrawStaleMark(HDC dc, const RECT& picture, UINT dpi);

} // namespace tov::win32
