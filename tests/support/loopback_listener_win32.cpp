/*
 * Opens a TCP listening socket on the IPv4 or IPv6 loopback address and lets the system pick its
 * port. Windows Sockets must be started first, so the constructor calls StartWinsock. It then goes
 * socket, bind, listen, then getsockname to learn the port, and switches the socket to
 * non-blocking; any failing step throws an Error with the Windows Sockets error number. Accept
 * waits with select for up to timeoutMs, then accepts and hands the socket to net::AdoptSocket.
 * The socket sits in Impl's Unique, so it is closed when the listener goes, or when the
 * constructor throws partway.
 */
#include "support/loopback_listener.h"

#include "core/text/error.h"
#include "core/unique.h"
#include "win32/net/native_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

namespace tov::test {

namespace {

// WSAGetLastError must be read straight after the failing call, before another socket call
// replaces it.
[[noreturn]] void ThrowSocketError(const std::string& what) {
    throw Error(what + ": Windows Sockets error " + std::to_string(::WSAGetLastError()));
}

// Started once and left up for the rest of the test program.
void StartWinsock() {
    // A function-local static runs WSAStartup once, even across threads; its result is kept, so
    // every later constructor throws the same error again if it failed. WSACleanup is never
    // called.
    static const int result = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (result != 0) {
        throw Error("Could not start Windows Sockets: error " + std::to_string(result));
    }
}

} // namespace

struct LoopbackListener::Impl {
    Unique<SOCKET, ::closesocket, INVALID_SOCKET> socket;
    std::uint16_t port = 0;
};

LoopbackListener::LoopbackListener(Address address) : impl_(std::make_unique<Impl>()) {
    StartWinsock();
    // Zero-initialised, so the port stays 0 and bind picks any free port.
    sockaddr_storage local{};
    int length = 0;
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
    impl_->socket.Reset(::socket(local.ss_family, SOCK_STREAM, IPPROTO_TCP));
    const SOCKET socket = impl_->socket.Get();
    if (socket == INVALID_SOCKET) {
        ThrowSocketError("Could not create a socket");
    }
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), length) == SOCKET_ERROR) {
        ThrowSocketError("Could not bind to the loopback address");
    }
    if (::listen(socket, SOMAXCONN) == SOCKET_ERROR) {
        ThrowSocketError("Could not listen");
    }
    // length goes in as the size set above and comes back as the size written; the returned
    // address holds the chosen port.
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) == SOCKET_ERROR) {
        ThrowSocketError("Could not read the listening port");
    }
    impl_->port = ntohs(address == Address::V6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                               : reinterpret_cast<sockaddr_in&>(local).sin_port);
    // Non-blocking, so that a connection given up between select and accept cannot hang
    // Accept.
    u_long on = 1;
    if (::ioctlsocket(socket, FIONBIO, &on) != 0) {
        ThrowSocketError("Could not set up the listening socket");
    }
}

// Defined here, where Impl is complete; destroying Impl closes the socket.
LoopbackListener::~LoopbackListener() = default;

std::uint16_t LoopbackListener::Port() const {
    return impl_->port;
}

std::unique_ptr<net::Connection> LoopbackListener::Accept(int timeoutMs) {
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(impl_->socket.Get(), &readSet);
    timeval time{};
    // Splits the milliseconds for timeval: 2500 ms gives 2 s and 500000 us.
    time.tv_sec = timeoutMs / 1000;
    time.tv_usec = timeoutMs % 1000 * 1000;
    // Windows ignores select's first argument; the set holds only the listening socket.
    const int ready = ::select(0, &readSet, nullptr, nullptr, &time);
    if (ready == SOCKET_ERROR) {
        ThrowSocketError("Waiting for a connection failed");
    }
    if (ready == 0) {
        return nullptr;
    }
    const SOCKET socket = ::accept(impl_->socket.Get(), nullptr, nullptr);
    if (socket == INVALID_SOCKET) {
        const int error = ::WSAGetLastError();
        // A client that left between select and accept gives WSAEWOULDBLOCK or WSAECONNRESET; the
        // caller sees this as no connection.
        if (error == WSAEWOULDBLOCK || error == WSAECONNRESET) {
            return nullptr;
        }
        ThrowSocketError("Accepting a connection failed");
    }
    // The socket's ownership passes to the returned connection.
    return net::AdoptSocket(socket);
}

} // namespace tov::test
