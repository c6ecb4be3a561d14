#pragma once

// TLS for the client's tests, which have no TLS server: the "handshake" is one line that the
// loopback server reads as a request head of its own, and the bytes after it pass in the clear.
// A test so sees on which connection the client started TLS, for which name, and what it sent
// inside.

#include "core/http/http_client.h"

#include <memory>
#include <string>

namespace tov::test {

inline HttpClient::TlsStarter FakeTls() {
    return [](std::unique_ptr<net::Connection> transport, const std::string& serverName,
              int timeoutMs) {
        const std::string hello = "FAKE-TLS " + serverName + "\r\n\r\n";
        transport->SendAll(hello.data(), hello.size(), timeoutMs);
        return transport;
    };
}

} // namespace tov::test
