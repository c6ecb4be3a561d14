/*
 * Reports secure connections as unavailable and throws an Error on any attempt to start one.
 */
#include "core/http/net/tls.h"

namespace tov::net {

bool TlsAvailable() {
    return false;
}

std::unique_ptr<Connection> StartTls(std::unique_ptr<Connection>, const std::string&, int) {
    throw Error("Secure connections (https) are not available in this build");
}

} // namespace tov::net
