/*
 * Checks ParseJson, a strict parser that returns a JsonValue tree and throws tov::Error on
 * anything outside plain JSON, and JsonQuote, which writes a string as a JSON string literal. The
 * tests cover each value kind, escapes and UTF-8, the refused inputs, the nesting bound
 * kMaxJsonDepth, the offset named in errors, and quoting that round-trips through the parser.
 */
#include "core/text/error.h"
#include "core/host/host_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tov::JsonValue;
using tov::ParseJson;

TEST(HostJson, ReadsEachKindOfValue) {
    const JsonValue v = ParseJson(" {\"s\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\", \"n\": -12.5e+3,"
                                  "\"i\":0, \"t\":true, \"f\":false, \"z\":null,"
                                  "\"a\":[1,[],{}], \"o\":{\"k\":\"v\"}}\r\n");
    ASSERT_EQ(v.Type, JsonValue::Kind::Object);
    ASSERT_EQ(v.Members.size(), 8u);
    // Each backslash escape in the input becomes its single character, the escaped slash included.
    EXPECT_EQ(v.Find("s")->Text, "a\"b\\c/d\b\f\n\r\t");
    EXPECT_EQ(v.Find("n")->Type, JsonValue::Kind::Number);
    EXPECT_EQ(v.Find("n")->Text, "-12.5e+3"); // as written
    EXPECT_EQ(v.Find("i")->Text, "0");
    EXPECT_TRUE(v.Find("t")->Bool);
    EXPECT_EQ(v.Find("f")->Type, JsonValue::Kind::Bool);
    EXPECT_FALSE(v.Find("f")->Bool);
    EXPECT_EQ(v.Find("z")->Type, JsonValue::Kind::Null);
    ASSERT_EQ(v.Find("a")->Items.size(), 3u);
    EXPECT_EQ(v.Find("a")->Items[2].Type, JsonValue::Kind::Object);
    EXPECT_EQ(v.Find("o")->Find("k")->Text, "v");
    // Find gives nullptr for an absent name instead of throwing.
    EXPECT_EQ(v.Find("missing"), nullptr);
    EXPECT_EQ(v.Members[0].first, "s"); // order kept
}

TEST(HostJson, DecodesUnicodeEscapesAndKeepsUtf8) {
    const struct {
        const char* json;
        std::string text;
    } cases[] = {
        {"\"\\u0041\\u00e9\\u20AC\"", "A\xC3\xA9\xE2\x82\xAC"},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"}, // a surrogate pair is one character
        {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\"\\u0000\"", std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseJson(c.json).Text, c.text) << c.json;
    }
}

TEST(HostJson, RefusesWhatIsNotStrictJson) {
    // Besides plain syntax faults, the parser refuses bytes after the value, even a vertical tab
    // or a NUL, and literals that are only prefixes. It also refuses numbers with a sign, point or
    // exponent that lacks its digits, unpaired surrogates, and UTF-8 that is overlong, encodes a
    // surrogate, goes past the last code point or has a stray or cut continuation byte.
    const std::string cases[] = {
        "",
        "   ",
        "{",
        "{\"a\":1,}",
        "[1,]",
        "{\"a\" 1}",
        "{a:1}",
        "{'a':1}",
        "{\"a\":1}x",
        "{\"a\":1}{}",
        "{\"a\":1,\"a\":2}", // a repeated name could be read either way
        "\xEF\xBB\xBF{}",    // byte order mark
        "/* c */ {}",
        "01",
        "-",
        "1.",
        ".5",
        "1e",
        "+1",
        "NaN",
        "Infinity",
        "tru",
        "nul",
        "\"abc",
        "\"a\nb\"",    // raw control character
        "\"\\x41\"",   // unknown escape
        "\"\\u12\"",   // short escape
        "\"\\u12G4\"", // bad hex
        "\"\\ud83d\"", // lone high surrogate
        "\"\\ud83d\\u0041\"",
        "\"\\ude00\"",          // lone low surrogate
        "\"\xC0\xAF\"",         // overlong
        "\"\xE0\x80\xAF\"",     // overlong
        "\"\xED\xA0\x80\"",     // surrogate in UTF-8
        "\"\xF4\x90\x80\x80\"", // past U+10FFFF
        "\"\x80\"",             // stray continuation byte
        "\"\xC3\"",             // cut sequence
        "\"\xC3(\"",
        "{\"a\":1}\v",
        std::string("{\"a\":1}\0", 8),
    };
    for (const auto& text : cases) {
        EXPECT_THROW(ParseJson(text), tov::Error) << text;
    }
}

TEST(HostJson, BoundsTheNesting) {
    // Exactly kMaxJsonDepth nested arrays still parse, so the bound counts levels inclusively.
    const std::string deepest =
        std::string(tov::kMaxJsonDepth, '[') + std::string(tov::kMaxJsonDepth, ']');
    EXPECT_NO_THROW(ParseJson(deepest));
    // Hostile nesting must fail cleanly, not exhaust the stack.
    for (const std::size_t depth : {tov::kMaxJsonDepth + 1, std::size_t{100000}}) {
        EXPECT_THROW(ParseJson(std::string(depth, '[') + std::string(depth, ']')), tov::Error);
        std::string objects;
        // Objects are nested as well, each level through a member name, so the bound holds for
        // both kinds of container.
        for (std::size_t i = 0; i < depth; ++i) {
            objects += "{\"a\":";
        }
        EXPECT_THROW(ParseJson(objects + "1" + std::string(depth, '}')), tov::Error);
    }
}

TEST(HostJson, ErrorNamesTheOffset) {
    try {
        ParseJson("{\"a\":1,\"a\":2}");
        FAIL();
    } catch (const tov::Error& e) {
        // Offset 7 is where the second name's opening quote stands in {"a":1,"a":2}, so the offset
        // points at the repeated name, not at its value.
        EXPECT_STREQ(e.what(), "Invalid JSON at offset 7: repeated member name");
    }
}

TEST(HostJson, QuoteRoundTripsThroughTheParser) {
    const std::string texts[] = {
        "",
        "plain",
        "q\"b\\s/",
        "C:\\Program Files\\Tov\\TovHost.exe",
        std::string("\0\x01\x1F\x7F\n\r\t", 7),
        "\xC3\xA9\xF0\x9F\x98\x80",
    };
    for (const auto& text : texts) {
        const std::string quoted = tov::JsonQuote(text);
        // No raw byte below 0x20 may appear in the quoted text, so each control character in these
        // texts has to go out as an escape.
        for (const char c : quoted) {
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << quoted;
        }
        EXPECT_EQ(ParseJson(quoted).Text, text) << quoted;
    }
    EXPECT_EQ(tov::JsonQuote("a\"b\\c\x01"), "\"a\\\"b\\\\c\\u0001\"");
}

} // namespace
