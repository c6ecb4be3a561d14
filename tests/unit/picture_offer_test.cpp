/*
 * Tests that read picture offers from drag-and-drop or clipboard data, each function checked on
 * its own. They cover the "HTML Format" header and its offsets, the first image source in a
 * fragment, and character references. They then check how FindOfferedPicture picks an image and a
 * page address among the offered forms, or refuses with a sentence. Last come AddOfferedPicture's
 * arguments to the widget launcher, and the reading of a fetched body and its outcome. The helpers
 * build clips with offsets computed as the browsers write them. RecordingLauncher keeps every
 * argument list passed to Start, and FixedSettings answers HttpsEnabled with a fixed flag.
 */
#include "core/host/host_message.h"
#include "core/host/picture_offer.h"
#include "core/text/error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using tov::OfferedData;
using tov::OfferedPicture;

// Writes the value as decimal with at least ten digits, zero-padded: 105 gives "0000000105". Wider
// values keep all their digits, so a value of 10^10 or more takes eleven characters and would
// shift the text around it. The 24-byte buffer holds the twenty digits of the largest 64-bit
// value.
std::string Offset(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%010llu", static_cast<unsigned long long>(value));
    return text;
}

// "HTML Format" as Chromium and Edge write it for a dragged or copied picture.
std::string ChromiumHtml(const std::string& fragment, const std::string& sourceUrl) {
    // The offsets count bytes from the first byte of the result, so every piece's size must be
    // known before the header is written.
    const std::string start = "<html>\r\n<body>\r\n<!--StartFragment-->";
    const std::string end = "<!--EndFragment-->\r\n</body>\r\n</html>";
    // This header is only measured. Its zero placeholders have the same width as Offset's output,
    // so its size matches the real header whenever every offset fits in ten digits: 13+22+20+26+24
    // = 105 bytes.
    const std::string header = "Version:0.9\r\nStartHTML:0000000000\r\nEndHTML:0000000000\r\n"
                               "StartFragment:0000000000\r\nEndFragment:0000000000\r\n";
    // An empty sourceUrl leaves out the SourceURL line altogether, so StartHTML then equals the
    // header's 105 bytes.
    const std::string source = sourceUrl.empty() ? "" : "SourceURL:" + sourceUrl + "\r\n";
    const std::size_t startHtml = header.size() + source.size();
    const std::size_t startFragment = startHtml + start.size();
    const std::size_t endFragment = startFragment + fragment.size();
    const std::size_t endHtml = endFragment + end.size();
    return "Version:0.9\r\nStartHTML:" + Offset(startHtml) + "\r\nEndHTML:" + Offset(endHtml) +
           "\r\nStartFragment:" + Offset(startFragment) + "\r\nEndFragment:" + Offset(endFragment) +
           "\r\n" + source + start + fragment + end;
}

// As Firefox writes it: the selection's offsets too, SourceURL last, the markup on one line.
std::string FirefoxHtml(const std::string& fragment, const std::string& sourceUrl) {
    const std::string start = "<html><body>\r\n<!--StartFragment-->";
    const std::string end = "<!--EndFragment-->\r\n</body>\r\n</html>";
    // This header adds StartSelection and EndSelection lines (27 and 25 bytes) to the 105, giving
    // 157. The SourceURL line is always written here, even for an empty address.
    const std::size_t headerSize = std::string("Version:0.9\r\nStartHTML:0000000000\r\nEndHTML:"
                                               "0000000000\r\nStartFragment:0000000000\r\n"
                                               "EndFragment:0000000000\r\nStartSelection:"
                                               "0000000000\r\nEndSelection:0000000000\r\n")
                                       .size() +
                                   std::string("SourceURL:" + sourceUrl + "\r\n").size();
    const std::size_t startFragment = headerSize + start.size();
    const std::size_t endFragment = startFragment + fragment.size();
    // StartHTML points at the end of the header and EndHTML at the end of the closing markup.
    const std::string offsets =
        "StartHTML:" + Offset(headerSize) + "\r\nEndHTML:" + Offset(endFragment + end.size()) +
        "\r\nStartFragment:" + Offset(startFragment) + "\r\nEndFragment:" + Offset(endFragment);
    // The selection offsets repeat the fragment's own offsets.
    return "Version:0.9\r\n" + offsets + "\r\nStartSelection:" + Offset(startFragment) +
           "\r\nEndSelection:" + Offset(endFragment) + "\r\nSourceURL:" + sourceUrl + "\r\n" +
           start + fragment + end;
}

