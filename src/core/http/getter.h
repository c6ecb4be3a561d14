#pragma once

// What the widget's refresh and its settings need of an HTTP client, without the client:
// code that only drives or configures one does not pull in sockets and cookies.

#include "core/http/memory_stream.h"

#include <cstdint>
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

} // namespace tov
