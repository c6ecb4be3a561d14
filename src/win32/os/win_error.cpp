/*
 * Turns system error codes into message text: SystemText fetches and trims the system's text, and
 * the public functions add a fallback or a hex code.
 */
#include "win32/os/win_error.h"

#include "core/text/error.h"

#include <cstdio>

namespace tov::win32 {

namespace {

std::string SystemText(DWORD code) {
    char* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, which
    // LocalFree releases.
    DWORD len = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text;
    if (buffer) {
        text.assign(buffer, len);
        LocalFree(buffer);
    }
    // Trailing line ends, spaces and stops are dropped, so "Access is denied.\r\n" becomes "Access
    // is denied".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

} // namespace

std::string SystemMessage(DWORD code, const char* unknown) {
    const std::string text = SystemText(code);
    return text.empty() ? std::string(unknown) + " " + std::to_string(code) : text;
}

std::string StatusMessage(long status) {
    const std::string text = SystemText(static_cast<DWORD>(status));
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(status));
    return text.empty() ? std::string("error ") + code : text + " (" + code + ")";
}

void ThrowLastError() {
    throw Error(SystemMessage(GetLastError()));
}

} // namespace tov::win32
