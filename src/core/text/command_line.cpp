/*
 * Splits a whole command line byte by byte, as text of the ANSI code page. Backslashes mean
 * nothing here, every control character separates, and a NUL ends the line; the optional lead-byte
 * test keeps a two-byte character whole, so its trail byte is never taken for a quote or a
 * separator.
 */
#include "core/text/command_line.h"

namespace tov {

// Zero is left out, since a NUL ends the line instead of separating.
bool IsArgumentSeparator(unsigned char c) {
    return c >= 1 && c <= 32;
}

std::vector<std::string> SplitCommandLine(const std::string& line,
                                          const LeadBytePredicate& isLeadByte) {
    std::vector<std::string> args;
    const size_t n = line.size();
    size_t i = 0;
    // Advances over one character, two bytes for a lead byte with its trail.
    auto step = [&](std::string* out) {
        size_t len = 1;
        // A lead byte at the end of the line or before a NUL is taken alone.
        if (isLeadByte && isLeadByte(static_cast<unsigned char>(line[i])) && i + 1 < n &&
            line[i + 1] != '\0') {
            len = 2;
        }
        if (out) {
            out->append(line, i, len);
        }
        i += len;
    };
    for (;;) {
        for (;;) {
            while (i < n && IsArgumentSeparator(static_cast<unsigned char>(line[i]))) {
                ++i;
            }
            // A "" where an argument would begin is skipped like a separator, so a "" b gives a
            // and b.
            if (i + 1 < n && line[i] == '"' && line[i + 1] == '"') {
                i += 2;
            } else {
                break;
            }
        }
        if (i >= n || line[i] == '\0') {
            return args;
        }
        std::string arg;
        while (i < n && line[i] != '\0' &&
               !IsArgumentSeparator(static_cast<unsigned char>(line[i]))) {
            if (line[i] == '"') {
                ++i;
                while (i < n && line[i] != '\0' && line[i] != '"') {
                    step(&arg);
                }
                // An unclosed quote runs to the end of the line or the first NUL.
                if (i < n && line[i] == '"') {
                    ++i;
                }
            } else {
                step(&arg);
            }
        }
        if (arg.empty()) {
            // Only a lone quote at the very end leaves nothing; it is no argument.
            return args;
        }
        args.push_back(std::move(arg));
    }
}

} // namespace tov
