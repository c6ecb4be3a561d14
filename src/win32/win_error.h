#pragma once

#include <windows.h>

#include <string>

namespace tov::win32 {

// The system's own text for an error code, without its line end.
std::string SystemMessage(DWORD code);

// Raises tov::Error with the system's text of GetLastError().
[[noreturn]] void ThrowLastError();

// UTF-16 from ANSI text, for the few calls that have no ANSI form.
std::wstring AnsiToWide(const std::string& text);

} // namespace tov::win32
