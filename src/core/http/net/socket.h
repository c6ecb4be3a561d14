#pragma once

#include "core/text/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A small TCP layer: the interface here, the platform's sockets behind it in win32/net/ and
// posix/net/ (which also adopt a socket opened elsewhere: native_socket.h).
namespace tov::net {

// The peer reset or aborted the connection (as opposed to closing it in order).
class ConnectionReset : public Error {
public:
    using Error::Error;
};

// A wait for the network ran past its time limit.
class Timeout : public Error {
public:
    using Error::Error;
};

// One open stream connection. All waits are bounded by the given time limits.
class Connection {
public:
    virtual ~Connection() = default;

    // Sends every byte, waiting at most timeoutMs each time the peer is not reading.
    virtual void SendAll(const char* data, std::size_t size, int timeoutMs) = 0;

    // Reads what is available, up to size bytes, waiting at most timeoutMs for the first byte.
    // Returns 0 when the peer has closed its side.
    virtual std::size_t Receive(char* buffer, std::size_t size, int timeoutMs) = 0;

    // True while the peer has neither closed, reset nor sent anything unasked: only then may
    // the connection carry another request.
    virtual bool IsIdle() = 0;

    virtual void Close() = 0;
};

// One address of a host with its port, as the platform's connect takes it.
struct SocketAddress {
    int Family = 0;                   // AF_INET or AF_INET6
    std::vector<unsigned char> Bytes; // the sockaddr itself
};

// Name lookup: the addresses of host (a name or a numeric address; IPv6 without brackets)
// for port, or tov::Error. It may block for as long as the resolver takes to answer.
using Resolver =
    std::function<std::vector<SocketAddress>(const std::string& host, std::uint16_t port)>;

// The system's lookup (getaddrinfo).
std::vector<SocketAddress> SystemResolve(const std::string& host, std::uint16_t port);

// Resolves host and connects to the first address that answers, all within timeoutMs: the
// lookup runs on a short-lived thread of its own that owns everything it uses, so when the
// limit passes first the connect fails with Timeout and the lookup ends later on its own.
std::unique_ptr<Connection> ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs);
std::unique_ptr<Connection> ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs,
                                       const Resolver& resolve);

} // namespace tov::net
