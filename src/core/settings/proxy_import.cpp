#include "core/settings/proxy_import.h"

#include <cstddef>
#include <string_view>

namespace tov {

namespace {

// Appends the text from `from` on to addres up to the first ":", and everything after that
// ":" to port.
void SplitHostPort(const std::string& text, std::size_t from, ImportedProxy& proxy) {
    for (std::size_t j = from; j < text.size(); ++j) {
        if (text[j] == ':') {
            proxy.port.append(text, j + 1, std::string::npos);
            return;
        }
        proxy.addres.push_back(text[j]);
    }
}

} // namespace

ImportedProxy ParseProxyServer(const std::string& proxyServer) {
    static constexpr std::string_view kHttpEntry = "http=";
    ImportedProxy proxy;
    const std::size_t length = proxyServer.size();
    // Only positions with at least one character after "http=" are looked at; a match at
    // the very end would leave the host empty and go to the plain form anyway.
    for (std::size_t i = 0; i + kHttpEntry.size() < length; ++i) {
        if (proxyServer.compare(i, kHttpEntry.size(), kHttpEntry) == 0) {
            SplitHostPort(proxyServer, i + kHttpEntry.size(), proxy);
            break;
        }
    }
    if (length > 0 && proxy.addres.empty()) {
        SplitHostPort(proxyServer, 0, proxy);
    }
    return proxy;
}

} // namespace tov
