#pragma once

#include "core/host/host_protocol.h"
#include "core/text/ascii.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tov {

// The most read of one format of a drag or of the clipboard. A browser's fragment for one
// picture is small, but a page may wrap it in much context; an address is far shorter.
inline constexpr std::size_t kMaxOfferedHtmlBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxOfferedTextUnits = 16 * 1024; // UTF-16 code units

// What a browser put into a drag or onto the clipboard, format by format, as the system gave
// it: each cut at its first NUL and read to at most its limit and one unit more, so that a
// longer one shows as such. The ANSI formats come converted from the ANSI code page.
struct OfferedData {
    std::optional<std::string> Html;           // "HTML Format" (CF_HTML), UTF-8
    std::optional<std::u16string> UrlW;        // "UniformResourceLocatorW"
    std::optional<std::u16string> Url;         // "UniformResourceLocator"
    std::optional<std::u16string> MozUrl;      // "text/x-moz-url": address, newline, title
    std::optional<std::u16string> UnicodeText; // CF_UNICODETEXT
    std::optional<std::u16string> Text;        // CF_TEXT
    bool Files = false;                        // CF_HDROP: files of this computer
    bool Pixels = false; // a picture itself (PNG, CF_DIB or CF_BITMAP), which has no address
};

// The picture found in an offer: both addresses UTF-8 and accepted by CheckHostUrl.
struct OfferedPicture {
    std::string ImageUrl;
    std::string PageUrl; // the page's, or the picture's own where no web page was named
};

// CF_HTML: a header of "Name:value" lines whose StartFragment and EndFragment give the byte
// offsets of the fragment from the start of the data. Raises tov::Error for data without
// both offsets or with offsets outside it (or inside the header).
struct HtmlClip {
    std::string SourceUrl; // the header's SourceURL, trimmed; empty when there is none
    std::string_view Fragment;
};
HtmlClip ReadHtmlClip(std::string_view data);

// An offset value of that header: at most ten decimal digits between blanks, read into Size
// (the reader's std::size_t); nullopt for anything else and for a value Size cannot hold, so
// that a 32-bit size never takes 4294967396 for 100.
template <typename Size> std::optional<Size> HtmlHeaderOffset(std::string_view value) {
    const std::string text = TrimBlanks(value);
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (const char c : text) {
        if (!IsAsciiDigit(c)) {
            return std::nullopt;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (number > static_cast<std::uint64_t>(static_cast<Size>(-1))) {
        return std::nullopt;
    }
    return static_cast<Size>(number);
}

// The src of the first <img> that has one, with its character references decoded and the
// blanks that browsers drop from URLs dropped; nullopt when there is none.
std::optional<std::string> FirstImageSource(std::string_view html);

// Character references (&amp; &#38; &#x26; and the few names attributes hold) decoded as
// UTF-8; anything else, an unknown name included, stays as written.
std::string DecodeCharacterReferences(std::string_view text);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// The picture of an offer, by order of trust: the first <img> of the HTML fragment (relative
// to SourceURL, which is the page), then the address of the URL formats, then a text that is
// one address. The first format that names a picture decides; one that is not on the web
// (data:, blob:, file: and the like) refuses the offer. Raises tov::Error with one sentence
// for the user when nothing can be added.
OfferedPicture FindOfferedPicture(const OfferedData& data);

// What the Add window's one fetch of a picture's address gave, before it adds the picture.
struct PictureCheck {
    enum class Kind { Picture, WebPage, NotAPicture, TooLarge, HttpStatus, NoAnswer };
    Kind What = Kind::NoAnswer;
    std::string Detail; // the status line (HttpStatus), or the client's words (NoAnswer)
    int StatusCode = 0;
    std::int32_t Width = 0; // the picture's, as the converter read it
    std::int32_t Height = 0;
};

// Whether an answer is a web page rather than a picture: markup at its start, after blanks
// and a byte-order mark.
bool LooksLikeWebPage(std::string_view body);

// The one sentence the user reads for a check that found no picture to add.
std::string CheckRefusal(const PictureCheck& check);

// Starts a widget for a picture found in an offer, as AddOfferedPicture does.
std::string StartOfferedPicture(const OfferedPicture& picture, std::int32_t left, std::int32_t top,
                                std::string_view passThrough, WidgetLauncher& launcher,
                                HostSettings& settings);

// Starts a widget for the offer's picture with its top-left corner at left, top, and
// passThrough (kDropPassThroughArg or kPastePassThroughArg) as its third argument. Returns
// what the user reads: "Added: <the picture's address as the widget got it>", with the https
// notice where it applies. Raises tov::Error, and starts nothing, when the offer is refused.
std::string AddOfferedPicture(const OfferedData& data, std::int32_t left, std::int32_t top,
                              std::string_view passThrough, WidgetLauncher& launcher,
                              HostSettings& settings);

} // namespace tov
