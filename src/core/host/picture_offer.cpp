/*
 * Finds the picture dropped or pasted onto the Add window and starts a widget for it through the
 * same request, launcher and checks as the browser host. FindOfferedPicture tries the offered
 * formats from most to least telling: CF_HTML is cut by ReadHtmlClip and scanned by
 * FirstImageSource for the first <img> source, then the URL formats and plain text go through
 * AddressOfText. Each address found must pass CheckPictureAddress, the host's URL rules with
 * readable messages, before StartOfferedPicture launches it. CheckRefusal and LooksLikeWebPage
 * turn a fetch's outcome into the window's message.
 */
#include "core/host/picture_offer.h"

#include "core/host/host_message.h"
#include "core/http/url.h"
#include "core/text/ascii.h"
#include "core/text/error.h"

#include <vector>

namespace tov {

namespace {

// Begins each message CheckHostUrl raises for the picture, as in "The picture's address is too
// long (at most 2048 bytes)."
constexpr const char* kImageName = "The picture's address";
// A header has a handful of lines; more is no header.
constexpr int kMaxHeaderLines = 32;

// The HTML whitespace set; unlike IsUrlSpace it has no vertical tab and no non-ASCII blanks, since
// it works on UTF-8 bytes.
bool IsHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Blanks a copied address may carry around it, including the no-break space, the Unicode line and
// paragraph separators and U+FEFF.
bool IsUrlSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' ||
           c == 0x00A0 || c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

// Encodes one code point in one to four bytes; no caller passes a surrogate or anything over
// U+10FFFF. Example: U+1F600 gives F0 9F 98 80.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The scheme of an absolute address, lower case; empty for one without.
std::string SchemeOf(std::string_view url) {
    // A scheme starts with a letter and holds only letters, digits, '+', '-' and '.', so
    // "C:\pic.png" gives "c" and "//host/x.png" gives none.
    if (url.empty() || !IsAsciiLetter(url[0])) {
        return {};
    }
    for (std::size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') {
            return AsciiLower(std::string(url.substr(0, i)));
        }
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
            return {};
        }
    }
    return {};
}

// Why an address that is not on the web cannot be added; empty for http and https.
std::string NotOnTheWeb(std::string_view url) {
    const std::string scheme = SchemeOf(url);
    if (scheme == "http" || scheme == "https") {
        return {};
    }
    if (scheme == "data" || scheme == "blob") {
        return "This picture was made by the page itself (a " + scheme +
               ": address), so it has no web address that Tov could fetch.";
    }
    if (scheme == "file") {
        return "This picture is a file on this computer; Tov shows pictures from the web "
               "(http or https addresses) only.";
    }
    if (scheme.empty()) {
        return "This is not a web address: a picture's address begins with http:// or "
               "https://.";
    }
    // A one-letter scheme is taken as a drive letter, as "c" from "C:\pic.png".
    if (scheme.size() == 1) {
        return "This is a file of this computer (a " + scheme +
               ": path), and files cannot be added: a widget fetches its picture from the web. "
               "Drag the picture from its web page, or copy it there, and paste it here.";
    }
    return "Only pictures with an http or https address can be added; this one is a " + scheme +
           ": address.";
}

// CF_HTML is UTF-8; the host, whose messages are JSON, takes nothing else.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80                      ? 1
                                   : (lead >= 0xC2 && lead <= 0xDF) ? 2
                                   : (lead >= 0xE0 && lead <= 0xEF) ? 3
                                   : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                                    : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        // The second byte matters only for leads of three or four bytes, where the checks above
        // have proved it present; the guard keeps the index in range for a one-byte lead at the
        // end.
        const auto second = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
            return false; // overlong, a surrogate, or beyond U+10FFFF
        }
        i += length;
    }
    return true;
}

