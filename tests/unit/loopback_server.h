#pragma once

// A scripted HTTP server on a loopback address for the client's tests, on the project's own
// socket layer so that it runs over Winsock under Wine as well.

#include "core/http/net/socket.h"
#include "support/loopback_listener.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tov::test {

constexpr int kServerWaitMs = 5000;

// Reads one request head (through the empty line); empty when the peer closed first.
inline std::string ReadRequestHead(net::Connection& connection, int timeoutMs = kServerWaitMs) {
    std::string head;
    char byte = 0;
    // Byte by byte so nothing of a following request is taken; requests are short.
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        if (connection.Receive(&byte, 1, timeoutMs) == 0) {
            return {};
        }
        head += byte;
    }
    return head;
}

inline void Send(net::Connection& connection, const std::string& text) {
    connection.SendAll(text.data(), text.size(), kServerWaitMs);
}

// Waits until the client closes (or the wait ends); used to stall or to hold a connection.
inline void WaitForClose(net::Connection& connection, int timeoutMs = kServerWaitMs) {
    char buffer[256];
    try {
        while (connection.Receive(buffer, sizeof(buffer), timeoutMs) != 0) {
        }
    } catch (const Error&) {
    }
}

// Serves connections one after another on its own thread. The handler gets the server (for
// its request log), each accepted connection and its number (0, 1, ...).
class LoopbackServer {
public:
    using Handler =
        std::function<void(LoopbackServer& server, net::Connection& connection, int index)>;

    explicit LoopbackServer(Handler handler,
                            LoopbackListener::Address address = LoopbackListener::Address::V4)
        : listener_(address),
          host_(address == LoopbackListener::Address::V6 ? "[::1]" : "127.0.0.1"),
          handler_(std::move(handler)), thread_([this] { Run(); }) {}

    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t Port() const { return listener_.Port(); }
    std::string Url(const std::string& target = "/") const {
        return "http://" + HostAndPort() + target;
    }
    std::string HostAndPort() const { return host_ + ":" + std::to_string(Port()); }

    int Connections() const { return connections_; }

    // Reads a request head and records it.
    std::string Receive(net::Connection& connection) {
        std::string head = ReadRequestHead(connection);
        if (!head.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(head);
        }
        return head;
    }

    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Run() {
        while (!stop_) {
            std::unique_ptr<net::Connection> connection;
            try {
                connection = listener_.Accept(20);
            } catch (const Error&) {
                return;
            }
            if (!connection) {
                continue;
            }
            const int index = connections_++;
            try {
                handler_(*this, *connection, index);
            } catch (const Error&) {
                // The client may go away at any point; the test judges by what it got.
            }
        }
    }

    LoopbackListener listener_;
    std::string host_; // as a URL names it
    Handler handler_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_; // last: starts once everything else exists
};

} // namespace tov::test
