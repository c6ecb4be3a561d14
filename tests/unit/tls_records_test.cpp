/*
 * Checks CompleteTlsRecords, which counts how many leading bytes form whole TLS records and throws
 * Error for bytes that cannot be TLS. Also checks the two buffers around it. TlsInput is bounded
 * input that is reserved, committed and trimmed to its unread tail. TlsPlain is a queue of
 * decrypted bytes handed out first in, first out.
 */
#include "core/http/net/tls_records.h"

#include "core/text/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tov::net {
namespace {

std::vector<unsigned char> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A record is a five-byte header (its type, version 3.3 and the body length big-endian) followed
// by that many body bytes; a length of 300 gives the bytes 0x01 and 0x2C.
std::string Record(char type, std::size_t length) {
    std::string record = {type, '\x03', '\x03', static_cast<char>(length >> 8),
                          static_cast<char>(length & 0xFF)};
    return record + std::string(length, 'x');
}

struct FramingCase {
    const char* name;
    std::string bytes;
    std::size_t whole; // bytes of complete records at the start
    bool notTls;       // fails as no TLS instead
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, CountsWholeRecordsAndRefusesWhatIsNoTls) {
    const FramingCase& c = GetParam();
    const std::vector<unsigned char> bytes = Bytes(c.bytes);
    if (c.notTls) {
        EXPECT_THROW(CompleteTlsRecords(bytes.data(), bytes.size()), Error);
        return;
    }
    EXPECT_EQ(CompleteTlsRecords(bytes.data(), bytes.size()), c.whole);
}

// A partial record counts as nothing yet rather than as a fault. In OneAndAPiece the first record
// is 5 plus 40, or 45 bytes, and the 7-byte piece is left over; Two is 7 plus 5, or 12 bytes. A
// wrong first byte on its own, another major version, a body over kMaxTlsRecordBody, or a bad
// record after a good one is refused.
INSTANTIATE_TEST_SUITE_P(
    Tls, Framing,
    ::testing::Values(
        FramingCase{"Empty", "", 0, false},
        FramingCase{"HeaderCut", Record(23, 4).substr(0, 3), 0, false},
        FramingCase{"BodyCut", Record(23, 40).substr(0, 30), 0, false},
        FramingCase{"OneAndAPiece", Record(22, 40) + Record(23, 9).substr(0, 7), 45, false},
        FramingCase{"Two", Record(21, 2) + Record(23, 0), 12, false},
        FramingCase{"Largest", Record(23, kMaxTlsRecordBody),
                    kTlsRecordHeaderSize + kMaxTlsRecordBody, false},
        FramingCase{"TooLong", Record(23, kMaxTlsRecordBody + 1), 0, true},
        FramingCase{"PlainHttp", "HTTP/1.1 400 Bad Request\r\n", 0, true},
        FramingCase{"FirstByteAlone", "H", 0, true},
        FramingCase{"OtherMajorVersion", std::string("\x17\x02\x00\x00\x01x", 6), 0, true},
        FramingCase{"SecondRecordNoTls", Record(23, 1) + "GET /", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TlsInput, KeepsWhatTheStackLeftAndNoMore) {
    TlsInput input(16);
    std::memcpy(input.PrepareAppend(10), "0123456789", 10);
    input.Commit(10, 6); // a read that filled six of the ten
    EXPECT_EQ(std::string(reinterpret_cast<char*>(input.Data()), input.Size()), "012345");
    // KeepExtra keeps the last bytes of what is held, here the last two of 012345.
    input.KeepExtra(2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(input.Data()), input.Size()), "45");
    EXPECT_THROW(input.KeepExtra(3), Error); // more than it has: never read outside
    input.KeepExtra(0);
    EXPECT_TRUE(input.Empty());
    // A reservation of all 16 bytes leaves no room for even one more.
    input.PrepareAppend(16);
    EXPECT_THROW(input.PrepareAppend(1), Error); // past the limit
}

TEST(TlsPlain, HandsOutInOrder) {
    TlsPlain plain;
    plain.Append(reinterpret_cast<const unsigned char*>("abc"), 3);
    char out[8] = {};
    EXPECT_EQ(plain.Take(out, 2), 2u);
    plain.Append(reinterpret_cast<const unsigned char*>("de"), 2);
    // Asking for 8 bytes returns the 3 that are left.
    EXPECT_EQ(plain.Take(out + 2, 8), 3u);
    EXPECT_EQ(std::string(out), "abcde");
    EXPECT_TRUE(plain.Empty());
    EXPECT_EQ(plain.Take(out, 8), 0u);
}

} // namespace
} // namespace tov::net
