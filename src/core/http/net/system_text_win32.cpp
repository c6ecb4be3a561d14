/*
 * Turns a Windows error code into the system's message text: FormatMessageA allocates the buffer,
 * the text is copied into a std::string and the buffer freed, then trailing line ends, spaces and
 * periods are trimmed.
 */
#include "core/http/net/system_text_win32.h"

#include <windows.h>

namespace tov::net {

std::string SystemMessageText(unsigned long code) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message;
    if (length != 0 && text != nullptr) {
        message.assign(text, length);
        ::LocalFree(text);
    }
    // Trimmed so that callers such as StatusText can append " (code)" right after the sentence.
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

} // namespace tov::net
