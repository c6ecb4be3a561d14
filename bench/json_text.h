#pragma once

#include <string>

namespace tov::bench {

// Text in the system's ANSI code page as a JSON string: through UTF-16, so that every
// character survives (as \uXXXX outside printable ASCII).
std::string JsonString(const std::string& text);

} // namespace tov::bench
