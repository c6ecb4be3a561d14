/*
 * Turns Windows error codes into text and exceptions, and widens ANSI text to UTF-16.
 * SystemMessage has FormatMessageA allocate the buffer, copies the text out and frees the buffer
 * with LocalFree, then trims line ends, spaces and periods from the end. ThrowLastError wraps that
 * text for GetLastError() in tov::Error. AnsiToWide measures first and converts second, both in
 * the ANSI code page.
 */
#include "win32/win_error.h"

#include "core/error.h"

namespace tov::win32 {

std::string SystemMessage(DWORD code) {
    char* buffer = nullptr;
    DWORD len = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text;
    if (buffer) {
        text.assign(buffer, len);
        LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    // A failed lookup leaves buffer null and text empty, so unknown codes read as "System error
    // 12345" rather than as an empty message.
    if (text.empty()) {
        text = "System error " + std::to_string(code);
    }
    return text;
}

void ThrowLastError() {
    throw Error(SystemMessage(GetLastError()));
}

std::wstring AnsiToWide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

} // namespace tov::win32
