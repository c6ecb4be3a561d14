#include "win32/os/files.h"

#include "win32/os/handles.h"
#include "win32/os/win_error.h"

#include <windows.h>

namespace tov::win32 {

void WriteWholeFile(const std::string& path, const char* data, std::size_t size) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        ThrowLastError();
    }
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file.Get(), data, chunk, &written, nullptr)) {
            ThrowLastError();
        }
        data += written;
        size -= written;
    }
}

} // namespace tov::win32
