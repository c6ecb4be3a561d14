#pragma once

#include "core/host/picture_offer.h"
#include "core/http/getter.h"

#include <string>

namespace tov::win32 {

// What the check fetches with: the widget's own proxy and https switch; and its fit switch,
// for the size the widget will show.
struct CheckSettings {
    HttpProxyParams Proxy;
    bool Https = false;
    bool Fit = false;
};

// The widget's proxy and switches as the sealed settings hold them now; what cannot be
// read is left out, as the widget would.
CheckSettings ReadCheckSettings();

// Fetches url (UTF-8) once, bounded in time, and reads the answer with the converter, as a
// widget would show it. Blocks: run it off the window's thread, with COM free to start there.
tov::PictureCheck CheckPicture(const std::string& url, const CheckSettings& settings);

} // namespace tov::win32
