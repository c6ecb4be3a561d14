// The TLS layer's own reading of the stream: record framing over the input buffer, and the
// "extra" counts the system's stack reports back, as a hostile stack or server could.
//
// Input: a byte of read sizes, then the stream. The stream arrives in reads of the sizes the
// first byte picks; after each, the whole records at the front are taken (framing must never
// count past the buffer, and must agree with a walk of the headers), and the stack is made to
// leave an extra count taken from the stream itself, which must keep exactly that tail or
// fail, never read outside.

#include "core/http/net/tls_records.h"
#include "core/text/error.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kLimit = 3 * (tov::net::kTlsRecordHeaderSize + tov::net::kMaxTlsRecordBody);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t readSize = std::size_t{data[0]} * 64 + 1;
    const std::uint8_t* stream = data + 1;
    std::size_t left = size - 1;
    tov::net::TlsInput input(kLimit);
    tov::net::TlsPlain plain;
    std::string expectedPlain;
    while (left > 0) {
        const std::size_t piece = std::min(left, readSize);
        try {
            unsigned char* room = input.PrepareAppend(readSize);
            std::memcpy(room, stream, piece);
            input.Commit(readSize, piece);
        } catch (const tov::Error&) {
            TOV_FUZZ_CHECK(input.Size() + readSize > kLimit);
            return 0;
        }
        stream += piece;
        left -= piece;

        std::size_t whole = 0;
        try {
            whole = tov::net::CompleteTlsRecords(input.Data(), input.Size());
        } catch (const tov::Error&) {
            return 0; // no TLS: the connection ends here
        }
        TOV_FUZZ_CHECK(whole <= input.Size());
        if (whole == 0) {
            continue;
        }
        // Each record's header names a length that ends inside what was counted.
        for (std::size_t at = 0; at < whole;) {
            const auto header = tov::net::ReadTlsRecordHeader(input.Data() + at, whole - at);
            TOV_FUZZ_CHECK(header.has_value());
            at += tov::net::kTlsRecordHeaderSize + header->Length;
            TOV_FUZZ_CHECK(at <= whole);
        }
        // The "decrypted" data is the first record's body; the stack claims an extra count
        // read from the record itself.
        const std::size_t body = (std::size_t{input.Data()[3]} << 8) | input.Data()[4];
        plain.Append(input.Data() + tov::net::kTlsRecordHeaderSize, body);
        expectedPlain.append(
            reinterpret_cast<const char*>(input.Data()) + tov::net::kTlsRecordHeaderSize, body);
        const std::size_t claimed =
            body > 0 ? input.Data()[tov::net::kTlsRecordHeaderSize] * std::size_t{97} : 0;
        const std::string before(reinterpret_cast<const char*>(input.Data()), input.Size());
        try {
            input.KeepExtra(claimed);
        } catch (const tov::Error&) {
            TOV_FUZZ_CHECK(claimed > before.size());
            TOV_FUZZ_CHECK(input.Size() == before.size());
            continue;
        }
        TOV_FUZZ_CHECK(claimed <= before.size());
        TOV_FUZZ_CHECK(input.Size() == claimed);
        TOV_FUZZ_CHECK(
            std::memcmp(input.Data(), before.data() + before.size() - claimed, claimed) == 0);
    }
    std::string taken(plain.Size(), '\0');
    TOV_FUZZ_CHECK(plain.Take(taken.data(), taken.size() + 1) == taken.size());
    TOV_FUZZ_CHECK(taken == expectedPlain);
    TOV_FUZZ_CHECK(plain.Empty());
    return 0;
}