// Turns one call into text that a single substring search can check. A refusal gives the error's
// message, and an acceptance gives "(accepted URL)", which no refusal sentence contains. Only
// tov::Error is caught, so any other exception still fails the test.
std::string Refusal(const OfferedData& data) {
    try {
        const OfferedPicture picture = tov::FindOfferedPicture(data);
        return "(accepted " + picture.ImageUrl + ")";
    } catch (const tov::Error& e) {
        return e.what();
    }
}

// Every other field of the offered data keeps its default value.
OfferedData HtmlOnly(const std::string& html) {
    OfferedData data;
    data.Html = html;
    return data;
}

TEST(HtmlClip, ReadsTheFragmentAndTheSourceOfBothBrowsers) {
    // Both browsers' layouts must give the same fragment and source, though Firefox adds selection
    // offsets and puts SourceURL after them.
    for (const auto& make : {ChromiumHtml, FirefoxHtml}) {
        const std::string html = make("<img src=\"http://a/b.png\">", "https://site/page.html");
        const tov::HtmlClip clip = tov::ReadHtmlClip(html);
        EXPECT_EQ(clip.Fragment, "<img src=\"http://a/b.png\">");
        EXPECT_EQ(clip.SourceUrl, "https://site/page.html");
    }
    // As Wine makes it of an X selection's text/html: line feeds, no SourceURL, and here a
    // fragment whose first text reads like a header line.
    const std::string fragment = "Note:<img src=\"http://a/b.png\">";
    // This header is exactly 100 bytes, so StartHTML:0000000100 points at its end. EndHTML stays
    // zero, and the test expects it to be accepted as it is.
    const std::string wine = "Version:0.9\nStartHTML:0000000100\nEndHTML:0000000000\n"
                             "StartFragment:0000000000\nEndFragment:0000000000\n";
    std::string data = wine + fragment;
    // The 14 skips "StartFragment:" and the 10 replaces its digits, so the fragment starts at byte
    // 100. Both replacements keep the length, so the next find and data.size() still hold.
    data.replace(data.find("StartFragment:") + 14, 10, Offset(wine.size()));
    data.replace(data.find("EndFragment:") + 12, 10, Offset(data.size()));
    const tov::HtmlClip clip = tov::ReadHtmlClip(data);
    // The result must still begin with "Note:", so text past the fragment's start is never taken
    // as another header line.
    EXPECT_EQ(clip.Fragment, fragment);
    EXPECT_EQ(clip.SourceUrl, "");
}

