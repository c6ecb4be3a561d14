// libmcl-2.2.5.dll: turns whatever image the system's WIC decoders read into a
// 24-bit bottom-up Windows bitmap file, and hands over a picture's frames with alpha.
// The exports; the converter and the frame reader are files of their own.

#include <windows.h>

#include <cstdint>

#include "mcl/converter.h"
#include "mcl/download.h"
#include "mcl/frame_reader.h"
#include "win32/os/mcl_def.h"

using namespace tov::win32;

extern "C" std::int32_t __stdcall MclQuickConvert(const char* convertedPath,
                                                  const char* downloadPath, std::uint32_t,
                                                  std::uint32_t, std::uint32_t, std::uint32_t,
                                                  std::uint32_t) {
    // Windows calls across this boundary: nothing may escape it.
    try {
        tov::mcl::Convert(convertedPath, downloadPath);
        return kMclOk;
    } catch (const tov::mcl::ConvertError& error) {
        return error.Code();
    } catch (...) {
        return kMclFailed;
    }
}

extern "C" std::int32_t __stdcall MclReadFrames(const char* downloadPath, std::uint32_t flags,
                                                MclFrames** frames) {
    if (frames == nullptr) {
        return kMclBadArgument;
    }
    *frames = nullptr;
    try {
        *frames = tov::mcl::ReadFrames(downloadPath, flags);
        return kMclOk;
    } catch (const tov::mcl::ConvertError& error) {
        return error.Code();
    } catch (...) {
        return kMclFailed;
    }
}

extern "C" void __stdcall MclFreeFrames(MclFrames* frames) {
    if (frames != nullptr) {
        HeapFree(GetProcessHeap(), 0, frames);
    }
}