// A picture's address as the window tells why it is refused: the host's own rules.
void CheckPictureAddress(const std::string& url) {
    // The scheme check comes first so that a data:, file: or drive address gets its own
    // explanation rather than the general one from CheckHostUrl.
    if (const std::string why = NotOnTheWeb(url); !why.empty()) {
        throw Error(why);
    }
    if (!IsUtf8(url)) {
        throw Error("The picture's address is not UTF-8 text.");
    }
    try {
        CheckHostUrl(url, kImageName);
    } catch (const Error& e) {
        // Adds the full stop the window's sentences end with.
        throw Error(std::string(e.what()) + ".");
    }
}

// A page that fails the host's rules is no error: it only decides whether relative sources resolve
// and which page address is sent.
bool AcceptedPage(const std::string& url) {
    if (!IsUtf8(url)) {
        return false;
    }
    try {
        CheckHostUrl(url, "page");
        return true;
    } catch (const Error&) {
        return false;
    }
}

// Without the blanks at either end.
std::u16string_view TrimUrlSpace(std::u16string_view text) {
    while (!text.empty() && IsUrlSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsUrlSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The end of the tag or comment that starts at html[at] == '<', one past its '>', or npos.
std::size_t SkipMarkup(std::string_view html, std::size_t at) {
    // A comment ends at "-->", not at its first '>', so "<!-- a > b -->" is skipped whole.
    if (html.substr(at, 4) == "<!--") {
        const std::size_t end = html.find("-->", at + 4);
        return end == std::string_view::npos ? end : end + 3;
    }
    const std::size_t end = html.find('>', at);
    return end == std::string_view::npos ? end : end + 1;
}

// Views into the HTML read; they are valid only while that text is.
struct Attribute {
    std::string_view name;
    std::string_view value;
};

// The attributes of a start tag from just after its name; pos ends after its '>', or at
// npos when the tag never ends (then nothing of it counts).
std::vector<Attribute> ReadAttributes(std::string_view html, std::size_t& pos) {
    std::vector<Attribute> attributes;
    const std::size_t n = html.size();
    while (pos < n) {
        while (pos < n && (IsHtmlSpace(html[pos]) || html[pos] == '/')) {
            ++pos;
        }
        if (pos >= n) {
            break;
        }
        if (html[pos] == '>') {
            ++pos;
            return attributes;
        }
        const std::size_t nameStart = pos;
        // Stepping over the first character keeps a leading '=' in the name, so "=x" is an
        // attribute named "=x" with no value.
        ++pos; // a first '=' belongs to the name
        while (pos < n && !IsHtmlSpace(html[pos]) && html[pos] != '/' && html[pos] != '>' &&
               html[pos] != '=') {
            ++pos;
        }
        Attribute attribute{html.substr(nameStart, pos - nameStart), {}};
        std::size_t after = pos;
        while (after < n && IsHtmlSpace(html[after])) {
            ++after;
        }
        if (after < n && html[after] == '=') {
            pos = after + 1;
            while (pos < n && IsHtmlSpace(html[pos])) {
                ++pos;
            }
            // A quoted value may hold blanks and '>', as in alt="a > b"; an unquoted one ends at a
            // blank or '>', so src=a/b.png keeps its slash.
            if (pos < n && (html[pos] == '"' || html[pos] == '\'')) {
                const char quote = html[pos];
                const std::size_t close = html.find(quote, pos + 1);
                if (close == std::string_view::npos) {
                    // An unclosed quote runs to the end of the HTML, so the tag never ends and its
                    // attributes are dropped.
                    break;
                }
                attribute.value = html.substr(pos + 1, close - pos - 1);
                pos = close + 1;
            } else {
                const std::size_t valueStart = pos;
                while (pos < n && !IsHtmlSpace(html[pos]) && html[pos] != '>') {
                    ++pos;
                }
                attribute.value = html.substr(valueStart, pos - valueStart);
            }
        }
        attributes.push_back(attribute);
    }
    // Reached only when the HTML ends inside the tag; the caller takes npos as the end of all
    // markup.
    pos = std::string_view::npos;
    return {};
}

// Refuses a text of several words, saying whether they are addresses or other text.
void RefuseWords(std::u16string_view text) {
    int words = 0;
    int addresses = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsUrlSpace(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !IsUrlSpace(text[i])) {
            ++i;
        }
        if (i > start) {
            ++words;
            const std::string scheme = SchemeOf(Utf16ToUtf8(text.substr(start, i - start)));
            addresses += scheme == "http" || scheme == "https" ? 1 : 0;
        }
    }
    // A single word passes here and is judged as an address later.
    if (words < 2) {
        return;
    }
    if (addresses == words) {
        throw Error("The text offered holds " + std::to_string(words) +
                    " addresses: copy one picture's address at a time.");
    }
    if (addresses > 0) {
        throw Error("The text offered holds words besides an address: copy the picture's "
                    "address alone (right-click the picture, Copy Image Address).");
    }
    throw Error("The text offered is plain text, not a web address: copy the picture's address "
                "(right-click the picture, Copy Image Address) or the picture itself.");
}

// The picture's address of one of the URL and text formats; raises for one that names none.
std::string AddressOfText(std::u16string_view text, bool firstLineOnly, bool wholeText) {
    // The bound is in UTF-16 units and is checked before any trimming or conversion.
    if (text.size() > kMaxOfferedTextUnits) {
        throw Error("The text offered is too long to be a picture's address.");
    }
    if (firstLineOnly) {
        // With no line break find_first_of gives npos and substr keeps the whole text.
        text = text.substr(0, text.find_first_of(u"\r\n"));
    }
    text = TrimUrlSpace(text);
    if (text.empty()) {
        throw Error("The address offered is empty.");
    }
    // URL formats hold the address alone, so only plain text is checked for several words.
    if (!wholeText) {
        RefuseWords(text);
    }
    return Utf16ToUtf8(text);
}

// The picture of CF_HTML, or nullopt with why there is none. A picture that is there but
// cannot be added raises: the formats below may name the link around it, not the picture.
std::optional<OfferedPicture> PictureOfHtml(std::string_view html, std::string& why) {
    // A malformed clip only sets why, so the text formats are still tried.
    HtmlClip clip;
    std::optional<std::string> source;
    try {
        clip = ReadHtmlClip(html);
        source = FirstImageSource(clip.Fragment);
    } catch (const Error& e) {
        why = "There is no picture here: " + std::string(e.what()) + ".";
        return std::nullopt;
    }
    if (!source) {
        why = "There is no picture here: the HTML offered holds none.";
        return std::nullopt;
    }
    std::string image = *source;
    const bool pageOnWeb = AcceptedPage(clip.SourceUrl);
    // A source with no scheme, like "/img/a.png", is resolved against SourceURL in the same
    // percent-encoded form the host checks.
    if (SchemeOf(image).empty()) {
        if (!pageOnWeb) {
            throw Error("This picture's address is relative to a page that is not on the web.");
        }
        image = ResolveLocation(image, ParseUrl(UrlForCommandLine(clip.SourceUrl)));
    }
    CheckPictureAddress(image);
    // The page falls back to the image's own address when SourceURL is missing or refused, so both
    // widget arguments pass CheckHostUrl.
    return OfferedPicture{image, pageOnWeb ? clip.SourceUrl : image};
}

} // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::string DecodeCharacterReferences(std::string_view text) {
    // Only these six named references are known; any other, like "&copy;", stays as written.
    static constexpr struct {
        std::string_view name;
        char32_t value;
    } kNames[] = {{"amp", '&'},  {"lt", '<'},    {"gt", '>'},
                  {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::size_t semicolon = text.find(';', i + 1);
        // The longest reference is "&#x10FFFF;" with leading zeros cut at a sane length.
        if (semicolon == std::string_view::npos || semicolon - i > 12) {
            out += text[i++];
            continue;
        }
        const std::string_view body = text.substr(i + 1, semicolon - i - 1);
        std::optional<char32_t> decoded;
        if (body.size() >= 2 && body[0] == '#') {
            // After "&#" comes a decimal number or, after 'x' or 'X', a hex one; "&#38;" and
            // "&#x26;" both give '&'.
            const bool hex = body[1] == 'x' || body[1] == 'X';
            const std::string_view digits = body.substr(hex ? 2 : 1);
            char32_t value = 0;
            bool ok = !digits.empty();
            for (const char c : digits) {
                int digit = -1;
                if (IsAsciiDigit(c)) {
                    digit = c - '0';
                } else if (hex && AsciiToLower(c) >= 'a' && AsciiToLower(c) <= 'f') {
                    digit = AsciiToLower(c) - 'a' + 10;
                }
                if (digit < 0) {
                    ok = false;
                    break;
                }
                value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
                if (value > 0x10FFFF) {
                    value = 0x110000; // stays out of range however many digits follow
                }
            }
            if (ok) {
                // Zero, surrogates and values past U+10FFFF decode to U+FFFD rather than staying
                // literal, so "&#0;" becomes U+FFFD.
                const bool valid =
                    value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
                decoded = valid ? value : char32_t{0xFFFD};
            }
        } else {
            for (const auto& entry : kNames) {
                if (body == entry.name) {
                    decoded = entry.value;
                }
            }
        }
        // Anything not decoded keeps its '&' and scanning resumes at the next byte, so "&foo;"
        // passes through unchanged.
        if (!decoded) {
            out += text[i++];
            continue;
        }
        AppendUtf8(out, *decoded);
        i = semicolon + 1;
    }
    return out;
}

