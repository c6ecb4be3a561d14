/*
 * Makes TCP connections with time limits over POSIX sockets. ConnectTcp turns a numeric address
 * into addresses directly and otherwise asks the given resolver before a deadline. It then tries
 * each address in turn with a non-blocking connect, waiting in poll for completion and reading
 * SO_ERROR; the first that connects becomes a PosixConnection. AdoptSocket wraps a socket
 * connected elsewhere in the same way. Every socket is non-blocking, so SendAll and Receive loop
 * on send and recv and use WaitFor to block in poll until a deadline. Reset errors become
 * ConnectionReset and expired waits become Timeout.
 */
#include "posix/net/native_socket.h"

#include "core/http/net/lookup.h"
#include "core/unique.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tov::net {

namespace {

using SteadyClock = std::chrono::steady_clock;

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL; // a closed peer must not raise SIGPIPE
#else
constexpr int kSendFlags = 0;
#endif

std::string SystemText(int error) {
    return std::strerror(error);
}

// These errno values mean the peer has gone, which lets callers tell a dropped connection from
// other failures.
bool IsResetError(int error) {
    return error == ECONNRESET || error == EPIPE || error == ECONNABORTED;
}

[[noreturn]] void ThrowSocketError(const std::string& what, int error) {
    const std::string message = what + ": " + SystemText(error);
    if (IsResetError(error)) {
        throw ConnectionReset(message);
    }
    throw Error(message);
}

using UniqueFd = Unique<int, ::close, -1>;

void PrepareSocket(int fd) {
    // Non-blocking for good: every wait goes through poll with a time limit.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        ThrowSocketError("Could not set up the socket", errno);
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Truncates to whole milliseconds and never goes below 0, so poll never gets a negative, endless
// wait; for example, 1.9 ms left gives 1.
int RemainingMs(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for the events; false when the time limit passed first.
bool WaitFor(int fd, short events, SteadyClock::time_point deadline) {
    // An EINTR retries with whatever time is left to the same deadline, so a signal does not
    // extend the wait.
    for (;;) {
        pollfd entry{};
        entry.fd = fd;
        entry.events = events;
        const int ready = ::poll(&entry, 1, RemainingMs(deadline));
        // Any returned event counts, including error or hang-up, which the following send, recv or
        // SO_ERROR read then reports.
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            ThrowSocketError("Waiting on the connection failed", errno);
        }
    }
}

SteadyClock::time_point DeadlineIn(int timeoutMs) {
    // A negative time limit counts as 0, so the deadline is now and a blocked wait fails at once.
    return SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

class PosixConnection final : public Connection {
public:
    explicit PosixConnection(UniqueFd fd) : fd_(std::move(fd)) {}

    // A fresh deadline is taken at each blocked wait, so the time limit bounds each stall, not the
    // whole send.
    void SendAll(const char* data, std::size_t size, int timeoutMs) override {
        RequireOpen();
        while (size > 0) {
            const ssize_t sent = ::send(fd_.Get(), data, size, kSendFlags);
            if (sent > 0) {
                data += sent;
                size -= static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!WaitFor(fd_.Get(), POLLOUT, DeadlineIn(timeoutMs))) {
                    throw Timeout("Sending to the server timed out");
                }
                continue;
            }
            ThrowSocketError("Sending failed", errno);
        }
    }

    std::size_t Receive(char* buffer, std::size_t size, int timeoutMs) override {
        RequireOpen();
        // Unlike SendAll, one deadline covers the whole call, including retries after signals.
        const auto deadline = DeadlineIn(timeoutMs);
        for (;;) {
            const ssize_t got = ::recv(fd_.Get(), buffer, size, 0);
            // Returns as soon as any bytes arrive, which may be fewer than size; 0 means the peer
            // closed.
            if (got >= 0) {
                return static_cast<std::size_t>(got);
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                ThrowSocketError("Receiving failed", errno);
            }
            if (!WaitFor(fd_.Get(), POLLIN, deadline)) {
                throw Timeout("Read timed out");
            }
        }
    }

    bool IsIdle() override {
        // A closed connection is not idle.
        if (!fd_) {
            return false;
        }
        pollfd entry{};
        entry.fd = fd_.Get();
        entry.events = POLLIN;
        // A zero timeout checks without waiting.
        const int ready = ::poll(&entry, 1, 0);
        // Anything readable on an idle connection is either its end or bytes nobody asked for.
        return ready == 0;
    }

    // Closes the descriptor; later SendAll or Receive calls then throw through RequireOpen.
    void Close() override { fd_.Reset(); }

private:
    void RequireOpen() const {
        if (!fd_) {
            throw Error("The connection is closed");
        }
    }

    UniqueFd fd_;
};

// Frees the getaddrinfo list on every way out of AddressesOf, including the throw.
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
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    AddrInfoList list;
    const std::string service = std::to_string(port);
    // The port goes in as a decimal service string.
    const int lookup = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list.head);
    if (lookup != 0) {
        if (!throwing) {
            return {};
        }
        throw Error("Could not resolve host " + host + ": " + ::gai_strerror(lookup));
    }
    std::vector<SocketAddress> addresses;
    for (const addrinfo* entry = list.head; entry != nullptr; entry = entry->ai_next) {
        // Each address is copied as raw sockaddr bytes with its family, so it outlives the freed
        // list and can be handed back to connect.
        const auto* bytes = reinterpret_cast<const unsigned char*>(entry->ai_addr);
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
    const std::string where = host + ":" + std::to_string(port);
    // One deadline covers the lookup and every connect attempt in turn.
    const auto deadline = DeadlineIn(timeoutMs);
    // An address given as digits needs no resolver, and so no lookup thread.
    std::vector<SocketAddress> addresses = AddressesOf(host, port, AI_NUMERICHOST, false);
    // A host that is not a numeric address fails quietly above and goes to the resolver, bounded
    // by the deadline.
    if (addresses.empty()) {
        addresses = LookUpBefore(resolve, host, port, deadline);
    }
    if (addresses.empty()) {
        throw Error("Could not resolve host " + host + ": no address");
    }

    // A failure with one address moves on to the next; only the error from the last failure is
    // reported.
    int lastError = ECONNREFUSED;
    for (const SocketAddress& address : addresses) {
        UniqueFd fd(::socket(address.Family, SOCK_STREAM, IPPROTO_TCP));
        if (!fd) {
            lastError = errno;
            continue;
        }
        // A throw here ends the whole attempt instead of trying the next address.
        PrepareSocket(fd.Get());
        int result = ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(address.Bytes.data()),
                               static_cast<socklen_t>(address.Bytes.size()));
        // A non-blocking connect normally returns EINPROGRESS; writability then marks completion,
        // and SO_ERROR gives the outcome.
        if (result < 0 && errno == EINPROGRESS) {
            // A timeout on one address throws at once, and the remaining addresses are not tried.
            if (!WaitFor(fd.Get(), POLLOUT, deadline)) {
                throw Timeout("Connecting to " + where + " timed out");
            }
            int error = 0;
            socklen_t length = sizeof(error);
            if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
                error = errno;
            }
            result = error == 0 ? 0 : -1;
            // Sets errno to the outcome so that the shared lastError line below records it.
            errno = error;
        }
        if (result == 0) {
            return std::make_unique<PosixConnection>(std::move(fd));
        }
        lastError = errno;
    }
    throw Error("Could not connect to " + where + ": " + SystemText(lastError));
}

std::unique_ptr<Connection> AdoptSocket(int socket) {
    // fd owns the socket before PrepareSocket runs, so a throw there still closes it.
    UniqueFd fd(socket);
    PrepareSocket(fd.Get());
    return std::make_unique<PosixConnection>(std::move(fd));
}

} // namespace tov::net
