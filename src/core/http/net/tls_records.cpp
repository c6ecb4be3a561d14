/*
 * Parses TLS record headers and keeps two byte buffers for a TLS stream. ReadTlsRecordHeader
 * checks a five-byte header and rejects bytes that cannot be TLS, and CompleteTlsRecords walks
 * header after header to measure the whole records at the front. TlsInput collects encrypted bytes
 * through PrepareAppend and Commit pairs, moves a start offset past used bytes and compacts only
 * when appending. TlsPlain queues decrypted bytes for Take in the same offset manner.
 */
#include "core/http/net/tls_records.h"

#include "core/text/error.h"

#include <algorithm>
#include <cstring>

namespace tov::net {

namespace {

constexpr char kNotTls[] = "The server did not answer in TLS";

} // namespace

std::optional<TlsRecordHeader> ReadTlsRecordHeader(const unsigned char* data, std::size_t size) {
    if (size < kTlsRecordHeaderSize) {
        // The first byte alone already tells a plain-text answer apart.
        if (size > 0 && (data[0] < 20 || data[0] > 24)) {
            throw Error(kNotTls);
        }
        return std::nullopt;
    }
    TlsRecordHeader header;
    header.Type = data[0];
    // Both fields are big-endian 16-bit values: bytes 0x01 0x00 give 256.
    header.Version = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
    header.Length = static_cast<std::size_t>(data[3] << 8 | data[4]);
    // Every TLS version since SSL 3.0 keeps major version 3 in the record layer.
    if (header.Type < 20 || header.Type > 24 || data[1] != 3 || header.Length > kMaxTlsRecordBody) {
        throw Error(kNotTls);
    }
    return header;
}

std::size_t CompleteTlsRecords(const unsigned char* data, std::size_t size) {
    std::size_t whole = 0;
    for (;;) {
        const auto header = ReadTlsRecordHeader(data + whole, size - whole);
        // With an incomplete next record, say 3 body bytes of a 10-byte record, the total of the
        // whole records before it is returned; a bad header at any record start raises.
        if (!header || size - whole - kTlsRecordHeaderSize < header->Length) {
            return whole;
        }
        whole += kTlsRecordHeaderSize + header->Length;
    }
}

unsigned char* TlsInput::PrepareAppend(std::size_t count) {
    // Written so that nothing underflows: limit_ - min(limit_, Size()) is the room left, 0 once
    // Size() reaches the limit. With limit 100 and 90 bytes kept, asking for 20 raises.
    if (count > limit_ - std::min(limit_, Size()) || Size() > limit_) {
        throw Error("The server's TLS message is larger than " + std::to_string(limit_) + " bytes");
    }
    // Used bytes are dropped here rather than in KeepExtra, so the remainder moves at most once
    // per read.
    if (begin_ > 0) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(begin_));
        begin_ = 0;
    }
    const std::size_t start = bytes_.size();
    bytes_.resize(start + count);
    return bytes_.data() + start;
}

void TlsInput::Commit(std::size_t prepared, std::size_t count) {
    // Whatever the read did not fill goes again.
    bytes_.resize(bytes_.size() - prepared + std::min(prepared, count));
}

void TlsInput::KeepExtra(std::size_t extra) {
    if (extra > Size()) {
        throw Error("The TLS layer reported more unread bytes than it was given");
    }
    // The extra bytes are the last ones, so the start moves to size minus extra; extra 0 leaves
    // nothing and clears.
    begin_ = bytes_.size() - extra;
    if (begin_ == bytes_.size()) {
        Clear();
    }
}

void TlsPlain::Append(const unsigned char* data, std::size_t size) {
    // Reusing the vector once everything is taken keeps it from growing with every append.
    if (begin_ == bytes_.size()) {
        bytes_.clear();
        begin_ = 0;
    }
    bytes_.insert(bytes_.end(), data, data + size);
}

std::size_t TlsPlain::Take(char* destination, std::size_t size) {
    const std::size_t count = std::min(size, Size());
    if (count > 0) {
        std::memcpy(destination, bytes_.data() + begin_, count);
        begin_ += count;
    }
    return count;
}

} // namespace tov::net
