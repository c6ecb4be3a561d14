#pragma once

// What the widget's refresh and its settings need of an HTTP client, without the client:
// code that only drives or configures one does not pull in sockets and cookies.

#include "core/http/memory_stream.h"
#include "core/text/error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tov {

// The status line of an answer, as the client read it.
struct HttpStatus {
    // The protocol version as it arrived, "HTTP/1.0" for instance. Blanks beyond the one before
    // the code stay part of it: "HTTP/1.0  302" is not "HTTP/1.0" with 302.
    std::string Version;
    int Code = 0;
};

// A GET that ended on an answer outside 200-299. The message is the status line as it arrived,
// without its line end.
class HttpStatusError : public Error {
public:
    HttpStatusError(const std::string& statusLine, HttpStatus status)
        : Error(statusLine), status_(std::move(status)) {}

    const HttpStatus& Status() const { return status_; }

private:
    HttpStatus status_;
};

// A request header line a caller adds to one GET, after the client's own lines.
struct HeaderLine {
    std::string Name;
    std::string Value;
};

// How the last GET ended, in the terms a user is told; the error's message is for developers.
enum class GetEnd {
    Answered,     // a status line and its header came (the status code tells the rest)
    TimedOut,     // a time limit passed: in connecting, looking up the name, or waiting on data
    NameNotFound, // the host's name (or the proxy's) has no address
    NotConnected, // the host (or the proxy) refused the connection or could not be reached
    Broken,       // the connection broke off, or what came was not a readable answer
    NotAllowed,   // an https address while https is off
};

// What the last GET saw, beyond its status.
struct AnswerReport {
    GetEnd End = GetEnd::Answered;
    int Seconds = 0; // how long the GET took, rounded to whole seconds
    // Header values of the last answer read, as received (trimmed); absent when it had none.
    std::optional<std::string> ETag;
    std::optional<std::string> LastModified;
    std::optional<std::string> RetryAfter;
    std::optional<std::string> Date;
};

// What the refresh cycle needs of an HTTP client; HttpClient is the real one.
class HttpGetter {
public:
    virtual ~HttpGetter() = default;

    // One GET of url; the body of a 2xx answer is appended to stream. Fails with an
    // HttpStatusError for any answer outside 200-299, and with a tov::Error for transport
    // failures.
    virtual void Get(const std::string& url, MemoryStream& stream) = 0;
    // Get with extra request lines after the client's own; a getter that cannot send them
    // sends none.
    virtual void GetWith(const std::string& url, MemoryStream& stream,
                         const std::vector<HeaderLine>& extraLines) {
        (void)extraLines;
        Get(url, stream);
    }
    // What the last GET saw; a getter that keeps nothing reports a bare answer.
    virtual const AnswerReport& LastAnswer() const {
        static const AnswerReport kNothing;
        return kNothing;
    }

    // The last answer's Location, resolved against the URL it answered; empty when that answer
    // had none.
    virtual const std::string& Location() const = 0;
    // The request's Referer, sent with every request while it is not empty.
    virtual std::string& Referer() = 0;
    // The status code of the last answer read; 0 when the last GET read no complete answer.
    virtual int ResponseCode() const = 0;
    // Whether https addresses are fetched at all (the "https" setting); off, they fail.
    virtual bool HttpsEnabled() const { return false; }
};

struct HttpProxyParams {
    std::string ProxyServer; // empty: connect directly
    std::int32_t ProxyPort = 0;
    std::string ProxyUsername; // when set, sent as Basic credentials to the proxy
    std::string ProxyPassword;
};

} // namespace tov
