#pragma once

#include "win32/os/picture.h"

#include <string>

namespace tov::win32 {

// Loads a Windows bitmap file (1, 4, 8, 16, 24 or 32 bits per pixel, uncompressed or
// bit fields, bottom-up or top-down) into a new picture, built apart from anything
// shown. Throws tov::Error when the file is missing, truncated, not a bitmap, of a
// form not read here, or claims a size beyond 100 megapixels or 32768 pixels a side.
Picture LoadBitmapFile(const std::string& path);

} // namespace tov::win32