TEST(HtmlClip, RefusesBrokenHeaders) {
    const std::string good = ChromiumHtml("<img src=\"http://a/b.png\">", "http://site/");
    // The 12 skips "EndFragment:", so at indexes EndFragment's ten digits.
    const std::size_t at = good.find("EndFragment:") + 12;
    std::string outside = good;
    // The fragment would end one byte past the data.
    outside.replace(at, 10, Offset(good.size() + 1));
    std::string reversed = good;
    // The start moves to the data's end, past the fragment's end.
    reversed.replace(good.find("StartFragment:") + 14, 10, Offset(good.size()));
    std::string intoHeader = good;
    // The start moves into the header itself.
    intoHeader.replace(good.find("StartFragment:") + 14, 10, Offset(3));
    // The same with EndFragment read first: only the header's own end refuses it.
    std::string endFirst = good;
    const std::size_t endLine = endFirst.find("EndFragment:");
    // The whole EndFragment line: 12 for the key, 10 digits and 2 for CRLF.
    const std::string endText = endFirst.substr(endLine, 12 + 10 + 2);
    endFirst.erase(endLine, endText.size());
    endFirst.insert(endFirst.find("StartFragment:"), endText);
    // The search is run again because the move shifted StartFragment's position.
    endFirst.replace(endFirst.find("StartFragment:") + 14, 10, Offset(3));
    // Beyond 2^32 by the place of the fragment's end: a 32-bit size reads the good offset.
    std::string wrapped = good;
    // The low 32 bits of this value are good.size(), so only a reader that keeps all 64 bits sees
    // it as out of range. Offset still writes it in ten digits, since 2^32 plus a few hundred is a
    // ten-digit number.
    wrapped.replace(at, 10, Offset(std::uint64_t{1} << 32 | good.size()));
    std::string notDigits = good;
    // A sign with the same width as the digits it replaces, so only the digit check can refuse it.
    notDigits.replace(at, 10, "-000000001");
    const std::string cases[] = {
        "",
        "<html><body><img src=\"http://a/b.png\"></body></html>", // no header
        good.substr(0, 40),                                       // cut inside the header
        good.substr(0, good.size() - 40),                         // cut before EndFragment
        outside,
        reversed,
        intoHeader,
        endFirst,
        wrapped,
        notDigits,
        "Version:0.9\r\nStartFragment:99999999999\r\nEndFragment:99999999999\r\n",
    };
    for (const std::string& data : cases) {
        EXPECT_THROW(tov::ReadHtmlClip(data), tov::Error) << data;
    }
    // Data one byte over the limit is refused whatever it holds.
    EXPECT_THROW(tov::ReadHtmlClip(std::string(tov::kMaxOfferedHtmlBytes + 1, 'x')), tov::Error);
}

TEST(HtmlClip, ReadsOffsetsIntoTheSizeThatHoldsThem) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> asSize64;
        std::optional<std::uint32_t> asSize32;
    } cases[] = {
        {"0000000100", 100, 100},
        {" 4294967295\t", 4294967295u, 4294967295u},
        {"4294967396", 4294967396u, std::nullopt}, // 2^32 + 100
        {"9999999999", 9999999999u, std::nullopt},
        {"99999999999", std::nullopt, std::nullopt}, // eleven digits
        {"-1", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"12 3", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tov::HtmlHeaderOffset<std::uint64_t>(c.text), c.asSize64) << c.text;
        EXPECT_EQ(tov::HtmlHeaderOffset<std::uint32_t>(c.text), c.asSize32) << c.text;
    }
}

