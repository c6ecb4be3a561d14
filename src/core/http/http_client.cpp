/*
 * Performs HTTP GETs over one kept TCP or TLS connection, directly or through a proxy, and appends
 * each 2xx body to the caller's MemoryStream. GetWith builds the request, reuses the kept
 * connection when its host, port and TLS target match and it is idle, otherwise connects (through
 * a CONNECT tunnel for https via a proxy), then Exchange sends the request and reads the answer
 * through a Reader. Every wait is bounded both by its own limit and by deadline_, which GetWith
 * sets before any Connect or Exchange. On failure the connection is dropped, the stream is cut
 * back to its starting size and lastAnswer_ records how the GET ended.
 */
#include "core/http/http_client.h"

#include "core/http/answer_headers.h"
#include "core/http/net/tls.h"
#include "core/text/ascii.h"
#include "core/text/base64.h"
#include "core/text/digits.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

namespace tov {

namespace {

constexpr char kContentType[] = "text/html";
constexpr char kAccept[] = "text/html, */*";
// Sent in both the GET and the CONNECT requests.
constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Quillon)";

// The Reader's line buffer; every status, header and chunk-size line has to fit in it.
constexpr std::size_t kReadBufferSize = 64 * 1024;
// The largest piece a body read appends at a time, so memory grows by at most 1 MiB per read.
constexpr std::size_t kBodyReadSize = 1024 * 1024;

constexpr char kIncomplete[] = "Connection closed by the server before the answer was complete";
constexpr char kTooLarge[] = "The answer's body is larger than 256 MiB";
constexpr char kHeaderTooLarge[] = "The answer's header is larger than 1 MiB";
// Thrown as net::Timeout, so a GET stopped by the attempt's deadline ends as GetEnd::TimedOut.
constexpr char kTooSlow[] = "The server took too long over its answer";

using SteadyClock = std::chrono::steady_clock;

// The wait allowed now: the limit for each wait, cut short by the attempt's deadline.
int WaitMs(int limitMs, SteadyClock::time_point deadline) {
    // Negative once the deadline has passed.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // Throwing here, rather than returning a zero wait, makes a spent attempt fail as a timeout
    // before any socket call.
    if (left.count() <= 0) {
        throw net::Timeout(kTooSlow);
    }
    // With a 30000 ms limit and 1200 ms left this gives 1200; the result never exceeds limitMs, so
    // it fits in int.
    return static_cast<int>(std::min<long long>(limitMs, left.count()));
}

// The connection ended before the first byte of the answer: a kept connection that the
// server had dropped, worth one more try on a fresh one.
class ClosedBeforeAnswer : public Error {
public:
    using Error::Error;
};

// Failures to connect, told apart for the user; the message stays the socket layer's.
class NameNotFoundError : public Error {
public:
    using Error::Error;
};

// Any connect failure that is neither a timeout nor a failed lookup.
class NotConnectedError : public Error {
public:
    using Error::Error;
};

// Inside a catch block: how the GET that is failing ended.
GetEnd EndOfCurrentFailure() {
    // Rethrows the active exception to classify it, so it must only be called inside a catch
    // block; with no active exception, throw; calls std::terminate.
    try {
        throw;
    } catch (const HttpStatusError&) {
        // A status line did arrive, even though it was outside 200-299.
        return GetEnd::Answered;
    } catch (const net::Timeout&) {
        return GetEnd::TimedOut;
    } catch (const NameNotFoundError&) {
        return GetEnd::NameNotFound;
    } catch (const NotConnectedError&) {
        return GetEnd::NotConnected;
    } catch (...) {
        // Everything else, including malformed answers, size limits and memory, counts as a broken
        // connection.
        return GetEnd::Broken;
    }
}

void StoreCookie(CookieJar& cookies, const Url& url, const CookieLine& cookie) {
    // A Set-Cookie2 value may list several cookies, which only SetCookie2 splits.
    if (cookie.Version2) {
        cookies.SetCookie2(url, cookie.Value);
    } else {
        cookies.SetCookie(url, cookie.Value);
    }
}

// A header value must not break out of its line.
std::string HeaderSafe(const std::string& value) {
    // CR, LF and NUL are dropped rather than refused: "a\r\nX: y" becomes "aX: y".
    std::string safe;
    safe.reserve(value.size());
    for (const char c : value) {
        if (c != '\r' && c != '\n' && c != '\0') {
            safe += c;
        }
    }
    return safe;
}

void AddHeader(std::string& request, const char* name, const std::string& value) {
    const std::string safe = HeaderSafe(value);
    // A value that is empty after cleaning sends no line at all, so an empty Referer, Cookie or
    // Proxy-Authorization leaves its header out.
    if (!safe.empty()) {
        request.append(name).append(": ").append(safe).append("\r\n");
    }
}

} // namespace

