#pragma once

#include <cstddef>
#include <string>

namespace tov::win32 {

// Creates or replaces the file with exactly these bytes; raises tov::Error.
void WriteWholeFile(const std::string& path, const char* data, std::size_t size);

// Deletes the file; a missing one is no error. Raises tov::Error when it cannot be removed
// or is still there afterwards (deleted while another process holds it open).
void DeleteWholeFile(const std::string& path);

} // namespace tov::win32
