/*
 * Converts ANSI code page text to UTF-16 and UTF-8, each time asking the system for the needed
 * length first and then converting into a buffer of that size.
 */
#include "win32/os/text.h"

#include <windows.h>

namespace tov::win32 {

std::wstring AnsiToWide(const std::string& text) {
    // MultiByteToWideChar fails on a zero length, so empty text returns early.
    if (text.empty()) {
        return std::wstring();
    }
    const int length = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), n);
    return wide;
}

std::u16string AnsiToUtf16(const std::string& text) {
    const std::wstring wide = AnsiToWide(text);
    // wchar_t is 16 bits on Windows, so the units copy one to one.
    return std::u16string(wide.begin(), wide.end());
}

std::string AnsiToUtf8(const std::string& text) {
    const std::wstring wide = AnsiToWide(text);
    if (wide.empty()) {
        return std::string();
    }
    const int wideLength = static_cast<int>(wide.size());
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

} // namespace tov::win32
