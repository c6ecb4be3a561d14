#pragma once

// The frame reader (MclReadFrames): a picture's frames with alpha, and what the converter
// takes of it for a GIF's first frame.

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <optional>

#include "win32/os/mcl_def.h"

namespace tov::mcl {

// A number from the decoder's metadata; nothing when it is absent or no number.
std::optional<std::uint32_t> ReadNumber(IWICMetadataQueryReader* reader, const wchar_t* name);

// Reads the top-left width x height of the frame as straight BGRA rows of width * 4 bytes.
bool ReadStraightPixels(IWICImagingFactory* factory, IWICBitmapFrameDecode* decode, UINT width,
                        UINT height, std::uint8_t* out);

// The frames in one block for MclFreeFrames; throws ConvertError.
MclFrames* ReadFrames(const char* downloadPath, std::uint32_t flags);

} // namespace tov::mcl