TEST(FirstImageSource, FindsTheFirstPictureAsBrowsersReadMarkup) {
    const struct {
        const char* html;
        const char* source; // nullptr: none
    } cases[] = {
        {"<img src=\"http://a/b.png\" alt=\"x\">", "http://a/b.png"},
        {"<IMG SRC='http://a/b.png'>", "http://a/b.png"},
        {"<img src=http://a/b.png width=3>", "http://a/b.png"},
        {"<img\nalt=\"a > b\"\nsrc = \"http://a/b.png\"/>", "http://a/b.png"},
        {"<img src=\"http://a/b.png?x=1&amp;y=2&#38;z=&#x33;\">", "http://a/b.png?x=1&y=2&z=3"},
        {"<img src=\" \n http://a/\tb.png \">", "http://a/b.png"},
        {"<a href=\"http://a/link\"><img src=\"http://a/pic.png\"></a>", "http://a/pic.png"},
        {"<!-- <img src=\"http://a/comment.png\"> --><img src=\"http://a/b.png\">",
         "http://a/b.png"},
        {"<script>var s = '<img src=\"http://a/script.png\">';</script><img "
         "src=\"http://a/b.png\">",
         "http://a/b.png"},
        {"<img alt=\"no source\"><img src=\"\"><img src=\"http://a/second.png\">",
         "http://a/second.png"},
        {"<imgx src=\"http://a/not.png\"><image src=\"http://a/not.png\">", nullptr},
        {"<p data-x=\"<img src='http://a/attr.png'>\">text</p>", nullptr},
        {"<img src=\"http://a/unterminated.png", nullptr},
        {"<img src=\"http://a/b.png\"", nullptr}, // the tag never ends
        {"no markup at all", nullptr},
        {"<", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> source = tov::FirstImageSource(c.html);
        if (c.source) {
            // With value_or, a missing result is printed as "(none)" instead of throwing
            // bad_optional_access.
            EXPECT_EQ(source.value_or("(none)"), c.source) << c.html;
        } else {
            EXPECT_FALSE(source) << c.html;
        }
    }
}

TEST(DecodeCharacterReferences, DecodesWhatAttributesHold) {
    EXPECT_EQ(tov::DecodeCharacterReferences("a&amp;b&lt;&gt;&quot;&apos;"), "a&b<>\"'");
    // Decimal and hexadecimal references (x or X) become UTF-8: &#233; and &#xE9; give C3 A9, and
    // &#x1F600; gives four bytes.
    EXPECT_EQ(tov::DecodeCharacterReferences("&#233;&#xE9;&#X1F600;"),
              "\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80");
    // Zero, a surrogate, a value above U+10FFFF and a decimal that overflows each become U+FFFD,
    // three bytes EF BF BD.
    EXPECT_EQ(tov::DecodeCharacterReferences("&#0;&#xD800;&#x110000;&#9999999999;"),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // Longer than any reference: the text stays as written.
    EXPECT_EQ(tov::DecodeCharacterReferences("&#0000000000065;"), "&#0000000000065;");
    // Unknown names, bare ampersands and references without their semicolon stay.
    EXPECT_EQ(tov::DecodeCharacterReferences("&copy; a & b &amp &#x; &#12a;"),
              "&copy; a & b &amp &#x; &#12a;");
}

// Each case sets some of the offered forms and expects one image and one page. An img in the HTML
// wins over the link addresses, and SourceURL gives the page. Relative and scheme-relative sources
// resolve against that page. When the page is a local file or its address is not UTF-8, the image
// address serves as the page too.
TEST(FindOfferedPicture, TakesThePictureAndPageOfEachBrowsersDrag) {
    const struct {
        const char* name;
        OfferedData data;
        const char* image;
        const char* page;
    } cases[] = {
        {"Chromium's drag of a picture in a link: the picture, not the link",
         [] {
             OfferedData d;
             d.Html = ChromiumHtml("<img src=\"http://127.0.0.1:8000/pic.png\" alt=\"A\">",
                                   "http://127.0.0.1:8000/page.html");
             d.UrlW = u"http://127.0.0.1:8000/link.html";
             d.Url = u"http://127.0.0.1:8000/link.html";
             d.UnicodeText = u"http://127.0.0.1:8000/link.html";
             return d;
         }(),
         "http://127.0.0.1:8000/pic.png", "http://127.0.0.1:8000/page.html"},
        {"Firefox's drag",
         [] {
             OfferedData d;
             d.Html = FirefoxHtml("<a href=\"https://site/l\"><img src=\"https://site/p.jpg\"></a>",
                                  "https://site/page?x=1");
             d.MozUrl = u"https://site/l\nThe link";
             d.UrlW = u"https://site/l";
             return d;
         }(),
         "https://site/p.jpg", "https://site/page?x=1"},
        {"a relative picture against its page",
         [] {
             OfferedData d;
             d.Html = ChromiumHtml("<img src=\"../img/p&amp;q.png\">", "http://site/a/b/page.html");
             return d;
         }(),
         "http://site/a/img/p&q.png", "http://site/a/b/page.html"},
        {"a scheme-relative picture",
         [] {
             OfferedData d;
             d.Html = ChromiumHtml("<img src=\"//cdn.site/p.png\">", "https://site/");
             return d;
         }(),
         "https://cdn.site/p.png", "https://site/"},
        {"a page that is a local file: the picture is its own page",
         [] {
             OfferedData d;
             d.Html = FirefoxHtml("<img src=\"http://site/p.png\">", "file:///home/u/page.html");
             return d;
         }(),
         "http://site/p.png", "http://site/p.png"},
        {"a page whose address is not UTF-8: the picture is its own page",
         [] {
             OfferedData d;
             d.Html = ChromiumHtml("<img src=\"http://site/p.png\">", "http://site/\xC3(");
             return d;
         }(),
         "http://site/p.png", "http://site/p.png"},
        {"HTML without a picture gives way to the address",
         [] {
             OfferedData d;
             d.Html = ChromiumHtml("<a href=\"http://site/p.png\">picture</a>", "http://site/");
             // With no img in the HTML, UrlW is used instead.
             d.UrlW = u"http://site/p.png";
             return d;
         }(),
         "http://site/p.png", "http://site/p.png"},
        {"broken HTML gives way to the address",
         [] {
             OfferedData d;
             d.Html = "Version:0.9\r\nStartFragment:9999\r\n";
             // HTML that cannot be read falls back to UnicodeText rather than refusing the offer.
             d.UnicodeText = u"http://site/p.png";
             return d;
         }(),
         "http://site/p.png", "http://site/p.png"},
        {"text/x-moz-url: the first line",
         [] {
             OfferedData d;
             // Only the first line of text/x-moz-url is taken; the title after the line break is
             // ignored.
             d.MozUrl = u"http://site/p.png\r\nA title with http://other/";
             return d;
         }(),
         "http://site/p.png", "http://site/p.png"},
        {"\"Copy image address\": one address, blanks around it",
         [] {
             OfferedData d;
             // Blanks and the line break are trimmed, and UnicodeText wins over Text, where é was
             // lost as '?'. The image comes back as UTF-8 bytes, not percent-encoded.
             d.UnicodeText = u"  http://site/caf\u00E9.png\r\n";
             d.Text = u"http://site/caf?.png";
             return d;
         }(),
         "http://site/caf\xC3\xA9.png", "http://site/caf\xC3\xA9.png"},
        {"only the ANSI text",
         [] {
             OfferedData d;
             // Text alone is accepted, and the scheme's letter case is kept as written.
             d.Text = u"HTTP://Site/p.png";
             return d;
         }(),
         "HTTP://Site/p.png", "HTTP://Site/p.png"},
    };
    for (const auto& c : cases) {
        const OfferedPicture picture = tov::FindOfferedPicture(c.data);
        EXPECT_EQ(picture.ImageUrl, c.image) << c.name;
        EXPECT_EQ(picture.PageUrl, c.page) << c.name;
    }
}

TEST(FindOfferedPicture, RefusesWhatIsNotOnTheWebWithOneSentence) {
    const struct {
        const char* name;
        OfferedData data;
        const char* says;
    } cases[] = {
        {"nothing", OfferedData{}, "There is no picture or picture address here"},
        {"files from Explorer",
         [] {
             OfferedData d;
             d.Files = true;
             return d;
         }(),
         "Files of this computer cannot be added: a widget fetches its picture from the web."},
        {"a copied picture without its address",
         [] {
             OfferedData d;
             d.Pixels = true;
             return d;
         }(),
         "This picture came without its web address"},
        {"a copied picture with the address beside it",
         [] {
             OfferedData d;
             d.Pixels = true;
             d.UnicodeText = u"https://site/p.png";
             return d;
         }(),
         "(accepted https://site/p.png)"},
        {"a path of this computer",
         [] {
             OfferedData d;
             d.UnicodeText = u"c:\\Users\\u\\p.png";
             return d;
         }(),
         "This is a file of this computer (a c: path), and files cannot be added: a widget "
         "fetches its picture from the web."},
        {"a data: picture, even in a link",
         [] {
             OfferedData d;
             d.Html =
                 ChromiumHtml("<img src=\"data:image/png;base64,iVBORw0KGgo=\">", "http://site/");
             d.UrlW = u"http://site/link.html";
             return d;
         }(),
         "made by the page itself (a data: address)"},
        {"a blob: picture",
         HtmlOnly(FirefoxHtml("<img src=\"blob:http://site/1-2\">", "http://site/")),
         "(a blob: address)"},
        {"a file: picture",
         [] {
             OfferedData d;
             d.UrlW = u"file:///C:/Users/u/p.png";
             return d;
         }(),
         "a file on this computer"},
        {"another scheme",
         [] {
             OfferedData d;
             d.UnicodeText = u"ftp://site/p.png";
             return d;
         }(),
         "this one is a ftp: address"},
        {"text that is no address",
         [] {
             OfferedData d;
             d.UnicodeText = u"a picture";
             return d;
         }(),
         "The text offered is plain text, not a web address"},
        {"two addresses",
         [] {
             OfferedData d;
             d.UnicodeText = u"http://site/a.png\r\nhttps://site/b.png";
             return d;
         }(),
         "The text offered holds 2 addresses: copy one picture's address at a time."},
        {"an address among words",
         [] {
             OfferedData d;
             d.UnicodeText = u"see http://site/a.png";
             return d;
         }(),
         "The text offered holds words besides an address"},
        {"an address without a scheme",
         [] {
             OfferedData d;
             d.UnicodeText = u"site/p.png";
             return d;
         }(),
         "This is not a web address"},
        {"a relative picture on a local page",
         HtmlOnly(ChromiumHtml("<img src=\"p.png\">", "file:///C:/page.html")),
         "relative to a page that is not on the web"},
        {"HTML without a picture", HtmlOnly(ChromiumHtml("<p>Just text</p>", "http://site/")),
         "There is no picture here: the HTML offered holds none."},
        {"a truncated header", HtmlOnly("Version:0.9\r\nStartHTML:0000000105\r\nEndHT"),
         "no header that marks its fragment"},
        {"a long address",
         [] {
             OfferedData d;
             d.UnicodeText = u"http://site/" + std::u16string(tov::kMaxHostUrlLength, u'a');
             return d;
         }(),
         "The picture's address is too long (at most 2048 bytes)."},
        {"a huge text",
         [] {
             OfferedData d;
             // One UTF-16 unit over the limit on offered text.
             d.UnicodeText = std::u16string(tov::kMaxOfferedTextUnits + 1, u'a');
             return d;
         }(),
         "too long to be a picture's address"},
        {"a picture's address that is not UTF-8 (found by the picture offer fuzzer)",
         HtmlOnly(ChromiumHtml("<img src=\"http://127.0.0.1:8000/pic.png\xE6\xDF\">",
                               "http://127.0.0.1:8000/page.html")),
         "The picture's address is not UTF-8 text."},
        {"an address the widget cannot take apart",
         [] {
             OfferedData d;
             d.UrlW = u"http://[::1/p.png";
             return d;
         }(),
         "The picture's address is not a valid URL"},
    };
    for (const auto& c : cases) {
        // Refusal is called a second time only to print the actual text when the search fails.
        EXPECT_NE(Refusal(c.data).find(c.says), std::string::npos)
            << c.name << ": " << Refusal(c.data);
    }
}

struct RecordingLauncher : tov::WidgetLauncher {
    // Each Start call appends its arguments, so a test can count how many times the widget was
    // started and read what it got.
    void Start(const std::vector<std::string>& args) override { started.push_back(args); }
    std::vector<std::vector<std::string>> started;
};

struct FixedSettings : tov::HostSettings {
    explicit FixedSettings(bool on) : on(on) {}
    bool HttpsEnabled() override { return on; }
    bool on;
};

// The expected arguments are the image, the page, the pass-through word, both numbers as signed
// decimal text, and "Add". The image's é becomes %C3%A9 and the page's quote becomes %22. The
// status repeats the first argument.
TEST(AddOfferedPicture, StartsTheWidgetWithItsSixArguments) {
    RecordingLauncher launcher;
    FixedSettings off(false);
    OfferedData data;
    data.Html = ChromiumHtml("<img src=\"http://site/caf\xC3\xA9.png\">", "http://site/p\"q");
    const std::string status =
        tov::AddOfferedPicture(data, -40, 10, tov::kDropPassThroughArg, launcher, off);
    ASSERT_EQ(launcher.started.size(), 1u);
    const std::vector<std::string> expected = {
        "http://site/caf%C3%A9.png", "http://site/p%22q", "drop", "-40", "10", "Add"};
    EXPECT_EQ(launcher.started[0], expected);
    EXPECT_EQ(status, "Added: " + launcher.started[0][0]);
}

TEST(AddOfferedPicture, AddsTheHttpsNoticeAndStartsNothingWhenRefused) {
    RecordingLauncher launcher;
    FixedSettings off(false);
    FixedSettings on(true);
    OfferedData data;
    data.UnicodeText = u"https://site/p.png";
    // An https picture with HTTPS turned off gets kHttpsOffNotice on a second line; with HTTPS on,
    // the status is the single line.
    EXPECT_EQ(tov::AddOfferedPicture(data, 0, 0, tov::kPastePassThroughArg, launcher, off),
              std::string("Added: https://site/p.png\n") + tov::kHttpsOffNotice);
    EXPECT_EQ(tov::AddOfferedPicture(data, 0, 0, tov::kPastePassThroughArg, launcher, on),
              "Added: https://site/p.png");
    ASSERT_EQ(launcher.started.size(), 2u);
    EXPECT_EQ(launcher.started[0][2], "paste");

    data.UnicodeText = u"data:image/png;base64,AAAA";
    // A refused offer throws before Start, so the recorded count stays at two.
    EXPECT_THROW(tov::AddOfferedPicture(data, 0, 0, tov::kPastePassThroughArg, launcher, on),
                 tov::Error);
    EXPECT_EQ(launcher.started.size(), 2u);
}

} // namespace

namespace {

TEST(PictureCheck, TellsAWebPageFromAPicture) {
    const struct {
        std::string body;
        bool page;
    } cases[] = {
        {"<!DOCTYPE html><html><body><img src=p.png></body></html>", true},
        {"\xEF\xBB\xBF\r\n  <html lang=en>", true}, // a byte-order mark and blanks first
        {"<HEAD><TITLE>x</TITLE>", true},
        {"<!-- a server's comment -->\n<html>", true},
        {"\x89PNG\r\n\x1A\n", false},
        {"GIF89a", false},
        {"\xFF\xD8\xFF\xE0", false},
        {"<?xml version=\"1.0\"?><svg/>", false}, // left to the converter
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tov::LooksLikeWebPage(c.body), c.page) << c.body;
    }
}

// Detail defaults to an empty text and StatusCode to 0, so a case sets only what its kind uses.
tov::PictureCheck Outcome(tov::PictureCheck::Kind what, const char* detail = "", int code = 0) {
    tov::PictureCheck check;
    check.What = what;
    check.Detail = detail;
    check.StatusCode = code;
    return check;
}

TEST(PictureCheck, SaysForEachOutcomeWhatItGotAndWhatToDo) {
    using Kind = tov::PictureCheck::Kind;
    const struct {
        tov::PictureCheck check;
        const char* says;
    } cases[] = {
        {Outcome(Kind::WebPage),
         "That address gives a web page, not a picture: right-click the picture "
         "itself and copy it."},
        {Outcome(Kind::NotAPicture), "not a picture Tov can read"},
        {Outcome(Kind::TooLarge), "too large to show"},
        {Outcome(Kind::HttpStatus, "HTTP/1.1 404 Not Found", 404),
         "The server refuses that address (HTTP/1.1 404 Not Found)"},
        {Outcome(Kind::HttpStatus, "HTTP/1.1 302 Found", 302),
         "sends on to another one (HTTP/1.1 302 Found), which a widget does not follow"},
        {Outcome(Kind::NoAnswer, "Cannot connect to 127.0.0.1:9"),
         "The server does not answer (Cannot connect to 127.0.0.1:9). Try again once it is "
         "reachable, or add the address anyway"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(tov::CheckRefusal(c.check).find(c.says), std::string::npos)
            << tov::CheckRefusal(c.check);
    }
    // A Picture outcome gives an empty text, so there is nothing to refuse.
    EXPECT_EQ(tov::CheckRefusal(Outcome(Kind::Picture)), "");
}

} // namespace