HtmlClip ReadHtmlClip(std::string_view data) {
    if (data.size() > kMaxOfferedHtmlBytes) {
        throw Error("the HTML offered is too large");
    }
    HtmlClip clip;
    std::optional<std::size_t> startFragment;
    std::optional<std::size_t> endFragment;
    std::size_t pos = 0;
    // The header is "Name:value" lines before the HTML; reading stops at the first line that is
    // not one, after 32 lines, or where the fragment begins.
    for (int line = 0; line < kMaxHeaderLines && pos < data.size(); ++line) {
        // Text of the fragment that looks like "Name:value" is no header.
        if (startFragment && pos >= *startFragment) {
            break;
        }
        std::size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            end = data.size();
        }
        const std::string_view text = data.substr(pos, end - pos);
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            break;
        }
        const std::string_view name = text.substr(0, colon);
        bool isName = true;
        for (const char c : name) {
            isName = isName && IsAsciiLetter(c);
        }
        // A name of letters only keeps a first HTML line such as <p style="a:b"> from counting as
        // header.
        if (!isName) {
            break; // the HTML itself
        }
        const std::string_view value = text.substr(colon + 1);
        if (AsciiEqualsNoCase(name, "StartFragment")) {
            startFragment = HtmlHeaderOffset<std::size_t>(value);
        } else if (AsciiEqualsNoCase(name, "EndFragment")) {
            endFragment = HtmlHeaderOffset<std::size_t>(value);
        } else if (AsciiEqualsNoCase(name, "SourceURL")) {
            clip.SourceUrl = TrimBlanks(value);
        }
        pos = end;
        // Takes CRLF, CR or LF as the line end.
        if (pos < data.size() && data[pos] == '\r') {
            ++pos;
        }
        if (pos < data.size() && data[pos] == '\n') {
            ++pos;
        }
    }
    if (!startFragment || !endFragment) {
        throw Error("the HTML offered has no header that marks its fragment");
    }
    // Offsets are bytes from the start of data; the fragment must begin after the header lines
    // read and end within the data.
    if (*startFragment < pos || *startFragment > *endFragment || *endFragment > data.size()) {
        throw Error("the HTML offered marks its fragment outside its data");
    }
    clip.Fragment = data.substr(*startFragment, *endFragment - *startFragment);
    return clip;
}

