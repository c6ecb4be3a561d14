/*
 * Parses JSON text into a JsonValue tree and quotes UTF-8 text as a JSON string. Parser walks a
 * string_view with a single offset, recursing through Value into Object and Array. Those two count
 * nesting and refuse more than kMaxJsonDepth levels. Strings are checked as they are copied:
 * escapes become UTF-8, surrogate pairs included, and raw UTF-8 must be well formed. Any error
 * throws tov::Error naming the offset. Repeated member names are refused, so Find's first match is
 * the only one.
 */
#include "core/host/host_json.h"

#include "core/text/digits.h"
#include "core/text/error.h"
#include "core/text/hex.h"

#include <cstdint>

namespace tov {

// A linear search that returns the first member with this name, or nullptr. The parser refuses
// repeated names, so a parsed object holds at most one.
const JsonValue* JsonValue::Find(std::string_view name) const {
    for (const auto& member : Members) {
        if (member.first == name) {
            return &member.second;
        }
    }
    return nullptr;
}

namespace {

// Encodes one code point in one to four bytes: U+00E9 gives C3 A9, and U+1F600 gives F0 9F 98 80.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Blanks are allowed only around the single top value. Anything left over fails, so "1 2" is
    // refused at offset 2.
    JsonValue Document() {
        SkipBlanks();
        JsonValue value = Value(0);
        SkipBlanks();
        if (pos_ != text_.size()) {
            Fail("unexpected text after the value");
        }
        return value;
    }

private:
    // The offset is pos_ at the moment of the call, so callers move pos_ first when the message
    // should point elsewhere.
    [[noreturn]] void Fail(const std::string& what) const {
        throw Error("Invalid JSON at offset " + std::to_string(pos_) + ": " + what);
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    // Unsigned, so bytes of 0x80 and above compare as large values. Callers check AtEnd first.
    unsigned char Peek() const { return static_cast<unsigned char>(text_[pos_]); }

    void SkipBlanks() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            ++pos_;
        }
    }

    void Expect(char c) {
        if (AtEnd() || text_[pos_] != c) {
            Fail(std::string("expected '") + c + "'");
        }
        ++pos_;
    }

    // The first byte chooses the case. Anything not listed is tried as a number, so an unknown
    // start such as x fails there with "expected a value". Depth counts containers only: Document
    // starts at 0, and each object or array adds one.
    JsonValue Value(std::size_t depth) {
        if (AtEnd()) {
            Fail("unexpected end");
        }
        JsonValue value;
        switch (Peek()) {
        case '{':
            value.Type = JsonValue::Kind::Object;
            Object(value, depth + 1);
            break;
        case '[':
            value.Type = JsonValue::Kind::Array;
            Array(value, depth + 1);
            break;
        case '"':
            value.Type = JsonValue::Kind::String;
            value.Text = String();
            break;
        case 't':
            Literal("true");
            value.Type = JsonValue::Kind::Bool;
            value.Bool = true;
            break;
        // Only the kind is set for false, and null sets nothing, so those values keep what a fresh
        // JsonValue holds.
        case 'f':
            Literal("false");
            value.Type = JsonValue::Kind::Bool;
            break;
        case 'n':
            Literal("null");
            break;
        default:
            value.Type = JsonValue::Kind::Number;
            value.Text = Number();
            break;
        }
        return value;
    }

    void Literal(std::string_view word) {
        // substr stops at the end of the text, so a word cut short by the end compares unequal and
        // fails.
        if (text_.substr(pos_, word.size()) != word) {
            Fail("unknown literal");
        }
        pos_ += word.size();
    }

    void Object(JsonValue& value, std::size_t depth) {
        // With kMaxJsonDepth at N, N nested containers parse and the next one inside them fails.
        if (depth > kMaxJsonDepth) {
            Fail("nested too deeply");
        }
        Expect('{');
        SkipBlanks();
        if (!AtEnd() && Peek() == '}') {
            ++pos_;
            return;
        }
        for (;;) {
            SkipBlanks();
            if (AtEnd() || Peek() != '"') {
                Fail("expected a member name");
            }
            const std::size_t namePos = pos_;
            std::string name = String();
            // Checked against the members read so far. On a repeat, pos_ goes back to the name's
            // opening quote so the error points there.
            if (value.Find(name)) {
                pos_ = namePos;
                Fail("repeated member name");
            }
            SkipBlanks();
            Expect(':');
            SkipBlanks();
            // Members get the object's depth, and Value adds one for any container they hold.
            JsonValue member = Value(depth);
            value.Members.push_back({std::move(name), std::move(member)});
            SkipBlanks();
            // A comma must be followed by another member, so a trailing comma fails with "expected
            // a member name".
            if (!AtEnd() && Peek() == ',') {
                ++pos_;
                continue;
            }
            Expect('}');
            return;
        }
    }

