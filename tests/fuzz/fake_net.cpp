/*
 * Stands in for the socket layer's ConnectTcp with in-memory connections that all read from and
 * write to the one FakeNetwork that Network returns. Receive hands out the script's bytes in
 * pieces capped by ChunkLimits taken in turn. Once the script is used up, End decides what a
 * further read meets: 0 for a close, or a reset or timeout exception. SendAll appends every byte
 * to Sent. Because all connections share the one script, a reconnect goes on serving bytes where
 * the last connection stopped.
 */
#include "fake_net.h"

#include "core/http/net/socket.h"

#include <algorithm>
#include <cstring>

namespace tov::fuzz {

// A function-local static: it is built on the first call and lives for the whole process, so its
// fields keep their values from one input to the next.
FakeNetwork& Network() {
    static FakeNetwork network;
    return network;
}

namespace {

class FakeConnection final : public net::Connection {
public:
    void SendAll(const char* data, std::size_t size, int /*timeoutMs*/) override {
        FakeNetwork& network = Network();
        if (closed_) {
            throw Error("send on a closed connection");
        }
        // A reset is raised on send only once the script is used up, so a request sent before the
        // server's bytes are read still goes through.
        if (network.Script.empty() && network.End == StreamEnd::Reset) {
            throw net::ConnectionReset("Connection reset by peer");
        }
        network.Sent.append(data, size);
    }

    std::size_t Receive(char* buffer, std::size_t size, int /*timeoutMs*/) override {
        FakeNetwork& network = Network();
        if (closed_) {
            throw Error("receive on a closed connection");
        }
        if (network.Script.empty()) {
            switch (network.End) {
            case StreamEnd::Close:
                return 0;
            case StreamEnd::Reset:
                throw net::ConnectionReset("Connection reset by peer");
            case StreamEnd::Timeout:
                throw net::Timeout("Read timed out");
            }
        }
        // For example, with size 100, a 30-byte script and ChunkLimits {1, 4}, the calls return 1,
        // 4, 1, 4 and so on. NextChunk is shared, so the rotation carries on across connections.
        std::size_t count = std::min(size, network.Script.size());
        if (!network.ChunkLimits.empty()) {
            count = std::min(count,
                             network.ChunkLimits[network.NextChunk++ % network.ChunkLimits.size()]);
        }
        std::memcpy(buffer, network.Script.data(), count);
        network.Script.remove_prefix(count);
        return count;
    }

    // A closed connection never reports idle, whatever KeptIdle says.
    bool IsIdle() override { return !closed_ && Network().KeptIdle; }

    void Close() override { closed_ = true; }

private:
    bool closed_ = false;
};

} // namespace

} // namespace tov::fuzz

namespace tov::net {

std::unique_ptr<Connection> ConnectTcp(const std::string& host, std::uint16_t port,
                                       int /*timeoutMs*/) {
    fuzz::FakeNetwork& network = fuzz::Network();
    // Connects counts each accepted connection, so with RefuseReconnect set every connect after
    // the first throws.
    if (network.RefuseReconnect && network.Connects > 0) {
        throw Error("Connection refused");
    }
    ++network.Connects;
    network.LastHost = host;
    network.LastPort = port;
    return std::make_unique<fuzz::FakeConnection>();
}

} // namespace tov::net