// The parts of an answer's head that decide what happens next.
struct HttpClient::Answer {
    // Kept as it arrived, for the message of an HttpStatusError.
    std::string StatusLine;
    HttpStatus Status;
    // Decides whether the connection is kept by default: HTTP/1.1 keeps it unless told to close.
    bool Http11 = false;
    AnswerHeaders Headers;
};

// Buffered reading of one answer: lines through a buffer, large bodies straight into the
// caller's memory.
class HttpClient::Reader {
public:
    // Allocates its buffer for each answer it reads; it borrows the connection, which must outlive
    // it.
    Reader(net::Connection& connection, int timeoutMs, SteadyClock::time_point deadline)
        : connection_(connection), timeoutMs_(timeoutMs), deadline_(deadline),
          buffer_(new char[kReadBufferSize]) {}

    std::string ReadLine() {
        std::string line = ReadAnyLine();
        // Counts two bytes for the line end even when only LF came; the status line, each header
        // line and the closing blank line all count toward kMaxHeaderSize.
        headerBytes_ += line.size() + 2;
        if (headerBytes_ > kMaxHeaderSize) {
            throw Error(kHeaderTooLarge);
        }
        return line;
    }

    // A line that does not count as header, such as a chunk's size.
    std::string ReadAnyLine() {
        for (;;) {
            // Unread bytes lie between begin_ and end_ of the buffer.
            const char* begin = buffer_.get() + begin_;
            const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', end_ - begin_));
            if (newline != nullptr) {
                std::size_t length = static_cast<std::size_t>(newline - begin);
                begin_ += length + 1;
                // A bare LF also ends a line; a CR just before it is removed.
                if (length > 0 && begin[length - 1] == '\r') {
                    --length;
                }
                if (length > kMaxLineLength) {
                    ThrowLineTooLong();
                }
                return std::string(begin, length);
            }
            // Room for the longest line and its CR LF; anything longer fails now.
            if (end_ - begin_ > kMaxLineLength + 1) {
                ThrowLineTooLong();
            }
            // Unread bytes move to the front only when the buffer's end is reached, making room
            // for the rest of the line.
            if (end_ == kReadBufferSize) {
                std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
                end_ -= begin_;
                begin_ = 0;
            }
            // Zero bytes means the server closed the connection in the middle of a line.
            if (Fill() == 0) {
                ThrowClosed();
            }
        }
    }

    // Up to size bytes; 0 when the server has closed the connection.
    std::size_t ReadSome(char* destination, std::size_t size) {
        // Buffered bytes go first; after that, reads land straight in the destination, so body
        // bytes are not copied through the buffer.
        if (begin_ < end_) {
            const std::size_t count = std::min(size, end_ - begin_);
            std::memcpy(destination, buffer_.get() + begin_, count);
            begin_ += count;
            return count;
        }
        const std::size_t count = Receive(destination, size);
        return count;
    }

    // A close before size bytes arrive fails the answer as incomplete.
    void ReadExact(char* destination, std::size_t size) {
        while (size > 0) {
            const std::size_t count = ReadSome(destination, size);
            if (count == 0) {
                throw Error(kIncomplete);
            }
            destination += count;
            size -= count;
        }
    }

    // Bytes read past what was taken.
    bool HasBuffered() const { return begin_ < end_; }

private:
    std::size_t Fill() {
        // An empty buffer restarts at its front, so the receive gets the whole buffer.
        if (begin_ == end_) {
            begin_ = end_ = 0;
        }
        const std::size_t count = Receive(buffer_.get() + end_, kReadBufferSize - end_);
        end_ += count;
        return count;
    }

