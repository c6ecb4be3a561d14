// https through the HTTP proxy: the CONNECT exchange, which is the client's own, then TLS inside
// the tunnel (where the build has a TLS stack).
#include "core/http/http_client.h"
#include "core/http/net/tls.h"

#include "loopback_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tov {
namespace {

using test::LoopbackServer;

const HttpTimeouts kTestTimeouts{5000, 5000};

// A proxy that answers CONNECT with answer, then keeps the first bytes sent into the tunnel.
LoopbackServer::Handler Tunnel(std::string answer, std::string& tunnelled) {
    return [answer, &tunnelled](LoopbackServer& server, net::Connection& connection, int) {
        if (server.Receive(connection).empty()) {
            return;
        }
        test::Send(connection, answer);
        char buffer[512];
        tunnelled.assign(buffer, connection.Receive(buffer, sizeof(buffer), 2000));
    };
}

struct TunnelCase {
    const char* name;
    const char* url;
    const char* user;      // the proxy login, with the password "pass"
    const char* answer;    // the proxy's, to CONNECT
    const char* authority; // of the CONNECT line
    std::string headers;   // the lines after it
    const char* error;     // empty: the tunnel opens, and TLS starts inside it
};

class Tunnels : public ::testing::TestWithParam<TunnelCase> {};

TEST_P(Tunnels, AskForTheAuthorityAndFailOnAnyRefusal) {
    const TunnelCase& c = GetParam();
    std::string tunnelled;
    std::vector<std::string> requests;
    std::string error = "(no error)";
    {
        LoopbackServer proxy(Tunnel(c.answer, tunnelled));
        HttpClient client(kTestTimeouts);
        client.HttpsEnabled() = true;
        client.Referer() = "http://page.test/";
        client.ProxyParams().ProxyServer = "127.0.0.1";
        client.ProxyParams().ProxyPort = proxy.Port();
        client.ProxyParams().ProxyUsername = c.user;
        client.ProxyParams().ProxyPassword = "pass";
        MemoryStream stream;
        try {
            client.Get(c.url, stream);
        } catch (const Error& e) {
            error = e.what();
        }
        EXPECT_EQ(stream.Size(), 0u);
        EXPECT_EQ(client.ResponseCode(), 0); // the proxy's answer is not the server's
        requests = proxy.Requests();
    } // the proxy's thread has ended: tunnelled is complete
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              "CONNECT " + std::string(c.authority) + " HTTP/1.1\r\n" + c.headers + "\r\n");
    if (*c.error != '\0') {
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(tunnelled, "");
    } else if (!net::TlsAvailable()) {
        EXPECT_EQ(error, "Secure connections (https) are not available in this build");
    } else {
        // A TLS handshake record (the client's hello) went into the tunnel, and nothing else.
        ASSERT_GE(tunnelled.size(), 3u);
        EXPECT_EQ(tunnelled.substr(0, 2), "\x16\x03");
        EXPECT_EQ(error.find("proxy"), std::string::npos) << error;
    }
}

constexpr char kAgent[] = "User-Agent: Mozilla/3.0 (compatible; Quillon)\r\n";
const std::string kPlainHeaders = std::string("Host: example.test:443\r\n") + kAgent;
const std::string kLoginHeaders = kPlainHeaders + "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n";

INSTANTIATE_TEST_SUITE_P(
    HttpClient, Tunnels,
    ::testing::Values(
        TunnelCase{"OpensWithLogin", "https://example.test/a.png", "user",
                   "HTTP/1.1 200 Connection established\r\n\r\n", "example.test:443", kLoginHeaders,
                   ""},
        TunnelCase{"OpensAfterInterimAnswerOnOtherPort", "https://Example.test:8443/a.png", "",
                   "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\nX-Any: 1\r\n\r\n",
                   "Example.test:8443", std::string("Host: Example.test:8443\r\n") + kAgent, ""},
        TunnelCase{"Ipv6Host", "https://[::1]/", "", "HTTP/1.1 204 No Content\r\n\r\n", "[::1]:443",
                   std::string("Host: [::1]:443\r\n") + kAgent, ""},
        TunnelCase{"LoginRefused", "https://example.test/a.png", "user",
                   "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n",
                   "example.test:443", kLoginHeaders,
                   "The proxy refused the tunnel to example.test:443: HTTP/1.1 407 Proxy "
                   "Authentication Required"},
        TunnelCase{"RedirectIsNoTunnel", "https://example.test/", "",
                   "HTTP/1.1 302 Found\r\nLocation: http://elsewhere.test/\r\n\r\n",
                   "example.test:443", kPlainHeaders,
                   "The proxy refused the tunnel to example.test:443: HTTP/1.1 302 Found"},
        TunnelCase{"BadGateway", "https://example.test/", "", "HTTP/1.0 502 Bad Gateway\r\n\r\n",
                   "example.test:443", kPlainHeaders,
                   "The proxy refused the tunnel to example.test:443: HTTP/1.0 502 Bad Gateway"},
        TunnelCase{"NotHttp", "https://example.test/", "", "SSH-2.0-OpenSSH\r\n\r\n",
                   "example.test:443", kPlainHeaders, "The proxy's answer to CONNECT is not HTTP"},
        TunnelCase{"BytesBeforeTls", "https://example.test/", "",
                   "HTTP/1.1 200 OK\r\n\r\nHTTP/1.1 200 OK\r\n", "example.test:443", kPlainHeaders,
                   "The proxy sent data into the tunnel to example.test:443 before TLS"}),
    [](const auto& info) { return std::string(info.param.name); });

// Off, an https URL fails as it always did, proxy or not, and nothing is connected.
TEST(HttpClient, HttpsIsOffUnlessSwitchedOn) {
    std::string tunnelled;
    LoopbackServer proxy(Tunnel("HTTP/1.1 200 OK\r\n\r\n", tunnelled));
    HttpClient client(kTestTimeouts);
    const HttpGetter& getter = client;
    EXPECT_FALSE(getter.HttpsEnabled());
    MemoryStream stream;
    for (const bool viaProxy : {false, true}) {
        if (viaProxy) {
            client.ProxyParams().ProxyServer = "127.0.0.1";
            client.ProxyParams().ProxyPort = proxy.Port();
        }
        try {
            client.Get("https://example.test/a.png", stream);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(
                e.what(),
                "Secure connections (https) are not supported: https://example.test/a.png");
        }
    }
    EXPECT_EQ(proxy.Connections(), 0);
    client.HttpsEnabled() = true;
    EXPECT_TRUE(getter.HttpsEnabled());
}

} // namespace
} // namespace tov