std::optional<std::string> FirstImageSource(std::string_view html) {
    std::size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        const std::size_t nameStart = pos + 1;
        // End tags, comments, "<!DOCTYPE", "<?" and a bare '<' are skipped whole; only a letter
        // after '<' starts a tag whose attributes are read.
        if (nameStart >= html.size() || !IsAsciiLetter(html[nameStart])) {
            pos = SkipMarkup(html, pos);
            if (pos == std::string_view::npos) {
                return std::nullopt;
            }
            continue;
        }
        std::size_t nameEnd = nameStart;
        while (nameEnd < html.size() && !IsHtmlSpace(html[nameEnd]) && html[nameEnd] != '/' &&
               html[nameEnd] != '>') {
            ++nameEnd;
        }
        const std::string_view name = html.substr(nameStart, nameEnd - nameStart);
        pos = nameEnd;
        const std::vector<Attribute> attributes = ReadAttributes(html, pos);
        if (pos == std::string_view::npos) {
            return std::nullopt;
        }
        // The first <img> with a non-empty src wins; one with none lets the scan go on to the next
        // tag.
        if (AsciiEqualsNoCase(name, "img")) {
            for (const Attribute& attribute : attributes) {
                if (!AsciiEqualsNoCase(attribute.name, "src")) {
                    continue;
                }
                std::string source;
                // References are decoded and tabs and line breaks dropped, so "a&amp;b" becomes
                // "a&b" and a src split over lines joins up.
                for (const char c : DecodeCharacterReferences(attribute.value)) {
                    if (c != '\t' && c != '\n' && c != '\r') {
                        source += c;
                    }
                }
                source = TrimBlanks(source);
                if (!source.empty()) {
                    return source;
                }
            }
        } else if (AsciiEqualsNoCase(name, "script") || AsciiEqualsNoCase(name, "style")) {
            // Their text is no markup; an <img> in a script's string is no picture.
            const std::string close = "</" + AsciiLower(std::string(name));
            std::size_t at = pos;
            while (at < html.size()) {
                at = html.find("</", at);
                if (at == std::string_view::npos) {
                    return std::nullopt;
                }
                if (AsciiEqualsNoCase(html.substr(at, close.size()), close)) {
                    break;
                }
                at += 2;
            }
            // The scan resumes at the closing "</script" or "</style", which the next pass skips
            // as markup.
            pos = at;
        }
    }
    return std::nullopt;
}

