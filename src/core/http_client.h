#pragma once

#include "core/cookies.h"
#include "core/memory_stream.h"
#include "core/net/socket.h"
#include "core/url.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tov {

// What the refresh cycle needs of an HTTP client; HttpClient is the real one.
class HttpGetter {
public:
    virtual ~HttpGetter() = default;

    // One GET of url; the body of a 2xx answer is appended to stream. Fails with a tov::Error
    // for transport failures and for any answer outside 200-299 (the message is then the status
    // line as it arrived).
    virtual void Get(const std::string& url, MemoryStream& stream) = 0;

    // The response's Location: written by every answer (empty when it has none), and writable
    // by the caller.
    virtual std::string& Location() = 0;
    // The request's Referer, sent with every request while it is not empty.
    virtual std::string& Referer() = 0;
    // The status code of the last answer read; 0 when the last GET read no complete answer.
    virtual int ResponseCode() const = 0;
};

struct HttpProxyParams {
    std::string ProxyServer; // empty: connect directly
    std::int32_t ProxyPort = 0;
    std::string ProxyUsername; // when set, sent as Basic credentials to the proxy
    std::string ProxyPassword;
};

struct HttpTimeouts {
    int ConnectMs = 30000;
    int ReadMs = 60000; // for each wait on the server
    // For one attempt in all, connecting and the whole answer: a server that trickles a byte
    // now and then must not hold the widget for ever.
    int AttemptMs = 120000;
};

// An HTTP/1.1 client for GET, with keep-alive, in-memory cookies and an optional proxy.
// Redirects are not followed: they end the GET with an error.
class HttpClient final : public HttpGetter {
public:
    static constexpr std::size_t kMaxLineLength = 16384;
    static constexpr std::size_t kMaxBodySize = std::size_t{256} * 1024 * 1024;
    // Header lines of one answer (interim answers and trailers included), so that a server
    // cannot keep the client reading headers for ever.
    static constexpr std::size_t kMaxHeaderSize = std::size_t{1} * 1024 * 1024;

    explicit HttpClient(HttpTimeouts timeouts = {}, CookieJar::Clock clock = {});
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void Get(const std::string& url, MemoryStream& stream) override;
    std::string& Location() override { return location_; }
    std::string& Referer() override { return referer_; }
    int ResponseCode() const override { return responseCode_; }

    HttpProxyParams& ProxyParams() { return proxyParams_; }
    HttpTimeouts& Timeouts() { return timeouts_; }
    CookieJar& Cookies() { return cookies_; }

    // Drops the kept connection, if any.
    void Disconnect();

private:
    struct Answer;
    class Reader;

    void Exchange(const Url& url, const std::string& request, MemoryStream& stream);
    void ReadBody(Reader& reader, const Answer& answer, MemoryStream& stream);
    std::string BuildRequest(const Url& url, bool viaProxy);

    HttpTimeouts timeouts_;
    CookieJar cookies_;
    HttpProxyParams proxyParams_;
    std::string location_;
    std::string referer_;
    int responseCode_ = 0;

    std::unique_ptr<net::Connection> connection_;
    std::chrono::steady_clock::time_point deadline_; // of the attempt under way
    std::string connectionHost_;                     // lower case
    std::uint16_t connectionPort_ = 0;
};

} // namespace tov
