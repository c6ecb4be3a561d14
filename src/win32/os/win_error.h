#pragma once

#include <windows.h>

#include <string>

namespace tov::win32 {

// The system's own text for an error code, without its line end and closing stop; when the
// system has none, unknown and the code ("System error 5").
std::string SystemMessage(DWORD code, const char* unknown = "System error");

// The same for a status of the HRESULT kind, with its code in hex: "<text> (0x80090308)", or
// "error 0x80090308" when the system has no text.
std::string StatusMessage(long status);

// Raises tov::Error with the system's text of GetLastError().
[[noreturn]] void ThrowLastError();

} // namespace tov::win32
