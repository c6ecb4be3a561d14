/*
 * Opens a TCP listening socket on the IPv4 or IPv6 loopback address and lets the system pick its
 * port. The constructor goes socket, bind, listen, then getsockname to learn the port, then
 * switches the socket to non-blocking; any failing step throws an Error carrying the system's
 * message. Accept waits with poll for up to timeoutMs, then accepts and hands the new descriptor
 * to net::AdoptSocket. The descriptor sits in Impl's Unique, so it is closed when the listener
 * goes, or when the constructor throws partway.
 */
#include "support/loopback_listener.h"

#include "core/text/error.h"
#include "core/unique.h"
#include "posix/net/native_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tov::test {

namespace {

// Reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
[[noreturn]] void ThrowSystemError(const std::string& what) {
    throw Error(what + ": " + std::strerror(errno));
}

} // namespace

struct LoopbackListener::Impl {
    Unique<int, ::close, -1> fd;
    std::uint16_t port = 0;
};

LoopbackListener::LoopbackListener(Address address) : impl_(std::make_unique<Impl>()) {
    // Zero-initialised, so the port stays 0 and bind picks any free port.
    sockaddr_storage local{};
    socklen_t length = 0;
    if (address == Address::V6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(local);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        length = sizeof(v6);
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(local);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(v4);
    }
    impl_->fd.Reset(::socket(local.ss_family, SOCK_STREAM, IPPROTO_TCP));
    const int fd = impl_->fd.Get();
    if (fd < 0) {
        ThrowSystemError("Could not create a socket");
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), length) < 0) {
        ThrowSystemError("Could not bind to the loopback address");
    }
    if (::listen(fd, SOMAXCONN) < 0) {
        ThrowSystemError("Could not listen");
    }
    // length goes in as the size set above and comes back as the size written; the returned
    // address holds the port bind chose.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) < 0) {
        ThrowSystemError("Could not read the listening port");
    }
    impl_->port = ntohs(address == Address::V6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                               : reinterpret_cast<sockaddr_in&>(local).sin_port);
    // Non-blocking, so that a connection given up between poll and accept cannot hang Accept.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        ThrowSystemError("Could not set up the listening socket");
    }
}

// Defined here, where Impl is complete; destroying Impl closes the socket.
LoopbackListener::~LoopbackListener() = default;

std::uint16_t LoopbackListener::Port() const {
    return impl_->port;
}

std::unique_ptr<net::Connection> LoopbackListener::Accept(int timeoutMs) {
    pollfd entry{};
    entry.fd = impl_->fd.Get();
    entry.events = POLLIN;
    const int ready = ::poll(&entry, 1, timeoutMs);
    // An interrupted wait counts as a timeout: ready is then -1 and the next check returns
    // nullptr.
    if (ready < 0 && errno != EINTR) {
        ThrowSystemError("Waiting for a connection failed");
    }
    if (ready <= 0) {
        return nullptr;
    }
    const int fd = ::accept(impl_->fd.Get(), nullptr, nullptr);
    if (fd < 0) {
        // ECONNABORTED and EAGAIN cover a client that left between poll and accept; the caller
        // sees this as no connection.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
            return nullptr;
        }
        ThrowSystemError("Accepting a connection failed");
    }
    // The new descriptor's ownership passes to the returned connection.
    return net::AdoptSocket(fd);
}

} // namespace tov::test
