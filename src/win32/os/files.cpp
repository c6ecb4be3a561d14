/*
 * Writes a file in one go, replacing any file already there, or deletes one. Deleting treats an
 * absent file as success and then checks that the name is really gone.
 */
#include "win32/os/files.h"

#include "core/text/error.h"
#include "win32/os/handles.h"
#include "win32/os/win_error.h"

#include <windows.h>

namespace tov::win32 {

void WriteWholeFile(const std::string& path, const char* data, std::size_t size) {
    // Share mode 0 keeps others from opening the file while it is written, and CREATE_ALWAYS
    // truncates an existing file.
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        ThrowLastError();
    }
    while (size > 0) {
        // WriteFile takes a DWORD count, so writes are capped at 1 GiB each; a 3 GiB buffer takes
        // at least three calls. Advancing by written also covers partial writes.
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file.Get(), data, chunk, &written, nullptr)) {
            ThrowLastError();
        }
        data += written;
        size -= written;
    }
}

void DeleteWholeFile(const std::string& path) {
    if (!DeleteFileA(path.c_str())) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            throw Error(SystemMessage(error));
        }
        return;
    }
    // A successful DeleteFileA may leave the name in place while another handle keeps the file
    // open.
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        throw Error(path + " is still there after its deletion");
    }
}

} // namespace tov::win32
