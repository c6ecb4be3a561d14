#pragma once

#include "win32/os/picture.h"

#include <string>

namespace tov::win32 {

// Loads a Windows bitmap file (1, 4, 8, 16, 24 or 32 bits per pixel, uncompressed or
// bit fields, bottom-up or top-down) into a new picture, built apart from anything
// shown. Throws tov::Error when the file is missing, truncated, not a bitmap, of a
// form not read here, or claims a size beyond 100 megapixels or 32768 pixels a side.
Picture LoadBitmapFile(const std::string& path);

// The same, into the spare's bitmap when the spare is one loaded before from a file of the
// same size and form: the spare is then moved into the result. Otherwise a new bitmap is made
// and the spare is left alone. On failure the spare keeps its bitmap (its pixels undefined),
// so that whatever is shown stays whole.
Picture LoadBitmapFile(const std::string& path, Picture& spare);

} // namespace tov::win32
