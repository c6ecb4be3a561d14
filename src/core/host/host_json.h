#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tov {

// A struct rather than std::pair: a pair of the still incomplete JsonValue does not compile
// with every standard library (clang's reading of libstdc++ refuses it).
struct JsonMember;

// A JSON value as the browser extension's host reads it. Numbers keep the text they were
// written with, so that a field can be checked for an exact integer.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Kind Type = Kind::Null;
    bool Bool = false;
    std::string Text; // a string's UTF-8 text, or a number as written
    std::vector<JsonValue> Items;
    std::vector<JsonMember> Members; // in order; names are unique

    // The member of an object with exactly that name, or nullptr.
    const JsonValue* Find(std::string_view name) const;
};

struct JsonMember {
    std::string first; // the name
    JsonValue second;
};

// Deepest nesting of arrays and objects the parser accepts.
inline constexpr std::size_t kMaxJsonDepth = 32;

// Parses one JSON text (RFC 8259) strictly: UTF-8 only, no byte order mark, no comments,
// no trailing commas, nothing after the value, no lone surrogates, no repeated member
// names. Fails with a tov::Error that names the byte offset.
JsonValue ParseJson(std::string_view text);

// A JSON string literal of UTF-8 text: quotes, backslashes and control characters escaped.
std::string JsonQuote(std::string_view utf8);

} // namespace tov
