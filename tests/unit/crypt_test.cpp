/*
 * Checks the sealing of settings values: a 64-bit block step and cipher against known answers,
 * then EncryptValue and DecryptValue on whole values, and the seeded RandomSource that supplies
 * the IV. The helpers turn hex into bytes and 32-bit halves into big-endian bytes, so Reseal can
 * rebuild a sealed value byte by byte from CipherStep, EncryptBlock and MacStep alone. A sealed
 * value is an 8-byte IV, an 8-byte MAC, one pad-count byte and a body of whole 8-byte blocks. The
 * tests flip bits, pad counts and key bytes in that layout to show what DecryptValue refuses and
 * what it leaves behind.
 */
#include "core/settings/crypt.h"
#include "core/settings/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using tov::CipherKey;

// Lower- or upper-case hex to bytes; test data only.
std::string Bytes(const std::string& hex) {
    std::string out;
    // Takes two characters at a time, so an odd final character is dropped, and a pair that is not
    // hex makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

CipherKey Key(const std::string& hex) {
    const std::string b = Bytes(hex);
    // Only the first key.size() bytes are copied, so the hex must give at least that many bytes.
    CipherKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(b[i]);
    }
    return key;
}

// Reads four bytes starting at at as one big-endian word, so bytes 76 54 32 10 give 0x76543210;
// the string must hold at least at + 4 bytes.
std::uint32_t Half(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v = v << 8 | static_cast<unsigned char>(s[at + i]);
    }
    return v;
}

std::string HalvesToBytes(std::uint32_t n1, std::uint32_t n2) {
    std::string out;
    for (std::uint32_t v : {n1, n2}) {
        // Puts the most significant byte first in each half and n1 before n2, which undoes two
        // Half calls.
        for (int shift = 24; shift >= 0; shift -= 8) {
            out += static_cast<char>(v >> shift);
        }
    }
    return out;
}

