#include "core/http/net/lookup.h"

#include <future>
#include <system_error>
#include <thread>
#include <utility>

namespace tov::net {

std::vector<SocketAddress> LookUpBefore(const Resolver& resolve, const std::string& host,
                                        std::uint16_t port,
                                        std::chrono::steady_clock::time_point deadline) {
    // getaddrinfo has no time limit of its own: a resolver that never answers would hold the
    // caller for as long as it likes.
    std::packaged_task<std::vector<SocketAddress>()> task(
        [resolve, host, port] { return resolve(host, port); });
    std::future<std::vector<SocketAddress>> answer = task.get_future();
    try {
        std::thread(std::move(task)).detach();
    } catch (const std::system_error& e) {
        throw Error("Could not start the lookup of host " + host + ": " + e.what());
    }
    if (answer.wait_until(deadline) != std::future_status::ready) {
        throw Timeout("Looking up host " + host + " timed out");
    }
    return answer.get();
}

} // namespace tov::net