    std::size_t Receive(char* destination, std::size_t size) {
        std::size_t count = 0;
        // Each receive recomputes its wait, so a slow trickle of data still stops at the attempt's
        // deadline.
        const int waitMs = WaitMs(timeoutMs_, deadline_);
        try {
            count = connection_.Receive(destination, size, waitMs);
        } catch (const net::Timeout&) {
            // A timeout of a wait shortened by the deadline is the attempt's limit: with a 10000
            // ms limit and 3000 ms left, a timeout after 3000 ms reports kTooSlow.
            if (waitMs < timeoutMs_) {
                throw net::Timeout(kTooSlow); // the attempt's limit, not the wait's
            }
            throw;
        } catch (const net::ConnectionReset& error) {
            // A reset before any byte of this answer lets GetWith retry on a fresh connection when
            // the kept one had been dropped.
            if (!anyByte_) {
                throw ClosedBeforeAnswer(error.what());
            }
            throw;
        }
        anyByte_ = anyByte_ || count > 0;
        return count;
    }

    [[noreturn]] void ThrowClosed() const {
        // A close before any byte arrived is retryable; a close after some bytes is an incomplete
        // answer.
        if (!anyByte_) {
            throw ClosedBeforeAnswer("Connection closed by the server without an answer");
        }
        throw Error(kIncomplete);
    }

    [[noreturn]] static void ThrowLineTooLong() {
        throw Error("A line of the answer is longer than " + std::to_string(kMaxLineLength) +
                    " characters");
    }

    net::Connection& connection_;
    int timeoutMs_;
    SteadyClock::time_point deadline_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool anyByte_ = false;
    std::size_t headerBytes_ = 0;
};

namespace {

// "HTTP/" digits "." digits, blanks, three digits, then the end or a blank.
bool ParseStatusLine(const std::string& line, HttpStatus& status, bool& http11) {
    // "HTTP/1.1 200 OK" gives Version "HTTP/1.1", Code 200 and http11 true.
    if (line.rfind("HTTP/", 0) != 0) {
        return false;
    }
    std::size_t position = 5;
    const LeadingDigits major = ReadLeadingDigits(std::string_view(line).substr(position));
    position += major.count;
    // The major version has one to three digits and must be followed by a dot.
    if (major.count == 0 || major.count > 3 || position >= line.size() || line[position] != '.') {
        return false;
    }
    const LeadingDigits minor = ReadLeadingDigits(std::string_view(line).substr(++position));
    position += minor.count;
    if (minor.count == 0 || minor.count > 3 || position >= line.size() || line[position] != ' ') {
        return false;
    }
    while (position < line.size() && line[position] == ' ') {
        ++position;
    }
    // Cuts off only the last blank before the code, so with two blanks the Version keeps one.
    status.Version = line.substr(0, position - 1);
    const LeadingDigits code = ReadLeadingDigits(std::string_view(line).substr(position));
    // The code is exactly three digits followed by the end or a blank: "HTTP/1.1 2000" fails,
    // "HTTP/1.1 200" passes.
    if (code.count != 3 || (line.size() - position > 3 && line[position + 3] != ' ')) {
        return false;
    }
    status.Code = static_cast<int>(code.value);
    // Any major version above 1, or 1.1 and later, counts as HTTP/1.1.
    http11 = major.value > 1 || (major.value == 1 && minor.value >= 1);
    // Three digits below 100, such as "099", are refused.
    return status.Code >= 100;
}

} // namespace

// Without a TLS starter the socket layer's net::StartTls is used; the clock goes to the cookie
// jar.
HttpClient::HttpClient(HttpTimeouts timeouts, CookieJar::Clock clock, TlsStarter startTls)
    : timeouts_(timeouts), cookies_(std::move(clock)),
      startTls_(startTls ? std::move(startTls) : TlsStarter(net::StartTls)) {}

HttpClient::~HttpClient() = default;

// Also clears the host, port and TLS target that reuse is judged by, so the next GET connects
// afresh.
void HttpClient::Disconnect() {
    if (connection_) {
        connection_->Close();
        connection_.reset();
    }
    connectionHost_.clear();
    connectionPort_ = 0;
    connectionSecureTo_.clear();
}