const CipherKey kKnownKey = Key("ccddeeff8899aabb4455667700112233f3f2f1f0f7f6f5f4fbfaf9f8fffefdfc");
const CipherKey kOtherKey = Key("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

TEST(CipherStep, MatchesTheRoundFunctionVectors) {
    // g[k](a) of the 2015 standard: CipherStep with N2 = 0 leaves g in N1.
    struct Case {
        std::uint32_t a, k, g;
    };
    const Case cases[] = {
        {0xfedcba98, 0x87654321, 0xfdcbc20c},
        {0x87654321, 0xfdcbc20c, 0x7e791a4b},
        {0xfdcbc20c, 0x7e791a4b, 0xc76549ec},
        {0x7e791a4b, 0xc76549ec, 0x9791c849},
    };
    for (const auto& c : cases) {
        std::uint32_t n1 = c.a;
        std::uint32_t n2 = 0x01234567;
        // One step swaps the halves: N2 takes the old N1, and N1 becomes g XORed with the old N2.
        // For the first case that gives N1 = 0xfdcbc20c ^ 0x01234567.
        tov::CipherStep(n1, n2, c.k);
        EXPECT_EQ(n1, c.g ^ 0x01234567u) << std::hex << c.a;
        EXPECT_EQ(n2, c.a);
    }
}

TEST(EncryptBlock, GivesTheKnownAnswer) {
    // These halves, in and out, reappear as bytes in LaysOutBlocksBigEndian below.
    std::uint32_t n1 = 0x76543210;
    std::uint32_t n2 = 0xfedcba98;
    tov::EncryptBlock(n1, n2, kKnownKey);
    EXPECT_EQ(n1, 0xc2d8ca3du);
    EXPECT_EQ(n2, 0x4ee901e5u);
}

TEST(DecryptValue, LaysOutBlocksBigEndian) {
    // A zero ciphertext block opens to the gamma, E(IV), so the known answer shows
    // the byte order of IV and text in the sealed form.
    std::string data =
        Bytes("76543210fedcba98") + std::string(8, '\0') + '\0' + std::string(8, '\0');
    // The 25 bytes are the IV, a zero MAC, pad count 0 and one zero block. The MAC cannot match,
    // so the call gives false, yet the block is still opened. Its bytes equal EncryptBlock's
    // answer for 0x76543210 and 0xfedcba98, so the IV bytes are read as big-endian halves with N1
    // first.
    EXPECT_FALSE(tov::DecryptValue(data, kKnownKey));
    EXPECT_EQ(data, Bytes("c2d8ca3d4ee901e5"));
}

// Re-derives every byte of a sealed value from the block operations: the IV as
// given, the MAC chained over the padded text, the pad count, the feedback chain.
std::string Reseal(const std::string& plain, const std::string& iv, const CipherKey& key) {
    std::string padded = plain;
    // Pads to a whole block: 9 bytes give (8 - 1) % 8 = 7 stars, 8 bytes give 0, and the empty
    // text gives 0 and no blocks at all.
    const std::size_t pad = (8 - plain.size() % 8) % 8;
    padded.append(pad, '*');
    // The feedback starts as the IV and the MAC starts at zero, so an empty text keeps a zero MAC.
    std::uint32_t f1 = Half(iv, 0), f2 = Half(iv, 4), m1 = 0, m2 = 0;
    std::string body;
    for (std::size_t at = 0; at < padded.size(); at += 8) {
        const std::uint32_t p1 = Half(padded, at), p2 = Half(padded, at + 4);
        // Each plaintext block is XORed into the MAC state before the next MacStep.
        m1 ^= p1;
        m2 ^= p2;
        tov::MacStep(m1, m2, key);
        // The previous ciphertext block, or the IV for the first block, is encrypted and XORed
        // with the plaintext. The result is both the output block and the feedback for the next
        // block.
        tov::EncryptBlock(f1, f2, key);
        f1 ^= p1;
        f2 ^= p2;
        body += HalvesToBytes(f1, f2);
    }
    // IV at bytes 0 to 7, MAC at 8 to 15, pad count at 16, body from 17.
    return iv + HalvesToBytes(m1, m2) + static_cast<char>(pad) + body;
}

class SealTest : public ::testing::Test {
protected:
    std::string Seal(const std::string& text, const CipherKey& key = kKnownKey) {
        std::string sealed = text;
        // Seals in place and draws the IV from the fixture's generator, which advances with each
        // call, so the fixed seed gives a repeatable series of IVs.
        tov::EncryptValue(sealed, key, random);
        return sealed;
    }

    tov::RandomSource random{12345678, 0x0123456789abcdefull};
};

TEST_F(SealTest, SizesPadsAndRoundTrips) {
    struct Case {
        std::string text;
        std::size_t sealedSize;
        int pad;
    };
    const Case cases[] = {
        {"", 17, 0},
        {"a", 25, 7},
        {"1234567", 25, 1},
        {"12345678", 25, 0},
        {"123456789", 33, 7},
        {"ends in stars**", 33, 1},
        {"********", 25, 0},
        {std::string("\0\xff\x80*\0", 5), 25, 3},
        {std::string(16, 'x'), 33, 0},
        {std::string(1000, '\x9c'), 17 + 1000, 0},
    };
    for (const auto& c : cases) {
        const std::string sealed = Seal(c.text);
        // The sealed size is 17 plus the padded length, so "123456789" pads to 16 bytes and seals
        // to 33.
        ASSERT_EQ(sealed.size(), c.sealedSize) << c.text;
        EXPECT_EQ(sealed[16], static_cast<char>(c.pad)) << c.text;
        // Reseal takes the IV from the sealed value itself, so this checks every byte after the IV
        // against the block operations.
        EXPECT_EQ(sealed, Reseal(c.text, sealed.substr(0, 8), kKnownKey)) << c.text;
        std::string opened = sealed;
        EXPECT_TRUE(tov::DecryptValue(opened, kKnownKey)) << c.text;
        // Texts that end in '*' or contain NULs still round-trip, because the pad count decides
        // where the text is cut, not the pad characters.
        EXPECT_EQ(opened, c.text);
    }
}

TEST(EncryptValue, TheIvComesFromTheGeneratorItIsGiven) {
    // Equal generators seal equally; another seed gives another IV over the same text and key.
    auto sealWith = [](tov::RandomSource random) {
        std::string sealed = "password";
        tov::EncryptValue(sealed, kKnownKey, random);
        return sealed;
    };
    const std::string sealed = sealWith(tov::RandomSource(7, 1));
    EXPECT_EQ(sealWith(tov::RandomSource(7, 1)), sealed);
    // Only the first 8 bytes, the IV, are compared.
    EXPECT_NE(sealWith(tov::RandomSource(7, 2)).substr(0, 8), sealed.substr(0, 8));
}

TEST_F(SealTest, SameTextTwiceSealsDifferently) {
    const std::string a = Seal("password");
    const std::string b = Seal("password");
    EXPECT_NE(a, b);
    // The second Seal draws from the same generator after the first one, so its IV differs.
    EXPECT_NE(a.substr(0, 8), b.substr(0, 8));
    for (std::string s : {a, b}) {
        EXPECT_TRUE(tov::DecryptValue(s, kKnownKey));
        EXPECT_EQ(s, "password");
    }
}

TEST_F(SealTest, EqualBlocksGiveDifferentCiphertext) {
    const std::string sealed = Seal("ABCDEFGHABCDEFGHABCDEFGH");
    // 24 bytes need no pad, so the body holds three equal plaintext blocks at 17, 25 and 33. The
    // feedback chain makes each ciphertext block differ.
    EXPECT_NE(sealed.substr(17, 8), sealed.substr(25, 8));
    EXPECT_NE(sealed.substr(25, 8), sealed.substr(33, 8));
}

TEST_F(SealTest, AnyFlippedBitOutsideThePadCountFails) {
    const std::string text = "proxy.example:8080";
    const std::string sealed = Seal(text);
    // The 18-byte text pads to 24, so there are 41 sealed bytes and 320 single-bit flips to try.
    for (std::size_t at = 0; at < sealed.size(); ++at) {
        // The pad count is skipped: PadCountOnlyChangesTheCut shows that a changed count still
        // opens.
        if (at == 16) {
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            std::string data = sealed;
            data[at] = static_cast<char>(data[at] ^ (1 << bit));
            EXPECT_FALSE(tov::DecryptValue(data, kKnownKey)) << "byte " << at << " bit " << bit;
        }
    }
}

TEST_F(SealTest, PadCountOnlyChangesTheCut) {
    const std::string text = "123456789"; // sealed with 7 pad characters, 16 opened bytes
    const std::string sealed = Seal(text);
    struct Case {
        int pad;
        std::string opened;
    };
    const Case cases[] = {
        {0, "123456789*******"},
        {1, "123456789******"},
        {8, "12345678"},
        {15, "1"},
        {16, ""},
        {17, ""},
        {255, ""},
    };
    // The 16 opened bytes lose min(pad, 16) from the end. Pad 0 keeps all seven stars, 8 leaves
    // "12345678", and 16 or more leave nothing. The MAC over the whole padded body still matches,
    // so each case gives true.
    for (const auto& c : cases) {
        std::string data = sealed;
        data[16] = static_cast<char>(c.pad);
        EXPECT_TRUE(tov::DecryptValue(data, kKnownKey)) << c.pad;
        EXPECT_EQ(data, c.opened) << c.pad;
    }
}

TEST_F(SealTest, MacMismatchLeavesTheUnverifiedTextCut) {
    std::string data = Seal("1234567890");
    // Byte 8 is the first MAC byte. The text still opens and is cut, but DecryptValue reports
    // false.
    data[8] = static_cast<char>(data[8] ^ 1);
    EXPECT_FALSE(tov::DecryptValue(data, kKnownKey));
    EXPECT_EQ(data, "1234567890");
}

TEST_F(SealTest, AnotherKeyDoesNotOpen) {
    // (An empty text has no block to key the MAC: it opens, as empty, under any key.)
    for (const std::string text : {"1", "12345678", "a longer proxy password"}) {
        std::string data = Seal(text);
        EXPECT_FALSE(tov::DecryptValue(data, kOtherKey)) << text;
    }
    // Every key byte counts.
    const std::string sealed = Seal("12345678");
    for (std::size_t i = 0; i < kKnownKey.size(); ++i) {
        CipherKey key = kKnownKey;
        // Flips the top bit of one key byte at a time.
        key[i] ^= 0x80;
        std::string data = sealed;
        EXPECT_FALSE(tov::DecryptValue(data, key)) << "key byte " << i;
    }
}

TEST(DecryptValue, ShortOrRaggedDataGivesFalseAndEmpty) {
    struct Case {
        std::string data;
        bool ok;
    };
    // 17 bytes: the IV, a zero MAC and pad count 5, with no body.
    const std::string header = Bytes("0102030405060708") + std::string(8, '\0') + '\x05';
    const Case cases[] = {
        {"", false},           {std::string(1, 'x'), false}, {std::string(16, '\0'), false},
        {header, true}, // empty body, MAC of nothing is zero: opens, whatever IV and count
        {header + "x", false}, {header + "1234567", false},  {header + std::string(9, 'x'), false},
    };
    // Fewer than 17 bytes, or a body that is not whole 8-byte blocks, gives false. In every case,
    // the one true case included, data ends empty.
    for (const auto& c : cases) {
        std::string data = c.data;
        EXPECT_EQ(tov::DecryptValue(data, kKnownKey), c.ok) << c.data.size();
        EXPECT_EQ(data, "") << c.data.size();
    }
}

TEST(RandomSource, RepeatsPerSeedAndStaysInRange) {
    // ms and extra are the two seed parts, and each draw is Below(256), one byte.
    auto draws = [](std::uint32_t ms, std::uint64_t extra) {
        tov::RandomSource random(ms, extra);
        std::string out;
        for (int i = 0; i < 16; ++i) {
            out += static_cast<char>(random.Below(256));
        }
        return out;
    };
    EXPECT_EQ(draws(1000, 7), draws(1000, 7));
    EXPECT_NE(draws(1000, 7), draws(1001, 7)); // the next millisecond
    EXPECT_NE(draws(1000, 7), draws(1000, 8)); // same millisecond, other system randomness
    // The sequence itself stays from one version to the next.
    EXPECT_EQ(draws(0, 0).substr(0, 8), Bytes("e26e06f81b532cc5"));
    tov::RandomSource wide(12345678, 0x0123456789abcdefull);
    for (const std::uint32_t expected : {187817u, 295516u, 908051u, 677327u}) {
        EXPECT_EQ(wide.Below(1000000), expected);
    }

    tov::RandomSource random(0);
    bool seen[256] = {};
    // 20000 draws, mixed with Below(3), must reach all 256 byte values while Below(3) stays under
    // 3.
    for (int i = 0; i < 20000; ++i) {
        seen[random.Below(256)] = true;
        ASSERT_LT(random.Below(3), 3u);
    }
    for (int v = 0; v < 256; ++v) {
        EXPECT_TRUE(seen[v]) << v;
    }
    // Below(0) and Below(1) both give 0.
    EXPECT_EQ(random.Below(0), 0u);
    EXPECT_EQ(random.Below(1), 0u);
}

} // namespace