OfferedPicture FindOfferedPicture(const OfferedData& data) {
    // Why the most trusted format present named no picture, for when none does.
    std::string firstWhy;
    if (data.Html) {
        // PictureOfHtml raises for a picture it found but cannot add, which ends the search here
        // instead of falling back.
        if (std::optional<OfferedPicture> picture = PictureOfHtml(*data.Html, firstWhy)) {
            return *picture;
        }
    }
    struct TextFormat {
        const std::optional<std::u16string>& text;
        bool firstLineOnly;
        bool wholeText; // a URL format: the text is the address
    };
    // Order of trust: the two URL formats, MozUrl taken to its first line, then the two plain text
    // formats, which are checked for several words.
    const TextFormat formats[] = {{data.UrlW, false, true},
                                  {data.Url, false, true},
                                  {data.MozUrl, true, true},
                                  {data.UnicodeText, false, false},
                                  {data.Text, false, false}};
    for (const TextFormat& format : formats) {
        if (!format.text) {
            continue;
        }
        std::string image;
        try {
            image = AddressOfText(*format.text, format.firstLineOnly, format.wholeText);
        } catch (const Error& e) {
            // Later failures do not overwrite the first.
            if (firstWhy.empty()) {
                firstWhy = e.what();
            }
            continue;
        }
        // An address that is read but refused raises at once; no later format is tried.
        CheckPictureAddress(image);
        return OfferedPicture{image, image};
    }
    // Files and bare pixels get their own advice, which wins over a format's failure message.
    if (data.Files) {
        throw Error("Files of this computer cannot be added: a widget fetches its picture from "
                    "the web. Drag the picture from its web page instead, or copy it there and "
                    "paste it here.");
    }
    if (data.Pixels) {
        throw Error("This picture came without its web address, and a widget fetches its "
                    "picture from the web: in the browser, right-click the picture and choose "
                    "Copy Image (or Copy Image Address), then paste it here.");
    }
    if (!firstWhy.empty()) {
        throw Error(firstWhy);
    }
    throw Error("There is no picture or picture address here: drag a picture from a web page, "
                "or copy one (or its address) and paste it.");
}

