/*
 * Turns one native message into a checked request and an answer back. ParseHostRequest reads the
 * JSON, Required picks each member by name and kind, and CheckHostUrl and CheckedInteger apply the
 * value rules; any failure is a tov::Error whose text becomes the error answer. TovArguments and
 * UrlForCommandLine shape a checked request into the widget's arguments, which TovCommandLine
 * quotes into one line. Both answers pass their text through ValidUtf8 so the JSON stays UTF-8.
 */
#include "core/host/host_message.h"

#include "core/host/host_json.h"
#include "core/http/url.h"
#include "core/text/ascii.h"
#include "core/text/digits.h"
#include "core/text/error.h"
#include "core/text/hex.h"

#include <limits>

namespace tov {

namespace {

// Presence is checked before kind, so an absent member and one of the wrong kind get different
// messages; kindName only fills in the message, as in "'left' must be a number".
const JsonValue& Required(const JsonValue& object, const char* name, JsonValue::Kind kind,
                          const char* kindName) {
    const JsonValue* value = object.Find(name);
    if (!value) {
        throw Error(std::string("'") + name + "' is missing");
    }
    if (value->Type != kind) {
        throw Error(std::string("'") + name + "' must be " + kindName);
    }
    return *value;
}

std::string CheckedUrl(const JsonValue& object, const char* name) {
    const std::string& url = Required(object, name, JsonValue::Kind::String, "a string").Text;
    CheckHostUrl(url, std::string("'") + name + "'");
    return url;
}

// The integer is read from the number's text, not a double, so "1.0", "1e3" or "12.5" fail as not
// an integer: the digit run ends before the text does.
std::int32_t CheckedInteger(const JsonValue& object, const char* name) {
    const std::string& text = Required(object, name, JsonValue::Kind::Number, "a number").Text;
    const std::string quoted = std::string("'") + name + "'";
    // JSON's own number syntax is already checked; an integer is digits after a sign.
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view digits = std::string_view(text).substr(negative ? 1 : 0);
    const LeadingDigits read = ReadLeadingDigits(digits);
    if (read.count != digits.size()) {
        throw Error(quoted + " must be an integer");
    }
    // The negative bound is one more than the positive: "-2147483648" reads 2147483648, equal to
    // 2^31, and passes, while "2147483648" is over INT32_MAX and is out of range.
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 31 : std::uint64_t{std::numeric_limits<std::int32_t>::max()};
    if (read.tooLarge || read.value > limit) {
        throw Error(quoted + " is out of range");
    }
    const auto value = static_cast<std::int64_t>(read.value);
    return static_cast<std::int32_t>(negative ? -value : value);
}

// Answers are UTF-8; a system message in another code page must not break them.
std::string ValidUtf8(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence's length; C0, C1 and F5..FF start none (len 0), so each
        // becomes one '?'.
        std::size_t len = lead < 0x80                      ? 1
                          : (lead >= 0xC2 && lead <= 0xDF) ? 2
                          : (lead >= 0xE0 && lead <= 0xEF) ? 3
                          : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                           : 0;
        bool ok = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        // The second byte's narrower range refuses overlong forms (E0 below A0, F0 below 90),
        // surrogates (ED from A0) and code points over U+10FFFF (F4 from 90).
        if (ok && len == 3) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            ok = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0);
        } else if (ok && len == 4) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            ok = !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
        }
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out += '?';
            ++i;
        }
    }
    return out;
}

} // namespace

