#pragma once

#include "core/http/net/socket.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tov::net {

// Runs resolve(host, port) on a short-lived thread of its own and waits for its answer until
// deadline; past it, raises Timeout and leaves the thread to finish alone. The thread holds
// copies of the resolver and the host and shares only the result, which the last of the two
// sides to let go of frees.
std::vector<SocketAddress> LookUpBefore(const Resolver& resolve, const std::string& host,
                                        std::uint16_t port,
                                        std::chrono::steady_clock::time_point deadline);

} // namespace tov::net
