/*
 * Provides Winsock TCP client connections behind the Connection interface. ConnectTcp starts
 * Winsock once and resolves the host: a numeric address directly, anything else through the given
 * resolver within the deadline. It then tries each address in turn with a non-blocking connect
 * that select waits on. Connections stay non-blocking, and every send, receive and idle check
 * waits through WaitFor with a time limit. Reset-type socket errors are raised as ConnectionReset,
 * expired limits as Timeout, and all other failures as Error.
 */
#include "win32/net/native_socket.h"

#include "core/http/net/lookup.h"
#include "core/unique.h"
#include "win32/os/win_error.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace tov::net {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string SystemText(int error) {
    return win32::SystemMessage(static_cast<DWORD>(error), "Windows Sockets error");
}

// Errors meaning the peer or the network dropped the connection. ThrowSocketError raises these as
// ConnectionReset, so callers can tell them apart from other failures.
bool IsResetError(int error) {
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENETRESET ||
           error == WSAESHUTDOWN;
}

[[noreturn]] void ThrowSocketError(const std::string& what, int error) {
    const std::string message = what + ": " + SystemText(error);
    if (IsResetError(error)) {
        throw ConnectionReset(message);
    }
    throw Error(message);
}

// Winsock is started once for the process and stays up until it ends.
void StartWinsock() {
    struct Startup {
        int result;
        Startup() {
            WSADATA data;
            result = ::WSAStartup(MAKEWORD(2, 2), &data);
        }
        ~Startup() {
            if (result == 0) {
                ::WSACleanup();
            }
        }
    };
    // A function-local static, so WSAStartup runs on the first call only, and WSACleanup runs at
    // process exit only if startup succeeded.
    static const Startup startup;
    // A failed startup is remembered and raises again on every later call.
    if (startup.result != 0) {
        ThrowSocketError("Could not start Windows Sockets", startup.result);
    }
}

using UniqueSocket = Unique<SOCKET, ::closesocket, INVALID_SOCKET>;

void SetNonBlocking(SOCKET socket) {
    // Non-blocking for good: every wait goes through select with a time limit.
    u_long on = 1;
    if (::ioctlsocket(socket, FIONBIO, &on) != 0) {
        ThrowSocketError("Could not set up the socket", ::WSAGetLastError());
    }
}

SteadyClock::time_point DeadlineIn(int timeoutMs) {
    // A negative timeout counts as zero, so the wait only polls.
    return SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

// Converts the time left into select's timeval, clamped at zero. For example, 2.5 s left gives
// tv_sec 2 and tv_usec 500000, and a passed deadline gives a zero poll.
timeval RemainingTime(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
    const long long micros = std::max<long long>(left.count(), 0);
    timeval time{};
    time.tv_sec = static_cast<long>(micros / 1000000);
    time.tv_usec = static_cast<long>(micros % 1000000);
    return time;
}

enum class WaitKind { Read, Write, Connect };

// Waits for the socket; false when the time limit passed first.
bool WaitFor(SOCKET socket, WaitKind kind, SteadyClock::time_point deadline) {
    fd_set readSet;
    fd_set writeSet;
    fd_set errorSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&errorSet);
    if (kind == WaitKind::Read) {
        FD_SET(socket, &readSet);
    } else {
        FD_SET(socket, &writeSet);
    }
    if (kind == WaitKind::Connect) {
        FD_SET(socket, &errorSet); // a failed connect shows here, not as writable
    }
    timeval time = RemainingTime(deadline);
    // Winsock ignores select's first argument, hence 0. The result counts ready sockets across all
    // three sets, so for Connect an error also counts as ready and the caller then reads SO_ERROR.
    const int ready = ::select(0, &readSet, &writeSet, &errorSet, &time);
    if (ready == SOCKET_ERROR) {
        ThrowSocketError("Waiting on the connection failed", ::WSAGetLastError());
    }
    return ready > 0;
}

