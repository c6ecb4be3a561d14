#include "json_text.h"

#include <windows.h>

#include <cstdio>

namespace tov::bench {

std::string JsonString(const std::string& text) {
    std::wstring wide;
    if (!text.empty()) {
        const int n =
            MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        // A failed measure gives n of 0, and the text then comes out as an empty JSON string.
        wide.resize(static_cast<size_t>(n));
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    }
    std::string out = "\"";
    for (const wchar_t c : wide) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out + "\"";
}

} // namespace tov::bench
