#pragma once

#include <cctype>
#include <cstddef>
#include <string>

namespace tov::test {

// A GoogleTest case name for a table row known by its text: the row's number (names must be
// unique) and the text's letters and digits, everything else as '_', so that a failure says
// which row it was.
inline std::string CaseName(std::size_t index, const std::string& text) {
    std::string name = std::to_string(index) + "_";
    for (const char c : text) {
        const bool alnum = std::isalnum(static_cast<unsigned char>(c)) && c >= 0;
        name += alnum ? c : '_';
    }
    return name;
}

} // namespace tov::test
