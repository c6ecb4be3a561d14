// The HTTP response reader: status lines, headers, folding, Content-Length, chunked framing,
// line and size limits, keep-alive reuse and the retry on a dropped connection, and the
// Location and cookies an answer leaves behind.
//
// Input: a flags byte, two chunk-size bytes, then what the server sends. Flags:
//   bits 0-1  number of GETs on one client (1 to 4), each following the last Location
//   bit 2     through a proxy with credentials
//   bit 3     kept connections do not count as idle (every GET connects anew)
//   bits 4-5  what a read past the end meets: close, reset, timeout
//   bit 6     only the first connection is accepted; later ones are refused
//   bit 7     the rest is no answer but a payload, which one GET must read back whole from an
//             answer framed by Content-Length (flag bit 0 clear) or in chunks (bit 0 set)
//             whose sizes the chunk-size bytes give
// Chunk-size byte b lets one read return at most b + 1 bytes; 255 means no limit.

#include "core/text/error.h"
#include "core/http/http_client.h"
#include "core/http/memory_stream.h"
#include "fake_net.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::size_t ChunkLimit(std::uint8_t b) {
    return b == 255 ? static_cast<std::size_t>(-1) : std::size_t{b} + 1;
}

// Every request is a head of CR LF lines ending in an empty one: no header value may break
// out of its line, whatever cookies or Location the server handed over.
void CheckRequests(const std::string& sent) {
    std::size_t begin = 0;
    while (begin < sent.size()) {
        const std::size_t end = sent.find("\r\n\r\n", begin);
        TOV_FUZZ_CHECK(end != std::string::npos);
        const std::string head = sent.substr(begin, end + 2 - begin);
        TOV_FUZZ_CHECK(head.rfind("GET ", 0) == 0);
        for (std::size_t i = 0; i < head.size(); ++i) {
            TOV_FUZZ_CHECK(head[i] != '\0');
            if (head[i] == '\r') {
                TOV_FUZZ_CHECK(i + 1 < head.size() && head[i + 1] == '\n');
            } else if (head[i] == '\n') {
                TOV_FUZZ_CHECK(i > 0 && head[i - 1] == '\r');
            }
        }
        begin = end + 4;
    }
}

// An answer that frames payload with a valid Content-Length or chunked encoding; chunks are
// cut in turn at the given sizes, written in hex of either case with an extension now and
// then, and followed by a trailer line.
std::string FramedAnswer(const std::string& payload, bool chunked, std::uint8_t first,
                         std::uint8_t second) {
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n";
    if (!chunked) {
        return answer + "Content-Length: " + std::to_string(payload.size()) + "\r\n\r\n" + payload;
    }
    answer += "Transfer-Encoding: chunked\r\n\r\n";
    const std::size_t sizes[] = {std::size_t{first} + 1, std::size_t{second} * 16 + 1};
    static const char kLower[] = "0123456789abcdef";
    static const char kUpper[] = "0123456789ABCDEF";
    std::size_t at = 0;
    for (int turn = 0; at < payload.size(); ++turn) {
        const std::size_t n = std::min(sizes[turn % 2], payload.size() - at);
        const char* digits = turn % 3 == 0 ? kUpper : kLower;
        std::string hex;
        for (std::size_t v = n; v > 0; v /= 16) {
            hex.insert(hex.begin(), digits[v % 16]);
        }
        answer += hex + (turn % 4 == 1 ? ";name=value" : "") + "\r\n";
        answer += payload.substr(at, n) + "\r\n";
        at += n;
    }
    return answer + "0\r\nX-Trailer: done\r\n\r\n";
}

// Flag bit 7: the payload comes back exactly, however the reads split the answer.
void CheckFraming(std::uint8_t flags, std::uint8_t first, std::uint8_t second,
                  const std::string& payload) {
    const std::string answer = FramedAnswer(payload, (flags & 1) != 0, first, second);
    tov::fuzz::FakeNetwork& network = tov::fuzz::Network();
    network.Script = answer;
    tov::HttpClient client({}, [] { return std::int64_t{1700000000}; });
    tov::MemoryStream stream;
    client.Get("http://fuzz.test/pic.png", stream);
    TOV_FUZZ_CHECK(client.ResponseCode() == 200);
    TOV_FUZZ_CHECK(stream.Size() == payload.size());
    TOV_FUZZ_CHECK(payload.empty() ||
                   std::memcmp(stream.Data(), payload.data(), payload.size()) == 0);
    TOV_FUZZ_CHECK(network.Script.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    tov::fuzz::FakeNetwork& network = tov::fuzz::Network();
    network = tov::fuzz::FakeNetwork{};
    network.Script = std::string_view(reinterpret_cast<const char*>(data + 3), size - 3);
    network.ChunkLimits = {ChunkLimit(data[1]), ChunkLimit(data[2])};
    network.KeptIdle = (flags & 0x08) == 0;
    network.RefuseReconnect = (flags & 0x40) != 0;
    switch ((flags >> 4) & 3) {
    case 1:
        network.End = tov::fuzz::StreamEnd::Reset;
        break;
    case 2:
        network.End = tov::fuzz::StreamEnd::Timeout;
        break;
    default:
        network.End = tov::fuzz::StreamEnd::Close;
        break;
    }

    if (flags & 0x80) {
        CheckFraming(flags, data[1], data[2],
                     std::string(reinterpret_cast<const char*>(data + 3), size - 3));
        return 0;
    }

    tov::HttpClient client({}, [] { return std::int64_t{1700000000}; });
    const bool viaProxy = (flags & 0x04) != 0;
    if (viaProxy) {
        client.ProxyParams().ProxyServer = "proxy.fuzz.test";
        client.ProxyParams().ProxyPort = 3128;
        client.ProxyParams().ProxyUsername = "user";
        client.ProxyParams().ProxyPassword = "secret";
    }
    client.Referer() = "http://fuzz.test/page.html";

    tov::MemoryStream stream;
    std::string url = "http://fuzz.test/dir/pic.png?size=1";
    const int gets = (flags & 3) + 1;
    for (int attempt = 0; attempt < gets; ++attempt) {
        stream.Clear();
        const std::size_t unread = network.Script.size();
        try {
            client.Get(url, stream);
            TOV_FUZZ_CHECK(client.ResponseCode() >= 200 && client.ResponseCode() <= 299);
            // A body is made of bytes the server sent in this exchange, never more.
            TOV_FUZZ_CHECK(stream.Size() <= unread - network.Script.size());
            TOV_FUZZ_CHECK(stream.Size() <= tov::HttpClient::kMaxBodySize);
        } catch (const tov::Error& error) {
            // A failed GET leaves nothing half-read behind.
            TOV_FUZZ_CHECK(stream.Size() == 0);
            TOV_FUZZ_CHECK(error.what()[0] != '\0');
            TOV_FUZZ_CHECK(client.ResponseCode() == 0 ||
                           (client.ResponseCode() >= 100 && client.ResponseCode() <= 999));
            if (const auto* refused = dynamic_cast<const tov::HttpStatusError*>(&error)) {
                // The status that travels with the error is the one its line reads.
                TOV_FUZZ_CHECK(refused->Status().Code == client.ResponseCode());
                TOV_FUZZ_CHECK(std::string(error.what()).rfind(refused->Status().Version, 0) == 0);
            }
        }
        if (viaProxy && network.Connects > 0) {
            TOV_FUZZ_CHECK(network.LastHost == "proxy.fuzz.test" && network.LastPort == 3128);
        }
        if (!client.Location().empty()) {
            url = client.Location();
        }
    }
    CheckRequests(network.Sent);
    return 0;
}
