#pragma once

// The converter (MclQuickConvert): the download's first frame as a 24-bit bottom-up bitmap
// file, transparent parts over the button face.

namespace tov::mcl {

// Throws ConvertError.
void Convert(const char* convertedPath, const char* downloadPath);

} // namespace tov::mcl
