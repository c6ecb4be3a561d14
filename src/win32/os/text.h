#pragma once

#include <string>

namespace tov::win32 {

// Conversions out of the ANSI code page, where our text lives: UTF-16 for the few calls
// that have no ANSI form, UTF-8 for what browsers read in manifests and messages.
std::wstring AnsiToWide(const std::string& text);
std::u16string AnsiToUtf16(const std::string& text);
std::string AnsiToUtf8(const std::string& text);

} // namespace tov::win32
