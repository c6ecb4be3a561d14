/*
 * Builds the hidden HTML page that Internet Explorer's "Add to desktop" menu entry opens. The
 * script is a fixed template whose @EXE@, @FOLDER@ and @TEXT@ markers AddToDesktopPage fills, each
 * with a literal made by JavaScriptString, so a path or text of any characters lands in the script
 * as plain ASCII.
 */
#include "core/setup/setup_page.h"

#include "core/text/hex.h"

#include <string_view>

namespace tov {

namespace {

// Written for the JScript of Internet Explorer: ES3 only.
constexpr std::string_view kScript = R"js(
// Starts a widget for the image the menu was opened on.
var tovExe = @EXE@;
var tovFolder = @FOLDER@;

// Percent-encodes what would split an argument or end its quotes, and what the ANSI code
// page may not hold; everything else stays as the browser gave it.
function tovEncode(text) {
    var out = "";
    for (var i = 0; i < text.length; i++) {
        var c = text.charCodeAt(i);
        if (c <= 32 || c == 34 || c >= 127) {
            var ch = text.charAt(i);
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.length) {
                ch += text.charAt(++i);
            }
            try {
                out += encodeURIComponent(ch);
            } catch (e) {
                out += "%EF%BF%BD";
            }
        } else {
            out += text.charAt(i);
        }
    }
    return out;
}

function tovArgument(value) {
    return "\"" + tovEncode(String(value)) + "\"";
}

function tovPosition(value) {
    var n = Math.round(Number(value));
    return isFinite(n) ? n : 0;
}

// The six arguments of a new widget.
function tovArguments(imageUrl, pageUrl, left, top) {
    return [tovArgument(imageUrl), tovArgument(pageUrl), tovArgument(@TEXT@),
            tovArgument(tovPosition(left)), tovArgument(tovPosition(top)),
            tovArgument("Add")].join(" ");
}

// win: the window the menu was opened in (external.menuArguments).
function tovAddToDesktop(win) {
    var ev = win.event;
    var element = ev ? ev.srcElement : null;
    var image = element ? (element.src || element.href || "") : "";
    var page = win.document ? win.document.URL : "";
    if (!image || !page) {
        return false; // an empty address would vanish from the line
    }
    var shell = new ActiveXObject("Shell.Application");
    shell.ShellExecute(tovExe, tovArguments(image, page, ev.screenX, ev.screenY), tovFolder,
                       "open", 1);
    return true;
}

var tovMenu = null;
try {
    tovMenu = external.menuArguments;
} catch (e) {
    tovMenu = null; // not opened by the browser's menu
}
if (tovMenu) {
    tovAddToDesktop(tovMenu);
}
)js";

// Replaces only the first occurrence; each marker appears once in kScript, so one call per marker
// fills the template.
void Replace(std::string& text, std::string_view marker, const std::string& with) {
    const std::size_t at = text.find(marker);
    text.replace(at, marker.size(), with);
}

// Widens each byte to one UTF-16 unit as it stands, with no code-page conversion, which only
// carries ASCII text over unchanged.
std::u16string Ascii(const char* text) {
    std::u16string out;
    for (const char* p = text; *p; ++p) {
        out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
    return out;
}

} // namespace

std::string JavaScriptString(const std::u16string& text) {
    std::string out = "\"";
    for (char16_t c : text) {
        // Quote and backslash get a backslash in front, so the literal's own quotes stay closed.
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F && c != u'<') {
            out += static_cast<char>(c);
        } else {
            out += "\\u";
            // Four hex digits cover every UTF-16 unit; a character above U+FFFF arrives as two
            // units, each escaped on its own, and JavaScript joins them again.
            AppendHex(out, c, 4);
        }
    }
    return out + "\"";
}

std::string AddToDesktopPage(const std::u16string& widgetExe, const std::u16string& folder) {
    std::string script(kScript);
    Replace(script, "@EXE@", JavaScriptString(widgetExe));
    Replace(script, "@FOLDER@", JavaScriptString(folder));
    Replace(script, "@TEXT@", JavaScriptString(Ascii(kAddToDesktopText)));
    // The us-ascii declaration holds because the template is ASCII and JavaScriptString leaves
    // only printable ASCII in what it inserts.
    return "<html>\n<head>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=us-ascii\">\n"
           "<title>Add to desktop</title>\n"
           "<script type=\"text/javascript\">" +
           script +
           "</script>\n"
           "</head>\n<body></body>\n</html>\n";
}

} // namespace tov
