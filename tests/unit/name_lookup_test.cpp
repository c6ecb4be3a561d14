/*
 * Tests the name lookup in front of net::ConnectTcp with injected net::Resolver functions: one
 * that blocks until released, one that is slow but answers, one that throws and one that returns
 * no address. The blocked one shows that ConnectTcp gives up at its limit while the lookup keeps
 * running and later drops what it captured. The last test uses the system resolver through
 * HttpClient and needs a host named in an environment variable.
 */
#include "core/http/http_client.h"
#include "core/http/net/socket.h"
#include "support/loopback_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tov {
namespace {

// Holds a stand-in resolver until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    // Set once by Open; Wait blocks the resolver until then, and the predicate guards against
    // spurious wake-ups.
    bool open = false;
    std::string host;
    std::uint16_t port = 0;

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Polls every 10 ms for up to 20 s and returns false if the condition never held.
template <typename Condition> bool Eventually(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Turns a connect attempt to port 80 into a string; the Timeout handler comes first so a timeout
// gets its own prefix, and any other Error gives its message unchanged.
std::string ConnectError(const std::string& host, const net::Resolver& resolve, int timeoutMs) {
    try {
        net::ConnectTcp(host, 80, timeoutMs, resolve);
    } catch (const net::Timeout& e) {
        return std::string("timeout: ") + e.what();
    } catch (const Error& e) {
        return e.what();
    }
    return "connected";
}

TEST(NameLookup, ResolverThatNeverAnswersEndsInATimeout) {
    auto gate = std::make_shared<Gate>();
    // A weak_ptr does not keep the Gate alive, so it expires only once the resolver's copy is gone
    // too.
    const std::weak_ptr<Gate> watch = gate;
    {
        // Captures gate by value, so the lookup holds its own reference; it records its arguments,
        // then blocks until Open.
        const net::Resolver silent = [gate](const std::string& host, std::uint16_t port) {
            {
                std::lock_guard<std::mutex> lock(gate->mutex);
                gate->host = host;
                gate->port = port;
            }
            gate->Wait();
            return std::vector<net::SocketAddress>{};
        };
        // With a 200 ms limit, ConnectTcp throws net::Timeout while the resolver is still blocked.
        EXPECT_EQ(ConnectError("dead.example", silent, 200),
                  "timeout: Looking up host dead.example timed out");
    }
    {
        // The lock pairs with the one the resolver took while writing from its own thread.
        std::lock_guard<std::mutex> lock(gate->mutex);
        EXPECT_EQ(gate->host, "dead.example");
        EXPECT_EQ(gate->port, 80);
    }
    // The caller and its resolver are gone; the lookup still finishes and lets go of what it
    // holds.
    gate->Open();
    // Drops the test's own reference; once the released lookup returns and discards its copy of
    // the resolver, watch expires.
    gate.reset();
    EXPECT_TRUE(Eventually([&] { return watch.expired(); }));
}

TEST(NameLookup, AnswersAndFailuresOfTheResolverCarryOn) {
    test::LoopbackListener listener;
    const std::uint16_t port = listener.Port();
    const net::Resolver slowLoopback = [](const std::string&, std::uint16_t p) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return net::SystemResolve("127.0.0.1", p);
    };
    auto connection = net::ConnectTcp("loopback.example", port, 5000, slowLoopback);
    ASSERT_NE(connection, nullptr);
    EXPECT_NE(listener.Accept(5000), nullptr);

    const net::Resolver failing = [](const std::string& host,
                                     std::uint16_t) -> std::vector<net::SocketAddress> {
        throw Error("Could not resolve host " + host + ": no such host");
    };
    // A resolver's Error message reaches the caller unchanged.
    EXPECT_EQ(ConnectError("gone.example", failing, 5000),
              "Could not resolve host gone.example: no such host");
    const net::Resolver empty = [](const std::string&, std::uint16_t) {
        return std::vector<net::SocketAddress>{};
    };
    // An empty answer becomes a failure naming the host, with no address.
    EXPECT_EQ(ConnectError("empty.example", empty, 5000),
              "Could not resolve host empty.example: no address");
}

TEST(NameLookup, SystemResolverReadsNumericAddresses) {
    // An IPv4 and an IPv6 literal must each give at least one address.
    const auto v4 = net::SystemResolve("127.0.0.1", 8080);
    ASSERT_FALSE(v4.empty());
    EXPECT_FALSE(v4.front().Bytes.empty());
    EXPECT_FALSE(net::SystemResolve("::1", 8080).empty());
}

// Run by dead_resolver.sh in a network namespace whose only name server takes queries and
// never answers: the real lookup of the HTTP client then meets the connect limit.
TEST(NameLookup, DeadSystemResolverMeetsTheConnectLimit) {
    const char* host = std::getenv("TOV_DEAD_RESOLVER_HOST");
    ASSERT_NE(host, nullptr) << "runs inside dead_resolver.sh, which names the host";
    // Short 300 ms limits keep the wait brief; the message must be the lookup timeout naming the
    // host.
    HttpClient client(HttpTimeouts{300, 300, 5000});
    MemoryStream stream;
    std::string message;
    try {
        client.Get(std::string("http://") + host + "/a.png", stream);
    } catch (const Error& e) {
        message = e.what();
    }
    EXPECT_EQ(message, std::string("Looking up host ") + host + " timed out");
}

} // namespace
} // namespace tov