    void Array(JsonValue& value, std::size_t depth) {
        if (depth > kMaxJsonDepth) {
            Fail("nested too deeply");
        }
        Expect('[');
        SkipBlanks();
        if (!AtEnd() && Peek() == ']') {
            ++pos_;
            return;
        }
        for (;;) {
            SkipBlanks();
            value.Items.push_back(Value(depth));
            SkipBlanks();
            // After a comma another value is required: a trailing comma reaches Number at ']' and
            // fails with "expected a value".
            if (!AtEnd() && Peek() == ',') {
                ++pos_;
                continue;
            }
            Expect(']');
            return;
        }
    }

    bool IsDigit() const { return !AtEnd() && Peek() >= '0' && Peek() <= '9'; }

    // Follows JSON's number grammar and keeps the text as written: -0.5e+3 is accepted, while 01,
    // 1., +1 and .5 all fail.
    std::string Number() {
        const std::size_t start = pos_;
        if (!AtEnd() && Peek() == '-') {
            ++pos_;
        }
        if (!IsDigit()) {
            Fail("expected a value");
        }
        // A lone zero may start a number but may not be followed by more digits.
        if (Peek() == '0') {
            ++pos_;
            if (IsDigit()) {
                Fail("leading zero");
            }
        } else {
            while (IsDigit()) {
                ++pos_;
            }
        }
        if (!AtEnd() && Peek() == '.') {
            ++pos_;
            if (!IsDigit()) {
                Fail("expected a digit");
            }
            while (IsDigit()) {
                ++pos_;
            }
        }
        if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
            ++pos_;
            if (!AtEnd() && (Peek() == '+' || Peek() == '-')) {
                ++pos_;
            }
            if (!IsDigit()) {
                Fail("expected a digit");
            }
            while (IsDigit()) {
                ++pos_;
            }
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    std::uint32_t Hex4() {
        // Needs four characters before reading, so an escape cut off by the end fails here.
        if (text_.size() - pos_ < 4) {
            Fail("short \\u escape");
        }
        const LeadingDigits digits = ReadLeadingDigits(text_.substr(pos_, 4), 16);
        // pos_ is advanced by digits.count before the check, so the failure's offset lies past the
        // digits that were read.
        pos_ += digits.count;
        if (digits.count < 4) {
            Fail("bad \\u escape");
        }
        return static_cast<std::uint32_t>(digits.value);
    }

    void Escape(std::string& out) {
        ++pos_; // the backslash
        if (AtEnd()) {
            Fail("unterminated string");
        }
        const char c = text_[pos_++];
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return;
        case 'b':
            out += '\b';
            return;
        case 'f':
            out += '\f';
            return;
        case 'n':
            out += '\n';
            return;
        case 'r':
            out += '\r';
            return;
        case 't':
            out += '\t';
            return;
        case 'u':
            break;
        default:
            // Steps back so the offset points at the character after the backslash.
            --pos_;
            Fail("bad escape");
        }
        std::uint32_t cp = Hex4();
        // A low surrogate is valid only directly after a high one.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            Fail("lone low surrogate");
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") {
                Fail("lone high surrogate");
            }
            pos_ += 2;
            const std::uint32_t low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) {
                Fail("lone high surrogate");
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, cp);
    }

    // One UTF-8 sequence taken over as it stands, checked for the shortest form, no
    // surrogates and nothing past U+10FFFF.
    void Utf8(std::string& out) {
        const unsigned char lead = Peek();
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        // Lead bytes C0, C1 and F5 to FF are refused outright, as are continuation bytes 80 to BF
        // in lead position.
        if (lead >= 0xC2 && lead <= 0xDF) {
            len = 2;
            cp = lead & 0x1F;
            min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            len = 3;
            cp = lead & 0x0F;
            min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            len = 4;
            cp = lead & 0x07;
            min = 0x10000;
        } else {
            Fail("invalid UTF-8");
        }
        if (text_.size() - pos_ < len) {
            Fail("invalid UTF-8");
        }
        for (std::size_t i = 1; i < len; ++i) {
            const unsigned char c = static_cast<unsigned char>(text_[pos_ + i]);
            if ((c & 0xC0) != 0x80) {
                Fail("invalid UTF-8");
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // The minimum for each length rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
        // F4 90 80 80 goes past U+10FFFF, and ED A0 80 decodes to the surrogate D800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            Fail("invalid UTF-8");
        }
        // The original bytes are copied rather than re-encoded, since they have just been proven
        // well formed.
        out.append(text_, pos_, len);
        pos_ += len;
    }

    std::string String() {
        Expect('"');
        std::string out;
        for (;;) {
            if (AtEnd()) {
                Fail("unterminated string");
            }
            const unsigned char c = Peek();
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c == '\\') {
                Escape(out);
            } else if (c < 0x20) {
                Fail("control character in a string");
            } else if (c < 0x80) {
                out += static_cast<char>(c);
                ++pos_;
            } else {
                Utf8(out);
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

JsonValue ParseJson(std::string_view text) {
    return Parser(text).Document();
}

std::string JsonQuote(std::string_view utf8) {
    std::string out = "\"";
    for (const char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u";
                AppendHex(out, c, 4, HexLetters::Lower);
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

} // namespace tov
