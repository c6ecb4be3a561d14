#pragma once

#include <cstddef>
#include <string>

namespace tov::win32 {

// Creates or replaces the file with exactly these bytes; raises tov::Error.
void WriteWholeFile(const std::string& path, const char* data, std::size_t size);

} // namespace tov::win32
