/*
 * Checks a picture's address the way a widget would see it. ReadCheckSettings gathers the widget's
 * proxy and switches from stored settings, and CheckPicture fetches the address with those
 * settings under bounded timeouts. A body that arrives is first tested for a web page. Otherwise
 * it is written to a temporary file, run through MclQuickConvert into a second file and loaded as
 * a bitmap, whose size is the result. Failures come back as a PictureCheck kind instead of an
 * exception.
 */
#include "add/picture_check.h"

#include "core/http/http_client.h"
#include "core/http/memory_stream.h"
#include "core/host/host_message.h"
#include "core/settings/apply_settings.h"
#include "core/settings/switches.h"
#include "core/text/error.h"
#include "core/text/integer.h"
#include "win32/os/bitmap_file.h"
#include "win32/os/files.h"
#include "win32/os/installation_key.h"
#include "win32/os/mcl_def.h"

#include <windows.h>

#include <exception>

namespace tov::win32 {

namespace {

// A check that takes longer than this is no use to a user waiting at the window.
constexpr tov::HttpTimeouts kCheckTimeouts = {10000, 15000, 30000};

// A value that cannot be read comes back empty instead of throwing, so one bad entry does not stop
// the others.
std::string Stored(const RegistrySettings& settings, const char* name) {
    std::string value;
    try {
        settings.Store().ReadReg(name, value);
    } catch (const std::exception&) {
        value.clear();
    }
    return value;
}

// The client's words without the full stop and line end that system messages bring.
std::string Words(std::string text) {
    // Trims trailing full stops, spaces, CR and LF in any mix: "Timed out.\r\n" becomes "Timed
    // out".
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

// A file of this process's own in the temporary folder, removed when it goes.
class TempFile {
public:
    explicit TempFile(const char* prefix) {
        char dir[MAX_PATH] = {};
        char name[MAX_PATH] = {};
        const DWORD length = GetTempPathA(MAX_PATH, dir);
        // A length of MAX_PATH or more means the folder's path did not fit dir. GetTempFileNameA
        // with 0 makes a unique name and creates the empty file, which the destructor deletes.
        if (length == 0 || length >= MAX_PATH || !GetTempFileNameA(dir, prefix, 0, name)) {
            throw tov::Error("No file can be made in the temporary folder");
        }
        path_ = name;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { DeleteFileA(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

tov::PictureCheck Converted(const MemoryStream& body) {
    using Kind = tov::PictureCheck::Kind;
    tov::PictureCheck check;
    // An empty body may have no data pointer; "" keeps the view valid.
    const std::string_view bytes(body.Data() ? body.Data() : "", body.Size());
    // A web page is reported before any file is written or converted.
    if (tov::LooksLikeWebPage(bytes)) {
        check.What = Kind::WebPage;
        return check;
    }
    // Both files are deleted on every return and on a throw, converted first, since locals are
    // destroyed in reverse order.
    const TempFile download("tva");
    const TempFile converted("tvb");
    WriteWholeFile(download.Path(), bytes.data(), bytes.size());
    const std::int32_t result =
        MclQuickConvert(converted.Path().c_str(), download.Path().c_str(), 0, 0, 0, 0, 0);
    if (result == kMclTooLarge) {
        check.What = Kind::TooLarge;
        return check;
    }
    if (result != kMclOk) {
        check.What = Kind::NotAPicture;
        return check;
    }
    try {
        // A load that throws tov::Error is reported as not a picture; other exceptions go on to
        // CheckPicture's handler.
        const Picture picture = LoadBitmapFile(converted.Path());
        check.What = Kind::Picture;
        check.Width = picture.Width();
        check.Height = picture.Height();
    } catch (const tov::Error&) {
        check.What = Kind::NotAPicture;
    }
    return check;
}

} // namespace

CheckSettings ReadCheckSettings() {
    CheckSettings out;
    try {
        const RegistrySettings settings;
        out.Https = tov::SwitchedOn(Stored(settings, tov::kHttpsSetting));
        out.Fit = tov::SwitchedOn(Stored(settings, tov::kFitSetting));
        out.Proxy.ProxyServer = Stored(settings, "addres");
        out.Proxy.ProxyUsername = Stored(settings, "login");
        out.Proxy.ProxyPassword = Stored(settings, "password");
        const std::string port = Stored(settings, "port");
        out.Proxy.ProxyPort = port.empty() ? 0 : tov::StrToInt(port);
    } catch (const std::exception&) {
        out.Proxy.ProxyPort = 0; // a damaged port, as the widget's dialog would refuse it
    }
    return out;
}

tov::PictureCheck CheckPicture(const std::string& url, const CheckSettings& settings) {
    using Kind = tov::PictureCheck::Kind;
    tov::PictureCheck check;
    tov::HttpClient http(kCheckTimeouts);
    http.HttpsEnabled() = settings.Https;
    http.ProxyParams() = settings.Proxy;
    MemoryStream body;
    try {
        http.Get(tov::UrlForCommandLine(url), body);
    } catch (const tov::HttpStatusError& e) {
        check.What = Kind::HttpStatus;
        check.StatusCode = e.Status().Code;
        check.Detail = Words(e.what());
        return check;
    } catch (const std::exception& e) {
        check.What = Kind::NoAnswer;
        check.Detail = Words(e.what());
        return check;
    }
    try {
        // Any standard exception during the conversion counts as not a picture.
        return Converted(body);
    } catch (const std::exception&) {
        check.What = Kind::NotAPicture;
        return check;
    }
}

} // namespace tov::win32
