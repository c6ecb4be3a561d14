#pragma once

#include <string>
#include <string_view>

namespace tov {

// The browser's proxy as the import fills the dialog's fields.
struct ImportedProxy {
    std::string addres;
    std::string port;
};

// Splits Internet Explorer's "ProxyServer" text. First the per-protocol form: at the first
// "http=" (case-sensitive) the host runs up to the next ":" and everything after that ":" is
// the port, later entries included. When that leaves no host, the whole text is taken in the
// plain form "host:port", the port appended to whatever the first pass left there.
ImportedProxy ParseProxyServer(const std::string& proxyServer);

} // namespace tov
