#pragma once

#include "core/http/cookies.h"
#include "core/http/getter.h"
#include "core/http/memory_stream.h"
#include "core/http/net/socket.h"
#include "core/http/url.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tov {

struct HttpTimeouts {
    int ConnectMs = 30000;
    int ReadMs = 60000; // for each wait on the server
    // For one attempt in all, connecting and the whole answer: a server that trickles a byte
    // now and then must not hold the widget for ever.
    int AttemptMs = 120000;
};

// An HTTP/1.1 client for GET, with keep-alive, in-memory cookies and an optional proxy; https
// over the system's TLS when switched on (through the proxy in a CONNECT tunnel).
// Redirects are not followed: they end the GET with an error.
class HttpClient final : public HttpGetter {
public:
    static constexpr std::size_t kMaxLineLength = 16384;
    static constexpr std::size_t kMaxBodySize = std::size_t{256} * 1024 * 1024;
    // Header lines of one answer (interim answers and trailers included), so that a server
    // cannot keep the client reading headers for ever.
    static constexpr std::size_t kMaxHeaderSize = std::size_t{1} * 1024 * 1024;

    // Starts TLS over a connected transport, as net::StartTls does (the default); the tests,
    // which have no TLS server, put a stand-in here.
    using TlsStarter = std::function<std::unique_ptr<net::Connection>(
        std::unique_ptr<net::Connection> transport, const std::string& serverName, int timeoutMs)>;

    explicit HttpClient(HttpTimeouts timeouts = {}, CookieJar::Clock clock = {},
                        TlsStarter startTls = {});
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void Get(const std::string& url, MemoryStream& stream) override;
    void GetWith(const std::string& url, MemoryStream& stream,
                 const std::vector<HeaderLine>& extraLines) override;
    const AnswerReport& LastAnswer() const override { return lastAnswer_; }
    const std::string& Location() const override { return location_; }
    std::string& Referer() override { return referer_; }
    int ResponseCode() const override { return responseCode_; }

    bool HttpsEnabled() const override { return httpsEnabled_; }
    // Off (the default), an https URL fails the GET at once.
    bool& HttpsEnabled() { return httpsEnabled_; }

    HttpProxyParams& ProxyParams() { return proxyParams_; }
    CookieJar& Cookies() { return cookies_; }

    // Drops the kept connection, if any.
    void Disconnect();

private:
    struct Answer;
    class Reader;

    void Exchange(const Url& url, const std::string& request, MemoryStream& stream);
    void ReadBody(Reader& reader, const Answer& answer, MemoryStream& stream);
    static void ReadChunked(Reader& reader, MemoryStream& stream);
    static void ReadInto(Reader& reader, MemoryStream& stream, std::size_t size,
                         std::size_t capacityLimit);
    std::string BuildRequest(const Url& url, bool viaProxy,
                             const std::vector<HeaderLine>& extraLines);
    std::string ProxyAuthorization() const;
    void Connect(const Url& url, const std::string& host, std::uint16_t port, bool viaProxy);
    void OpenTunnel(const Url& url);

    HttpTimeouts timeouts_;
    CookieJar cookies_;
    TlsStarter startTls_;
    HttpProxyParams proxyParams_;
    std::string location_;
    std::string referer_;
    int responseCode_ = 0;
    AnswerReport lastAnswer_;
    bool httpsEnabled_ = false;

    std::unique_ptr<net::Connection> connection_;
    std::chrono::steady_clock::time_point deadline_; // of the attempt under way
    std::string connectionHost_;                     // lower case
    std::uint16_t connectionPort_ = 0;
    std::string connectionSecureTo_; // "host:port" (lower case) of a TLS connection; else empty
};

} // namespace tov