// send and recv take an int length, so larger buffers are handled a piece at a time: SendAll
// loops, and Receive returns less than asked.
int ClampLength(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

class WinsockConnection final : public Connection {
public:
    explicit WinsockConnection(UniqueSocket socket) : socket_(std::move(socket)) {}

    void SendAll(const char* data, std::size_t size, int timeoutMs) override {
        RequireOpen();
        while (size > 0) {
            const int sent = ::send(socket_.Get(), data, ClampLength(size), 0);
            if (sent > 0) {
                data += sent;
                size -= static_cast<std::size_t>(sent);
                continue;
            }
            const int error = ::WSAGetLastError();
            if (sent == SOCKET_ERROR && error == WSAEWOULDBLOCK) {
                // Each stall gets a fresh deadline, so timeoutMs limits each wait for room to
                // send, not the whole send.
                if (!WaitFor(socket_.Get(), WaitKind::Write, DeadlineIn(timeoutMs))) {
                    throw Timeout("Sending to the server timed out");
                }
                continue;
            }
            ThrowSocketError("Sending failed", error);
        }
    }

    std::size_t Receive(char* buffer, std::size_t size, int timeoutMs) override {
        RequireOpen();
        // One deadline covers the whole call, however often the socket reports nothing to read.
        const auto deadline = DeadlineIn(timeoutMs);
        for (;;) {
            const int got = ::recv(socket_.Get(), buffer, ClampLength(size), 0);
            // Zero means the peer closed the connection in an orderly way, and it is returned as
            // is.
            if (got >= 0) {
                return static_cast<std::size_t>(got);
            }
            const int error = ::WSAGetLastError();
            if (error != WSAEWOULDBLOCK) {
                ThrowSocketError("Receiving failed", error);
            }
            if (!WaitFor(socket_.Get(), WaitKind::Read, deadline)) {
                throw Timeout("Read timed out");
            }
        }
    }

    bool IsIdle() override {
        if (!socket_) {
            return false;
        }
        try {
            // Anything readable on an idle connection is either its end or bytes nobody
            // asked for.
            return !WaitFor(socket_.Get(), WaitKind::Read, SteadyClock::now());
        } catch (const Error&) {
            // A failed poll marks the connection as not idle.
            return false;
        }
    }

    // After Close, SendAll and Receive raise "The connection is closed", and IsIdle returns false.
    void Close() override { socket_.Reset(); }

private:
    void RequireOpen() const {
        if (!socket_) {
            throw Error("The connection is closed");
        }
    }

    UniqueSocket socket_;
};

// Owns the getaddrinfo result list and frees it on every exit path, including the throw.
struct AddrInfoList {
    addrinfo* head = nullptr;
    ~AddrInfoList() {
        if (head != nullptr) {
            ::freeaddrinfo(head);
        }
    }
};

// getaddrinfo with the given flags; an empty list when it fails and throwing is not wanted.
std::vector<SocketAddress> AddressesOf(const std::string& host, std::uint16_t port, int flags,
                                       bool throwing) {
    StartWinsock();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    AddrInfoList list;
    const std::string service = std::to_string(port);
    // getaddrinfo returns its error code directly rather than through WSAGetLastError.
    const int lookup = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list.head);
    if (lookup != 0) {
        if (!throwing) {
            return {};
        }
        throw Error("Could not resolve host " + host + ": " + SystemText(lookup));
    }
    std::vector<SocketAddress> addresses;
    for (const addrinfo* entry = list.head; entry != nullptr; entry = entry->ai_next) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(entry->ai_addr);
        // Each address is kept as its family and the raw sockaddr bytes, which ConnectTcp passes
        // back to connect.
        addresses.push_back({entry->ai_family, {bytes, bytes + entry->ai_addrlen}});
    }
    return addresses;
}

} // namespace

std::vector<SocketAddress> SystemResolve(const std::string& host, std::uint16_t port) {
    return AddressesOf(host, port, 0, true);
}

std::unique_ptr<Connection> ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs) {
    return ConnectTcp(host, port, timeoutMs, SystemResolve);
}

std::unique_ptr<Connection> ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs,
                                       const Resolver& resolve) {
    StartWinsock();
    const std::string where = host + ":" + std::to_string(port);
    // One deadline covers the lookup and every connect attempt together.
    const auto deadline = DeadlineIn(timeoutMs);
    // An address given as digits needs no resolver, and so no lookup thread.
    std::vector<SocketAddress> addresses = AddressesOf(host, port, AI_NUMERICHOST, false);
    if (addresses.empty()) {
        addresses = LookUpBefore(resolve, host, port, deadline);
    }
    if (addresses.empty()) {
        throw Error("Could not resolve host " + host + ": no address");
    }

    int lastError = WSAECONNREFUSED;
    // Addresses are tried in the order given. A socket that cannot be created, or a connect that
    // fails, records its error and moves on to the next address.
    for (const SocketAddress& address : addresses) {
        UniqueSocket socket(::socket(address.Family, SOCK_STREAM, IPPROTO_TCP));
        if (!socket) {
            lastError = ::WSAGetLastError();
            continue;
        }
        SetNonBlocking(socket.Get());
        int result =
            ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(address.Bytes.data()),
                      static_cast<int>(address.Bytes.size()));
        if (result == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
            // A timeout on any address raises at once; the remaining addresses are not tried.
            if (!WaitFor(socket.Get(), WaitKind::Connect, deadline)) {
                throw Timeout("Connecting to " + where + " timed out");
            }
            int error = 0;
            int length = sizeof(error);
            // The outcome of a non-blocking connect is read from SO_ERROR. If getsockopt itself
            // fails, its own error is used instead.
            if (::getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                             &length) == SOCKET_ERROR) {
                error = ::WSAGetLastError();
            }
            if (error == 0) {
                result = 0;
            } else {
                ::WSASetLastError(error);
            }
        }
        if (result == 0) {
            return std::make_unique<WinsockConnection>(std::move(socket));
        }
        lastError = ::WSAGetLastError();
    }
    // The error reported is the one from the last address tried.
    throw Error("Could not connect to " + where + ": " + SystemText(lastError));
}

std::unique_ptr<Connection> AdoptSocket(SOCKET socket) {
    // Ownership is taken first, so the socket is closed if making it non-blocking throws.
    UniqueSocket owned(socket);
    SetNonBlocking(owned.Get());
    return std::make_unique<WinsockConnection>(std::move(owned));
}

} // namespace tov::net
