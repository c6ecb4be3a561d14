#pragma once

#include "core/http/net/socket.h"

#include <cstdint>
#include <memory>

namespace tov::test {

// A listening socket on a loopback address, on a port the system chooses, for the tests' own
// servers. What it accepts is a net::Connection like the client's.
class LoopbackListener {
public:
    enum class Address { V4, V6 }; // 127.0.0.1 or ::1

    explicit LoopbackListener(Address address = Address::V4);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t Port() const;

    // The next connection, or nullptr when none arrived within timeoutMs.
    std::unique_ptr<net::Connection> Accept(int timeoutMs);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tov::test