std::string HttpClient::ProxyAuthorization() const {
    if (proxyParams_.ProxyUsername.empty()) {
        return {};
    }
    // Basic credentials are the Base64 of "user:password"; an empty username sends no line.
    return "Basic " + Base64(proxyParams_.ProxyUsername + ":" + proxyParams_.ProxyPassword);
}

std::string HttpClient::BuildRequest(const Url& url, bool viaProxy,
                                     const std::vector<HeaderLine>& extraLines) {
    std::string request = "GET ";
    // A plain request through a proxy names the whole URL; a direct request, or one inside a
    // tunnel, names only the target.
    request += viaProxy ? url.ToString() : url.Target;
    request += " HTTP/1.1\r\n";
    AddHeader(request, "Content-Type", kContentType);
    AddHeader(request, "Host", url.HostAndPort());
    AddHeader(request, "Accept", kAccept);
    AddHeader(request, "Referer", RefererFor(referer_, url));
    AddHeader(request, "User-Agent", kUserAgent);
    // The jar's cookies for this URL; none matching means no Cookie line.
    AddHeader(request, "Cookie", cookies_.CookieHeader(url));
    if (viaProxy) {
        AddHeader(request, "Proxy-Authorization", ProxyAuthorization());
    }
    for (const HeaderLine& line : extraLines) {
        // Extra lines come after the client's own, their names cleaned too.
        AddHeader(request, HeaderSafe(line.Name).c_str(), line.Value);
    }
    // The blank line ends the request's head.
    request += "\r\n";
    return request;
}

// "host:port" with the port always, as CONNECT and the kept connection name it.
static std::string Authority(const Url& url) {
    // The port is always written, even the scheme's default, so the tunnel target and the kept TLS
    // target compare alike.
    return url.Host + ":" + std::to_string(url.Port);
}

void HttpClient::Connect(const Url& url, const std::string& host, std::uint16_t port,
                         bool viaProxy) {
    try {
        // The connect wait is bounded by both the connect limit and the attempt's deadline.
        connection_ = net::ConnectTcp(host, port, WaitMs(timeouts_.ConnectMs, deadline_));
    } catch (const net::Timeout&) {
        // A timeout passes through unchanged, so it stays GetEnd::TimedOut.
        throw;
    } catch (const Error& error) {
        // Both socket layers word a failed lookup so.
        if (std::string_view(error.what()).starts_with("Could not resolve host")) {
            throw NameNotFoundError(error.what());
        }
        // Any other socket failure becomes NotConnected, keeping the socket layer's message.
        throw NotConnectedError(error.what());
    }
    // Through a proxy these name the proxy, which is what reuse compares against.
    connectionHost_ = host;
    connectionPort_ = port;
    if (!url.IsHttps()) {
        return;
    }
    // For https through a proxy, the tunnel is opened first and TLS then runs inside it.
    if (viaProxy) {
        OpenTunnel(url);
    }
    // The handshake counts as connecting.
    connection_ = startTls_(std::move(connection_), url.HostForLookup(),
                            WaitMs(timeouts_.ConnectMs, deadline_));
    // Set only after a successful handshake; plain connections leave it empty, so a plain
    // connection is never reused for https or the reverse.
    connectionSecureTo_ = AsciiLower(Authority(url));
}

