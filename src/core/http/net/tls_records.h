#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The bytes of a TLS stream that our own code looks at, apart from the system's TLS stack:
// record headers, the input buffer and what the stack says it left unread in it.
namespace tov::net {

// The largest record a peer may send: 2^14 bytes of data, expanded by at most 2048 (TLS 1.2;
// 1.3 allows less).
inline constexpr std::size_t kMaxTlsRecordBody = 16384 + 2048;
inline constexpr std::size_t kTlsRecordHeaderSize = 5;

struct TlsRecordHeader {
    std::uint8_t Type = 0; // 20 change_cipher_spec, 21 alert, 22 handshake, 23 application_data
    std::uint16_t Version = 0;
    std::size_t Length = 0; // of the body
};

// The header at the start of data: nullopt while fewer than five bytes are there. Raises
// tov::Error for bytes that cannot start a TLS record (a plain-text answer, say).
std::optional<TlsRecordHeader> ReadTlsRecordHeader(const unsigned char* data, std::size_t size);

// The bytes of the whole records at the start of data (0 when the first is incomplete);
// raises as ReadTlsRecordHeader for a header that is no TLS.
std::size_t CompleteTlsRecords(const unsigned char* data, std::size_t size);

// Encrypted bytes as they arrive, before the TLS stack takes them. What the stack has used is
// dropped from the front only when room is wanted, so that many records can be taken from one
// large read without moving the rest each time.
class TlsInput {
public:
    explicit TlsInput(std::size_t limit) : limit_(limit) {}

    unsigned char* Data() { return bytes_.data() + begin_; }
    std::size_t Size() const { return bytes_.size() - begin_; }
    bool Empty() const { return Size() == 0; }

    // Room for up to count more bytes at the end; raises when the bytes kept would pass the
    // limit (a peer that never completes a message).
    unsigned char* PrepareAppend(std::size_t count);
    // Keeps the first count of the bytes prepared last.
    void Commit(std::size_t prepared, std::size_t count);

    // The stack used the buffer's bytes and said extra of them at the end were left over:
    // only those stay. extra beyond the buffer's size is the stack's fault, never a reason to
    // read outside it: raises.
    void KeepExtra(std::size_t extra);
    void Clear() {
        bytes_.clear();
        begin_ = 0;
    }

private:
    std::vector<unsigned char> bytes_;
    std::size_t begin_ = 0; // bytes before it are used
    std::size_t limit_;
};

// Decrypted bytes not yet taken by the reader.
class TlsPlain {
public:
    void Append(const unsigned char* data, std::size_t size);
    // Up to size bytes into destination; the count taken.
    std::size_t Take(char* destination, std::size_t size);
    bool Empty() const { return begin_ == bytes_.size(); }
    std::size_t Size() const { return bytes_.size() - begin_; }

private:
    std::vector<unsigned char> bytes_;
    std::size_t begin_ = 0;
};

} // namespace tov::net