void CheckHostUrl(std::string_view url, const std::string& name) {
    if (url.size() > kMaxHostUrlLength) {
        throw Error(name + " is too long (at most " + std::to_string(kMaxHostUrlLength) +
                    " bytes)");
    }
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        // C0 controls, blank, DEL, and the C1 controls (U+0080..U+009F, C2 80..C2 9F).
        const bool c1 = c == 0xC2 && i + 1 < url.size() &&
                        static_cast<unsigned char>(url[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(url[i + 1]) <= 0x9F;
        if (c <= 0x20 || c == 0x7F || c1) {
            throw Error(name + " holds a blank or a control character");
        }
    }
    if (!AsciiStartsWithNoCase(url, "http://") && !AsciiStartsWithNoCase(url, "https://")) {
        throw Error(name + " is not an http or https URL");
    }
    // The widget must be able to take it apart as it stands on its command line.
    try {
        // The URL is parsed in the percent-encoded form the widget receives on its command line,
        // so the check covers exactly that text; the parser's message follows name.
        ParseUrl(UrlForCommandLine(url));
    } catch (const Error& e) {
        throw Error(name + " is not a valid URL: " + e.what());
    }
}

HostRequest ParseHostRequest(std::string_view message) {
    const JsonValue root = ParseJson(message);
    if (root.Type != JsonValue::Kind::Object) {
        throw Error("The message is not a JSON object");
    }
    HostRequest request;
    request.ImageUrl = CheckedUrl(root, "imageUrl");
    request.PageUrl = CheckedUrl(root, "pageUrl");
    request.Left = CheckedInteger(root, "left");
    request.Top = CheckedInteger(root, "top");
    return request;
}

std::string UrlForCommandLine(std::string_view utf8Url) {
    std::string out;
    out.reserve(utf8Url.size());
    for (const char ch : utf8Url) {
        const auto c = static_cast<unsigned char>(ch);
        // Works byte by byte: the two UTF-8 bytes of "é" become two percent escapes, and each
        // ASCII byte but the double quote stays as it is.
        if (c >= 0x80 || c == '"') {
            AppendPercentEncoded(out, c);
        } else {
            out += ch;
        }
    }
    return out;
}

// The widget's order: image, page, pass-through tag, left, top and the fixed word "Add"; args[0]
// is the image's command-line form.
std::vector<std::string> TovArguments(const HostRequest& request, std::string_view passThrough) {
    return {UrlForCommandLine(request.ImageUrl),
            UrlForCommandLine(request.PageUrl),
            std::string(passThrough),
            std::to_string(request.Left),
            std::to_string(request.Top),
            "Add"};
}

std::string TovCommandLine(const std::string& program, const std::vector<std::string>& args) {
    std::string line;
    auto append = [&line](const std::string& item) {
        // The four-character std::string keeps the NUL in the set; a plain literal would end
        // before it. Quoting each item lets spaces through, but a quote cannot be written inside
        // the quotes.
        if (item.empty() || item.find_first_of(std::string("\"\r\n\0", 4)) != std::string::npos) {
            throw Error("Cannot pass \"" + item + "\" on a command line");
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += '"';
        line += item;
        line += '"';
    };
    append(program);
    for (const std::string& arg : args) {
        append(arg);
    }
    return line;
}

void CheckInstallDir(const std::string& dir) {
    const bool drive = dir.size() >= 3 &&
                       ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z')) &&
                       dir[1] == ':' && dir[2] == '\\';
    const bool unc = dir.size() >= 3 && dir[0] == '\\' && dir[1] == '\\' && dir[2] != '\\';
    bool clean = true;
    for (const char ch : dir) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up pass, so a folder with non-ASCII UTF-8 names is accepted; only C0
        // controls, DEL and the double quote are refused.
        clean = clean && c >= 0x20 && c != 0x7F && c != '"';
    }
    if (!(drive || unc) || !clean) {
        throw Error("The installation folder \"" + dir + "\" is not an absolute path");
    }
}

std::string HostOkAnswer(std::string_view notice) {
    if (notice.empty()) {
        return "{\"ok\":true}";
    }
    return "{\"ok\":true,\"notice\":" + JsonQuote(ValidUtf8(notice)) + "}";
}

std::string HostErrorAnswer(std::string_view message) {
    return "{\"ok\":false,\"error\":" + JsonQuote(ValidUtf8(message)) + "}";
}

} // namespace tov
