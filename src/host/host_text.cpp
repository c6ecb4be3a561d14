/*
 * Converts ANSI text to UTF-8 by way of UTF-16.
 */
#include "host/host_text.h"

#include "win32/win_error.h"

#include <windows.h>

namespace tov::win32 {

std::string AnsiToUtf8(const std::string& text) {
    const std::wstring wide = AnsiToWide(text);
    if (wide.empty()) {
        return std::string();
    }
    const int wideLength = static_cast<int>(wide.size());
    // Sized by a first call with no buffer and filled by a second; the explicit length adds no
    // terminating zero, and empty input returns early instead of converting zero characters.
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

} // namespace tov::win32
