#pragma once

#include <cstdint>

// The functions of libmcl-2.2.5.dll. The program links them through the import library, so
// the loader binds them at start and Tov.Exe does not run without the DLL.
//
// MclQuickConvert decodes the image file at downloadPath and writes it as a 24-bit Windows
// bitmap file at convertedPath. On failure nothing is left at convertedPath (an older file
// there is removed too). The five numbers are accepted and ignored.
extern "C" std::int32_t __stdcall MclQuickConvert(const char* convertedPath,
                                                  const char* downloadPath, std::uint32_t,
                                                  std::uint32_t, std::uint32_t, std::uint32_t,
                                                  std::uint32_t);

// The frames of a picture, for playing an animation and for drawing with alpha. Plain C
// types only, so the program and the library need agree on nothing but this layout.
struct MclFrame {
    // The frame's place and size on the canvas, already clipped to it (0 x 0 when it lies
    // wholly outside; Pixels is then null).
    std::uint32_t Left;
    std::uint32_t Top;
    std::uint32_t Width;
    std::uint32_t Height;
    // As the file gives it (a GIF's hundredths in milliseconds), 0 when it gives none.
    std::uint32_t DelayMs;
    // The GIF disposal method as the file gives it: 0 none given, 1 keep, 2 restore to
    // background, 3 restore to previous, 4 to 7 reserved; 0 for other formats.
    std::uint32_t Disposal;
    // 1 when the frame has a transparent colour (GIF), else 0.
    std::uint32_t Transparent;
    // Width * Height pixels of 32-bit BGRA with straight alpha, top-down rows of Width * 4
    // bytes.
    const std::uint8_t* Pixels;
};

struct MclFrames {
    // The picture's canvas (a GIF's logical screen, grown to hold the first frame).
    std::uint32_t CanvasWidth;
    std::uint32_t CanvasHeight;
    // The NETSCAPE2.0 loop count: -1 without one (plays once), 0 forever, n: once and n
    // times again.
    std::int32_t LoopCount;
    // At least 1.
    std::uint32_t FrameCount;
    // kMclFramesCut and nothing else so far.
    std::uint32_t Flags;
    const MclFrame* Frames;
};

// Decodes the picture at downloadPath into its frames: all of a GIF's, or with
// kMclFirstFrameOnly only the first; other formats give their first frame. On kMclOk *frames
// is the result, to be given back to MclFreeFrames; on failure it is null. More than 1000
// frames, or canvases of the frames together over 256 MiB, give kMclTooLarge; a frame that
// cannot be decoded ends the frames at the one before it (kMclFramesCut), or, the first,
// gives kMclUnreadable. The converted bitmap of MclQuickConvert is no business of this.
extern "C" std::int32_t __stdcall MclReadFrames(const char* downloadPath, std::uint32_t flags,
                                                MclFrames** frames);

// Frees what MclReadFrames gave; null is passed over.
extern "C" void __stdcall MclFreeFrames(MclFrames* frames);

namespace tov::win32 {

// Flags of MclReadFrames.
inline constexpr std::uint32_t kMclFirstFrameOnly = 1;
// In MclFrames::Flags: a broken frame ended the frames early.
inline constexpr std::uint32_t kMclFramesCut = 1;

// Results of MclQuickConvert and MclReadFrames. The refresh loads the file only after kMclOk.
inline constexpr std::int32_t kMclOk = 0;
inline constexpr std::int32_t kMclBadArgument = 1;
// Missing, not an image, or damaged.
inline constexpr std::int32_t kMclUnreadable = 2;
// Over 100 megapixels or over 32768 pixels on a side; for MclReadFrames also the frames'
// bounds.
inline constexpr std::int32_t kMclTooLarge = 3;
inline constexpr std::int32_t kMclWriteFailed = 4;
// Anything else: out of memory, COM not available.
inline constexpr std::int32_t kMclFailed = 5;

} // namespace tov::win32
