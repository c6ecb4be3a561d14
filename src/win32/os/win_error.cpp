#include "win32/os/win_error.h"

#include "core/text/error.h"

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
    if (text.empty()) {
        text = "System error " + std::to_string(code);
    }
    return text;
}

void ThrowLastError() {
    throw Error(SystemMessage(GetLastError()));
}

} // namespace tov::win32
