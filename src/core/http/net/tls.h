#pragma once

#include "core/http/net/socket.h"

#include <memory>
#include <string>

namespace tov::net {

// Whether this build has a TLS stack at all (the Windows one: Schannel).
bool TlsAvailable();

// TLS over a connected stream for serverName (sent as SNI and checked against the server's
// certificate): the handshake and the certificate's verification against the system's trusted
// roots, all within timeoutMs. A certificate that fails raises a tov::Error saying why; nothing
// of the server's data is read then. The result owns transport.
std::unique_ptr<Connection> StartTls(std::unique_ptr<Connection> transport,
                                     const std::string& serverName, int timeoutMs);

} // namespace tov::net
