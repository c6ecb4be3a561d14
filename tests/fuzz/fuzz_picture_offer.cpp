// What a drop or a paste onto the Add window offers: CF_HTML, the URL formats and text.
//
// Input: a first byte whose bits say which formats are there, then their contents separated
// by "\n--\n"; CF_HTML goes in as bytes, the others as UTF-16 (little-endian byte pairs). An
// accepted picture must be an http or https address that the native host's own request
// check accepts, as must its page; the widget it starts gets six arguments that its command
// line carries whole. CF_HTML's fragment must lie inside the data, which sits in a buffer of
// exactly its size so that AddressSanitizer sees any read past it.

#include "core/host/host_json.h"
#include "core/host/host_message.h"
#include "core/host/picture_offer.h"
#include "core/text/ascii.h"
#include "core/text/command_line.h"
#include "core/text/error.h"
#include "fuzz_check.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kProgram = "C:\\Users\\u\\AppData\\Local\\Programs\\Tov\\Tov.Exe";

std::u16string Utf16(std::string_view bytes) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return text;
}

struct Launcher : tov::WidgetLauncher {
    void Start(const std::vector<std::string>& args) override { started.push_back(args); }
    std::vector<std::vector<std::string>> started;
};

struct Settings : tov::HostSettings {
    bool HttpsEnabled() override { return false; }
};

void CheckHostAccepts(const tov::OfferedPicture& picture) {
    for (const std::string* url : {&picture.ImageUrl, &picture.PageUrl}) {
        TOV_FUZZ_CHECK(tov::AsciiStartsWithNoCase(*url, "http://") ||
                       tov::AsciiStartsWithNoCase(*url, "https://"));
    }
    const std::string request = "{\"imageUrl\":" + tov::JsonQuote(picture.ImageUrl) +
                                ",\"pageUrl\":" + tov::JsonQuote(picture.PageUrl) +
                                ",\"left\":0,\"top\":0}";
    const tov::HostRequest parsed = tov::ParseHostRequest(request); // raises if refused
    TOV_FUZZ_CHECK(parsed.ImageUrl == picture.ImageUrl && parsed.PageUrl == picture.PageUrl);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const unsigned present = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t cut = rest.find("\n--\n");
        parts.push_back(rest.substr(0, cut));
        if (cut == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(cut + 4);
    }
    const auto part = [&parts](std::size_t i) { return i < parts.size() ? parts[i] : ""; };

    // CF_HTML alone, from a buffer of its exact size.
    const std::string_view htmlBytes = part(0);
    const std::unique_ptr<char[]> exact(new char[htmlBytes.size() + 1]);
    std::copy(htmlBytes.begin(), htmlBytes.end(), exact.get());
    const std::string_view html(exact.get(), htmlBytes.size());
    try {
        const tov::HtmlClip clip = tov::ReadHtmlClip(html);
        TOV_FUZZ_CHECK(clip.Fragment.data() >= html.data());
        TOV_FUZZ_CHECK(clip.Fragment.data() + clip.Fragment.size() <= html.data() + html.size());
        tov::FirstImageSource(clip.Fragment);
    } catch (const tov::Error& e) {
        TOV_FUZZ_CHECK(e.what()[0] != '\0');
    }

    tov::OfferedData offer;
    if (present & 1) {
        offer.Html = std::string(htmlBytes);
    }
    std::optional<std::u16string>* texts[] = {&offer.UrlW, &offer.Url, &offer.MozUrl,
                                              &offer.UnicodeText, &offer.Text};
    for (std::size_t i = 0; i < 5; ++i) {
        if (present & (2u << i)) {
            *texts[i] = Utf16(part(i + 1));
        }
    }
    offer.Files = (present & 0x40) != 0;
    offer.Pixels = (present & 0x80) != 0;

    Launcher launcher;
    Settings settings;
    std::string status;
    try {
        status = tov::AddOfferedPicture(offer, -1, 1, tov::kDropPassThroughArg, launcher, settings);
    } catch (const tov::Error& e) {
        TOV_FUZZ_CHECK(e.what()[0] != '\0');
        TOV_FUZZ_CHECK(launcher.started.empty());
        return 0;
    }
    CheckHostAccepts(tov::FindOfferedPicture(offer));
    TOV_FUZZ_CHECK(launcher.started.size() == 1);
    const std::vector<std::string>& args = launcher.started[0];
    TOV_FUZZ_CHECK(args.size() == 6 && args[2] == "drop" && args[5] == "Add");
    TOV_FUZZ_CHECK(status.rfind("Added: " + args[0], 0) == 0);
    std::vector<std::string> expected = {kProgram};
    expected.insert(expected.end(), args.begin(), args.end());
    TOV_FUZZ_CHECK(tov::SplitCommandLine(tov::TovCommandLine(kProgram, args)) == expected);
    return 0;
}
