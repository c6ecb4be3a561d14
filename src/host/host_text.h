#pragma once

#include <string>

namespace tov::win32 {

// UTF-8 from text in the ANSI code page: what browsers read in manifests and messages.
std::string AnsiToUtf8(const std::string& text);

} // namespace tov::win32
