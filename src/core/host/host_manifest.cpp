/*
 * Builds the file name and the JSON text of the native messaging manifest each browser family
 * reads to find the host; the two differ only in the key naming who may connect.
 */
#include "core/host/host_manifest.h"

#include "core/host/host_json.h"

namespace tov {

std::string HostManifestFileName(HostManifestKind kind) {
    return std::string(kNativeHostName) +
           (kind == HostManifestKind::Chromium ? ".chromium.json" : ".firefox.json");
}

std::string HostManifestJson(HostManifestKind kind, std::string_view hostPath) {
    std::string json = "{\n";
    json += "  \"name\": " + JsonQuote(kNativeHostName) + ",\n";
    json += "  \"description\": \"Tov: Add to desktop\",\n";
    // JsonQuote escapes the path's backslashes, so C:\Tov\TovHost.exe is written as
    // C:\\Tov\\TovHost.exe.
    json += "  \"path\": " + JsonQuote(hostPath) + ",\n";
    json += "  \"type\": \"stdio\",\n";
    if (kind == HostManifestKind::Chromium) {
        json += "  \"allowed_origins\": [" +
                JsonQuote(std::string("chrome-extension://") + kChromiumExtensionId + "/") + "]\n";
    } else {
        json += "  \"allowed_extensions\": [" + JsonQuote(kFirefoxExtensionId) + "]\n";
    }
    json += "}\n";
    return json;
}

} // namespace tov
