#pragma once

#include "core/http/net/socket.h"

namespace tov::net {

// A connection over a connected socket opened elsewhere (the tests' loopback servers accept
// their own). The connection owns the socket from here on, also when this fails.
std::unique_ptr<Connection> AdoptSocket(int socket);

} // namespace tov::net
