#pragma once

#include <windows.h>

#include <string>

namespace tov::win32 {

// The system's own text for an error code, without its line end.
std::string SystemMessage(DWORD code);

// Raises tov::Error with the system's text of GetLastError().
[[noreturn]] void ThrowLastError();

} // namespace tov::win32