// Asks the proxy for a tunnel to the URL's host; anything but a 2xx fails the attempt.
void HttpClient::OpenTunnel(const Url& url) {
    const std::string authority = Authority(url);
    std::string request = "CONNECT " + HeaderSafe(authority) + " HTTP/1.1\r\n";
    AddHeader(request, "Host", authority);
    AddHeader(request, "User-Agent", kUserAgent);
    AddHeader(request, "Proxy-Authorization", ProxyAuthorization());
    request += "\r\n";
    // Sending the CONNECT is bounded by the read limit, as is every send.
    connection_->SendAll(request.data(), request.size(), WaitMs(timeouts_.ReadMs, deadline_));

    Reader reader(*connection_, timeouts_.ReadMs, deadline_);
    std::string statusLine;
    HttpStatus status;
    // Interim 1xx answers from the proxy are read through until a final one comes.
    do {
        statusLine = reader.ReadLine();
        bool http11 = false;
        if (!ParseStatusLine(statusLine, status, http11)) {
            throw Error("The proxy's answer to CONNECT is not HTTP");
        }
        while (!reader.ReadLine().empty()) {
            // The tunnel's answer carries nothing this client uses.
        }
    } while (status.Code >= 100 && status.Code <= 199);
    // Any final answer outside 2xx, such as a 407 for missing credentials, fails the attempt with
    // the proxy's status line.
    if (status.Code < 200 || status.Code > 299) {
        throw Error("The proxy refused the tunnel to " + authority + ": " + statusLine);
    }
    if (reader.HasBuffered()) {
        // The server speaks first only after our hello: these bytes are the proxy's own.
        throw Error("The proxy sent data into the tunnel to " + authority + " before TLS");
    }
}

void HttpClient::Get(const std::string& url, MemoryStream& stream) {
    GetWith(url, stream, {});
}

void HttpClient::GetWith(const std::string& urlText, MemoryStream& stream,
                         const std::vector<HeaderLine>& extraLines) {
    // A copy: the text may be Location() itself, which the answer replaces.
    const std::string requested = urlText;
    // Reset first, so a GET that fails before any answer reports code 0.
    responseCode_ = 0;
    lastAnswer_ = AnswerReport{};
    lastAnswer_.End = GetEnd::Broken; // until an answer is read

    const Url url = ParseUrl(requested);
    // Refused before any connection is made.
    if (url.IsHttps() && !httpsEnabled_) {
        lastAnswer_.End = GetEnd::NotAllowed;
        throw Error("Secure connections (https) are not supported: " + requested);
    }
    const bool viaProxy = !proxyParams_.ProxyServer.empty();
    std::string host = url.HostForLookup();
    std::uint16_t port = url.Port;
    if (viaProxy) {
        // Checked here because the port is narrowed to 16 bits below.
        if (proxyParams_.ProxyPort < 1 || proxyParams_.ProxyPort > 65535) {
            lastAnswer_.End = GetEnd::NotConnected;
            throw Error("The proxy port " + std::to_string(proxyParams_.ProxyPort) +
                        " is not a valid TCP port");
        }
        host = proxyParams_.ProxyServer;
        // A bracketed host, such as an IPv6 literal, loses its brackets before the lookup.
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        }
        port = static_cast<std::uint16_t>(proxyParams_.ProxyPort);
    }
    // Inside a tunnel the request goes to the server itself.
    const std::string request = BuildRequest(url, viaProxy && !url.IsHttps(), extraLines);
    // Empty for plain http, which matches the empty TLS target of a plain connection.
    const std::string secureTo = url.IsHttps() ? AsciiLower(Authority(url)) : std::string();
    // On failure the stream is cut back to this size, so a failed GET leaves no partial body.
    const std::size_t startSize = stream.Size();
    const SteadyClock::time_point start = SteadyClock::now();
    // A negative AttemptMs counts as 0, which makes the first WaitMs throw a timeout at once.
    deadline_ = start + std::chrono::milliseconds(std::max(timeouts_.AttemptMs, 0));
    auto noteTime = [this, start] {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
        // Rounded to the nearest second: 1499 ms gives 1, 1500 ms gives 2.
        lastAnswer_.Seconds = static_cast<int>((ms.count() + 500) / 1000);
    };

    auto connect = [&] { Connect(url, host, port, viaProxy); };
    try {
        // Reuse needs the same host (ignoring case), port and TLS target, and a connection with
        // nothing unread pending.
        const bool reuse = connection_ && AsciiEqualsNoCase(connectionHost_, host) &&
                           connectionPort_ == port && connectionSecureTo_ == secureTo &&
                           connection_->IsIdle();
        if (!reuse) {
            Disconnect();
            connect();
        }
        try {
            Exchange(url, request, stream);
        } catch (const ClosedBeforeAnswer&) {
            Disconnect();
            // A fresh connection that closes without an answer is a real failure; only a reused
            // one is retried, and only once.
            if (!reuse) {
                throw;
            }
            // The server dropped the kept connection as the request went out; a GET is safe
            // to send again.
            connect();
            // A second failure here goes to the outer handlers like any other.
            Exchange(url, request, stream);
        }
        lastAnswer_.End = GetEnd::Answered;
        noteTime();
    } catch (const std::bad_alloc&) {
        Disconnect();
        stream.Truncate(startSize);
        responseCode_ = 0;
        lastAnswer_.End = GetEnd::Broken;
        noteTime();
        throw Error("Not enough memory for the answer");
    } catch (...) {
        Disconnect();
        stream.Truncate(startSize);
        // An HttpStatusError keeps the responseCode_ that Exchange set before throwing it.
        lastAnswer_.End = EndOfCurrentFailure();
        noteTime();
        throw;
    }
}

