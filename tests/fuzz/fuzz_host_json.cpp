// The native host's JSON reader and its string writer.
//
// Input: a flags byte, then the text. Flag bit 0 reads the text as a JSON document: what
// parses is written out again and must parse to the same value. Otherwise the text is quoted
// with JsonQuote, which must parse back to exactly the text when it is UTF-8 and be refused
// when it is not.

#include "core/host/host_json.h"
#include "core/text/error.h"
#include "fuzz_check.h"

namespace {

// UTF-8 as RFC 3629 has it: shortest forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            len = 2;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            len = 3;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            len = 4;
            cp = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - i < len) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (c & 0x3F);
        }
        const std::uint32_t shortest = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < shortest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string Write(const tov::JsonValue& value) {
    using Kind = tov::JsonValue::Kind;
    switch (value.Type) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return value.Bool ? "true" : "false";
    case Kind::Number:
        return value.Text;
    case Kind::String:
        return tov::JsonQuote(value.Text);
    case Kind::Array: {
        std::string out = "[";
        for (const auto& item : value.Items) {
            out += (out.size() > 1 ? "," : "") + Write(item);
        }
        return out + "]";
    }
    case Kind::Object: {
        std::string out = "{";
        for (const auto& [name, member] : value.Members) {
            out += (out.size() > 1 ? "," : "") + tov::JsonQuote(name) + ":" + Write(member);
        }
        return out + "}";
    }
    }
    return {};
}

bool Same(const tov::JsonValue& a, const tov::JsonValue& b) {
    if (a.Type != b.Type || a.Bool != b.Bool || a.Text != b.Text ||
        a.Items.size() != b.Items.size() || a.Members.size() != b.Members.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.Items.size(); ++i) {
        if (!Same(a.Items[i], b.Items[i])) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.Members.size(); ++i) {
        if (a.Members[i].first != b.Members[i].first ||
            !Same(a.Members[i].second, b.Members[i].second)) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string text = tov::fuzz::Text(data + 1, size - 1);
    if (data[0] & 1) {
        tov::JsonValue value;
        try {
            value = tov::ParseJson(text);
        } catch (const tov::Error& error) {
            TOV_FUZZ_CHECK(std::string(error.what()).rfind("Invalid JSON at offset ", 0) == 0);
            return 0;
        }
        // Only UTF-8 is taken, and what was taken is written out and read the same again.
        TOV_FUZZ_CHECK(IsUtf8(text));
        TOV_FUZZ_CHECK(Same(tov::ParseJson(Write(value)), value));
        return 0;
    }

    const std::string quoted = tov::JsonQuote(text);
    for (const char c : quoted) {
        TOV_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    if (IsUtf8(text)) {
        const tov::JsonValue value = tov::ParseJson(quoted);
        TOV_FUZZ_CHECK(value.Type == tov::JsonValue::Kind::String);
        TOV_FUZZ_CHECK(value.Text == text);
    } else {
        bool refused = false;
        try {
            tov::ParseJson(quoted);
        } catch (const tov::Error&) {
            refused = true;
        }
        TOV_FUZZ_CHECK(refused);
    }
    return 0;
}