bool LooksLikeWebPage(std::string_view body) {
    // A UTF-8 byte order mark and leading HTML whitespace are skipped, then the body is matched
    // without case against common first tags, so "  <!DOCTYPE HTML>" counts as a page.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
    }
    while (!body.empty() && IsHtmlSpace(body.front())) {
        body.remove_prefix(1);
    }
    for (const std::string_view start : {"<!doctype html", "<html", "<head", "<body", "<!--",
                                         "<meta", "<title", "<script", "<p>", "<div"}) {
        if (AsciiStartsWithNoCase(body, start)) {
            return true;
        }
    }
    return false;
}

// Empty means the address gives a readable picture; every other kind yields the sentence the
// window shows.
std::string CheckRefusal(const PictureCheck& check) {
    switch (check.What) {
    case PictureCheck::Kind::Picture:
        return {};
    case PictureCheck::Kind::WebPage:
        return "That address gives a web page, not a picture: right-click the picture itself and "
               "copy it.";
    case PictureCheck::Kind::NotAPicture:
        return "That address gives something that is not a picture Tov can read: right-click the "
               "picture itself and copy it, or copy its address.";
    case PictureCheck::Kind::TooLarge:
        return "That picture is too large to show (over 100 megapixels, or over 32768 pixels on "
               "a side): choose a smaller one.";
    case PictureCheck::Kind::HttpStatus:
        // A 3xx status is a redirect, which the widget does not follow; any other status, such as
        // 404 or 403, is a refusal.
        if (check.StatusCode >= 300 && check.StatusCode <= 399) {
            return "That address sends on to another one (" + check.Detail +
                   "), which a widget does not follow: open the picture itself in the browser "
                   "and copy it there.";
        }
        return "The server refuses that address (" + check.Detail +
               "): check that the picture still shows in the browser, then copy it again.";
    case PictureCheck::Kind::NoAnswer:
        // NoAnswer leaves the switch for the closing message.
        break;
    }
    return "The server does not answer (" + check.Detail +
           "). Try again once it is reachable, or add the address anyway: the widget shows the "
           "picture once the server answers.";
}

// Builds the same request as the host's, so drops and pastes give the same six arguments,
// differing only in the pass-through tag.
std::string StartOfferedPicture(const OfferedPicture& picture, std::int32_t left, std::int32_t top,
                                std::string_view passThrough, WidgetLauncher& launcher,
                                HostSettings& settings) {
    const HostRequest request{picture.ImageUrl, picture.PageUrl, left, top};
    const std::vector<std::string> args = TovArguments(request, passThrough);
    launcher.Start(args);
    // args[0] is the command-line form, so the status shows non-ASCII characters percent-encoded.
    std::string status = "Added: " + args[0];
    // The notice goes on its own line after the status; the widget has started either way.
    if (const std::string notice = HttpsOffNotice(picture.ImageUrl, settings); !notice.empty()) {
        status += "\n" + notice;
    }
    return status;
}

std::string AddOfferedPicture(const OfferedData& data, std::int32_t left, std::int32_t top,
                              std::string_view passThrough, WidgetLauncher& launcher,
                              HostSettings& settings) {
    // Finding raises before anything starts, so a refused offer launches no widget.
    return StartOfferedPicture(FindOfferedPicture(data), left, top, passThrough, launcher,
                               settings);
}

} // namespace tov