void HttpClient::Exchange(const Url& url, const std::string& request, MemoryStream& stream) {
    try {
        connection_->SendAll(request.data(), request.size(), WaitMs(timeouts_.ReadMs, deadline_));
    } catch (const net::ConnectionReset& error) {
        throw ClosedBeforeAnswer(error.what());
    }

    Reader reader(*connection_, timeouts_.ReadMs, deadline_);
    Answer answer;
    do {
        // Starts afresh for each answer, so nothing from a 100 Continue carries over.
        answer = Answer{};
        answer.StatusLine = reader.ReadLine();
        if (!ParseStatusLine(answer.StatusLine, answer.Status, answer.Http11)) {
            throw Error("The server's answer is not HTTP");
        }
        // Only 100 is skipped; any other 1xx is taken as the final answer and fails below as
        // outside 200-299.
        const bool interim = answer.Status.Code == 100;

        std::string header;
        for (;;) {
            std::string line = reader.ReadLine();
            // A folded line is joined with one blank to the header before it, trimmed of its own
            // blanks.
            if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
                // A folded line continues the header before it.
                if (header.size() + line.size() > kMaxLineLength) {
                    throw Error("A header of the answer is longer than " +
                                std::to_string(kMaxLineLength) + " characters");
                }
                header += ' ';
                header += TrimBlanks(line);
                continue;
            }
            // A header is parsed only once the next line shows it is complete, which is why the
            // blank line at the end is handled before the break.
            if (!header.empty() && !interim) {
                // A cookie counts from its line on, even if the answer breaks off later.
                if (const auto cookie = ParseAnswerHeader(header, answer.Headers)) {
                    StoreCookie(cookies_, url, *cookie);
                }
            }
            if (line.empty()) {
                break;
            }
            header = std::move(line);
        }
    } while (answer.Status.Code == 100);

    // Copied before the status check, so a refused answer still reports its ETag, Retry-After and
    // the rest.
    lastAnswer_.ETag = answer.Headers.ETag;
    lastAnswer_.LastModified = answer.Headers.LastModified;
    lastAnswer_.RetryAfter = answer.Headers.RetryAfter;
    lastAnswer_.Date = answer.Headers.Date;

    const std::optional<std::string>& location = answer.Headers.Location;
    // Resolved against the requested URL; set for 2xx answers as well as redirects.
    location_ = location && !location->empty() ? ResolveLocation(*location, url) : std::string();

    if (answer.Status.Code < 200 || answer.Status.Code > 299) {
        // Set before throwing, so callers see the refused answer's code.
        responseCode_ = answer.Status.Code;
        // The body of a refused answer is not wanted; dropping the connection is quicker and
        // safer than reading it.
        Disconnect();
        throw HttpStatusError(answer.StatusLine, answer.Status);
    }

    ReadBody(reader, answer, stream);
    responseCode_ = answer.Status.Code;

    // Delimited means the body's end was known without the server closing: 204, chunked, or a
    // Content-Length without a Transfer-Encoding.
    const bool delimited = answer.Status.Code == 204 || answer.Headers.Chunked ||
                           (answer.Headers.HasContentLength && !answer.Headers.HasTransferEncoding);
    const bool keepAlive =
        answer.Http11 ? !answer.Headers.ConnectionClose : answer.Headers.ConnectionKeepAlive;
    // A connection is kept for the next GET only when the body ended by itself and both sides
    // meant to keep it.
    if (!delimited || !keepAlive) {
        Disconnect();
    }
}

