#pragma once

// The frame reader (MclReadFrames): a picture's frames with alpha, and what the converter
// takes of it for a GIF's first frame.

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "win32/os/mcl_def.h"

namespace tov::mcl {

// A number from the decoder's metadata; nothing when it is absent or no number.
std::optional<std::uint32_t> ReadNumber(IWICMetadataQueryReader* reader, const wchar_t* name);

// Reads the top-left width x height of the frame as straight BGRA rows of width * 4 bytes.
bool ReadStraightPixels(IWICImagingFactory* factory, IWICBitmapFrameDecode* decode, UINT width,
                        UINT height, std::uint8_t* out);

class FileView;

// How a JPEG's first frame is turned to be shown (an EXIF orientation, 1 to 8): the decoder's
// metadata, else the file's own Exif block; 1 for anything else.
int FrameOrientation(IWICBitmapDecoder* decoder, IWICBitmapFrameDecode* frame,
                     const FileView& view);

// The frame's stored width x height as straight BGRA rows, turned as the orientation says
// (the sides swapped for 5 to 8): by the system's flip-rotator, or, where it cannot, here.
bool ReadOrientedPixels(IWICImagingFactory* factory, IWICBitmapFrameDecode* decode, UINT width,
                        UINT height, int orientation, std::vector<std::uint8_t>& out);

// The frames in one block for MclFreeFrames; throws ConvertError.
MclFrames* ReadFrames(const char* downloadPath, std::uint32_t flags);

} // namespace tov::mcl
