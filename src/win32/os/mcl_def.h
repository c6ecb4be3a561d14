#pragma once

#include <cstdint>

// The one function of libmcl-2.2.5.dll. The program links it through the import
// library, so the loader binds it at start and Tov.Exe does not run without the DLL.
//
// Decodes the image file at downloadPath and writes it as a 24-bit Windows bitmap
// file at convertedPath. On failure nothing is left at convertedPath (an older file
// there is removed too). The five numbers are accepted and ignored.
extern "C" std::int32_t __stdcall MclQuickConvert(const char* convertedPath,
                                                  const char* downloadPath, std::uint32_t,
                                                  std::uint32_t, std::uint32_t, std::uint32_t,
                                                  std::uint32_t);

namespace tov::win32 {

// Results of MclQuickConvert. The refresh loads the file only after kMclOk.
inline constexpr std::int32_t kMclOk = 0;
inline constexpr std::int32_t kMclBadArgument = 1;
// Missing, not an image, or damaged.
inline constexpr std::int32_t kMclUnreadable = 2;
// Over 100 megapixels or over 32768 pixels on a side.
inline constexpr std::int32_t kMclTooLarge = 3;
inline constexpr std::int32_t kMclWriteFailed = 4;
// Anything else: out of memory, COM not available.
inline constexpr std::int32_t kMclFailed = 5;

} // namespace tov::win32