// Memory grows with the bytes that arrive, not with the size the server announces.
void HttpClient::ReadInto(Reader& reader, MemoryStream& stream, std::size_t size,
                          std::size_t capacityLimit) {
    // A 2.5 MiB body arrives as pieces of 1 MiB, 1 MiB and 0.5 MiB, each committed once read.
    while (size > 0) {
        const std::size_t piece = std::min(size, kBodyReadSize);
        reader.ReadExact(stream.PrepareAppend(piece, capacityLimit), piece);
        stream.Commit(piece);
        size -= piece;
    }
}

void HttpClient::ReadChunked(Reader& reader, MemoryStream& stream) {
    const std::size_t startSize = stream.Size();
    std::size_t total = 0;
    for (;;) {
        const std::string line = reader.ReadAnyLine();
        // Chunk extensions after ';' are dropped: "1a;name=x" gives a size of 26.
        const std::string sizeText = TrimBlanks(line.substr(0, line.find(';')));
        if (sizeText.empty()) {
            throw Error("Invalid chunk size in the answer");
        }
        const LeadingDigits digits = ReadLeadingDigits(sizeText, 16);
        // Checked before the digit count, so an overlong hex size fails as too large rather than
        // as invalid.
        if (digits.tooLarge || digits.value > kMaxBodySize) {
            throw Error(kTooLarge);
        }
        if (digits.count != sizeText.size()) {
            throw Error("Invalid chunk size in the answer");
        }
        const std::uint64_t size = digits.value;
        if (size == 0) {
            break;
        }
        // Written as a subtraction so the running total cannot overflow.
        if (size > kMaxBodySize - total) {
            throw Error(kTooLarge);
        }
        const auto count = static_cast<std::size_t>(size);
        // The capacity limit is relative to where this body began in the stream.
        ReadInto(reader, stream, count, startSize + kMaxBodySize);
        total += count;
        // Each chunk's data must be followed by an empty line.
        if (!reader.ReadAnyLine().empty()) {
            throw Error("Invalid chunked encoding in the answer");
        }
    }
    // Trailer lines count toward kMaxHeaderSize.
    while (!reader.ReadLine().empty()) {
        // Trailer lines carry nothing this client uses.
    }
}

void HttpClient::ReadBody(Reader& reader, const Answer& answer, MemoryStream& stream) {
    const std::size_t startSize = stream.Size();
    // A 204 has no body, whatever its headers say.
    if (answer.Status.Code == 204) {
        return;
    }
    // Transfer-Encoding takes precedence over Content-Length.
    if (answer.Headers.HasTransferEncoding) {
        if (answer.Headers.Chunked) {
            ReadChunked(reader, stream);
            return;
        }
        // Any other coding last: the body runs until the server closes.
    } else if (answer.Headers.HasContentLength) {
        if (answer.Headers.BadContentLength) {
            throw Error("Invalid Content-Length in the answer");
        }
        if (answer.Headers.ContentLength > kMaxBodySize) {
            throw Error(kTooLarge);
        }
        const auto size = static_cast<std::size_t>(answer.Headers.ContentLength);
        // Capacity is limited to exactly the announced size, though it is reserved only as bytes
        // arrive.
        ReadInto(reader, stream, size, startSize + size);
        return;
    }

    // No length given: the body runs until the server closes, up to kMaxBodySize.
    std::size_t total = 0;
    for (;;) {
        if (total == kMaxBodySize) {
            // At the limit, one more byte means the body is too large; a close right there accepts
            // a body of exactly kMaxBodySize bytes.
            char probe = 0;
            if (reader.ReadSome(&probe, 1) != 0) {
                throw Error(kTooLarge);
            }
            return;
        }
        const std::size_t room = std::min(kBodyReadSize, kMaxBodySize - total);
        const std::size_t count =
            reader.ReadSome(stream.PrepareAppend(room, startSize + kMaxBodySize), room);
        if (count == 0) {
            return;
        }
        stream.Commit(count);
        total += count;
    }
}

} // namespace tov
