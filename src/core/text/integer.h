#pragma once

#include <cstdint>
#include <string>

namespace tov {

// Converts an argument or a setting to a 32-bit integer: leading blanks, then
// an optional sign with decimal digits, or (unsigned) hexadecimal after "$",
// "x" or "0x". Anything else raises "'<text>' is not a valid integer value".
int32_t StrToInt(const std::string& text);

} // namespace tov
