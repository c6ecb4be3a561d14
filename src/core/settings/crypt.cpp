/*
 * Seals and opens stored setting values with a 64-bit block cipher built from CipherStep.
 * EncryptBlock runs 32 steps for the keystream and MacStep runs 16 for the check value.
 * EncryptValue and DecryptValue chain the blocks in cipher feedback: each block's keystream is the
 * encryption of the previous ciphertext block, starting from a random IV. Alongside this they fold
 * every plaintext block, padding included, into the MAC. The sealed form is a 17-byte header
 * followed by the ciphertext.
 */
#include "core/settings/crypt.h"

#include "core/text/byte_order.h"

#include <cstddef>

namespace tov {

namespace {

// Table j substitutes bits 4j..4j+3 (table 0 the least significant group).
constexpr std::uint8_t kSubstitutionBoxes[8][16] = {
    {0xC, 0x4, 0x6, 0x2, 0xA, 0x5, 0xB, 0x9, 0xE, 0x8, 0xD, 0x7, 0x0, 0x3, 0xF, 0x1},
    {0x6, 0x8, 0x2, 0x3, 0x9, 0xA, 0x5, 0xC, 0x1, 0xE, 0x4, 0x7, 0xB, 0xD, 0x0, 0xF},
    {0xB, 0x3, 0x5, 0x8, 0x2, 0xF, 0xA, 0xD, 0xE, 0x1, 0x7, 0x4, 0xC, 0x9, 0x6, 0x0},
    {0xC, 0x8, 0x2, 0x1, 0xD, 0x4, 0xF, 0x6, 0x7, 0x0, 0xA, 0x5, 0x3, 0xE, 0x9, 0xB},
    {0x7, 0xF, 0x5, 0xA, 0x8, 0x1, 0x6, 0xD, 0x0, 0x9, 0x3, 0xE, 0xB, 0x4, 0x2, 0xC},
    {0x5, 0xD, 0xF, 0x6, 0x9, 0x2, 0xC, 0xA, 0xB, 0x7, 0x8, 0x1, 0x4, 0x3, 0xE, 0x0},
    {0x8, 0xE, 0x2, 0x5, 0x6, 0x9, 0x1, 0xC, 0xF, 0x4, 0xB, 0x0, 0xD, 0xA, 0x3, 0x7},
    {0x1, 0x7, 0xE, 0xD, 0x0, 0x5, 0x8, 0x3, 0x4, 0xF, 0xA, 0x6, 0x9, 0xC, 0xB, 0x2},
};

constexpr std::size_t kBlock = 8;
constexpr std::size_t kHeader = 17; // IV, MAC, pad count
constexpr char kPad = '*';

// Read straight from the key bytes so that no copy of the key is left behind.
std::uint32_t KeyWord(const CipherKey& key, int j) {
    // Word j is bytes 4j..4j+3 of the key, least significant first. Valid j are 0..7.
    return ReadLe32(key.data() + 4 * j);
}

std::uint32_t ReadHalf(const std::string& s, std::size_t at) {
    // Each block half is read as a big-endian 32-bit word at byte offset at; the caller keeps at +
    // 4 within the string.
    return ReadBe32(reinterpret_cast<const unsigned char*>(s.data()) + at);
}

void WriteHalf(std::string& s, std::size_t at, std::uint32_t v) {
    WriteBe32(reinterpret_cast<unsigned char*>(s.data()) + at, v);
}

void AppendHalf(std::string& s, std::uint32_t v) {
    s.append(4, '\0');
    WriteHalf(s, s.size() - 4, v);
}

} // namespace

void CipherStep(std::uint32_t& n1, std::uint32_t& n2, std::uint32_t k) {
    // One round: add the key word mod 2^32, substitute each nibble through its own table, rotate
    // left by 11, and XOR into n2. The halves then swap, so the new n1 is the mixed value.
    std::uint32_t t = n1 + k;
    std::uint32_t s = 0;
    for (int j = 0; j < 8; ++j) {
        s |= std::uint32_t(kSubstitutionBoxes[j][(t >> (4 * j)) & 0xF] & 0xF) << (4 * j);
    }
    t = (s << 11 | s >> 21) ^ n2;
    n2 = n1;
    n1 = t;
}

void EncryptBlock(std::uint32_t& n1, std::uint32_t& n2, const CipherKey& key) {
    // Uses key words K0..K7 three times forward, then K7..K0 once.
    for (int round = 0; round < 3; ++round) {
        for (int j = 0; j < 8; ++j) {
            CipherStep(n1, n2, KeyWord(key, j));
        }
    }
    for (int j = 7; j >= 0; --j) {
        CipherStep(n1, n2, KeyWord(key, j));
    }
    // Swaps the halves back to cancel the swap made by the last step.
    std::uint32_t t = n1;
    n1 = n2;
    n2 = t;
}

void MacStep(std::uint32_t& n1, std::uint32_t& n2, const CipherKey& key) {
    // Runs sixteen steps, K0..K7 twice, with no final swap.
    for (int round = 0; round < 2; ++round) {
        for (int j = 0; j < 8; ++j) {
            CipherStep(n1, n2, KeyWord(key, j));
        }
    }
}

void EncryptValue(std::string& text, const CipherKey& key, RandomSource& random) {
    std::string iv(kBlock, '\0');
    for (char& c : iv) {
        c = static_cast<char>(random.Below(256));
    }
    std::uint32_t f1 = ReadHalf(iv, 0);
    std::uint32_t f2 = ReadHalf(iv, 4);
    std::uint32_t m1 = 0;
    std::uint32_t m2 = 0;

    const std::size_t rest = text.size() % kBlock;
    // Pads to a whole block with '*'. The count, 0 to 7, goes into the header so that decryption
    // can cut the padding off.
    const std::size_t pad = rest == 0 ? 0 : kBlock - rest;
    text.append(pad, kPad);

    // An empty text has no blocks, so it seals to the header alone with a MAC of zero.
    for (std::size_t at = 0; at < text.size(); at += kBlock) {
        const std::uint32_t p1 = ReadHalf(text, at);
        const std::uint32_t p2 = ReadHalf(text, at + 4);
        m1 ^= p1;
        m2 ^= p2;
        // The MAC covers the padded plaintext. Its chain runs alongside the keystream chain and
        // shares only the key.
        MacStep(m1, m2, key);
        EncryptBlock(f1, f2, key);
        f1 ^= p1; // the ciphertext block is the next feedback
        f2 ^= p2;
        WriteHalf(text, at, f1);
        WriteHalf(text, at + 4, f2);
    }

    std::string sealed;
    sealed.reserve(kHeader + text.size());
    sealed += iv;
    AppendHalf(sealed, m1);
    AppendHalf(sealed, m2);
    sealed += static_cast<char>(pad);
    sealed += text;
    text.swap(sealed);
}

bool DecryptValue(std::string& data, const CipherKey& key) {
    // Anything of 16 bytes or fewer is cut short, so size - kHeader cannot wrap here. A 17-byte
    // value with no body passes and opens to empty text.
    if (data.size() <= 16 || (data.size() - kHeader) % kBlock != 0) {
        data.clear();
        return false;
    }
    std::uint32_t f1 = ReadHalf(data, 0);
    std::uint32_t f2 = ReadHalf(data, 4);
    const std::uint32_t stored1 = ReadHalf(data, 8);
    const std::uint32_t stored2 = ReadHalf(data, 12);
    const std::size_t pad = static_cast<unsigned char>(data[16]);
    data.erase(0, kHeader);

    std::uint32_t m1 = 0;
    std::uint32_t m2 = 0;
    for (std::size_t at = 0; at < data.size(); at += kBlock) {
        const std::uint32_t c1 = ReadHalf(data, at);
        const std::uint32_t c2 = ReadHalf(data, at + 4);
        // Decryption only ever runs the cipher forward: the keystream comes from the previous
        // ciphertext block, and that block is restored as feedback before the plaintext is written
        // over it.
        EncryptBlock(f1, f2, key);
        const std::uint32_t p1 = c1 ^ f1;
        const std::uint32_t p2 = c2 ^ f2;
        f1 = c1;
        f2 = c2;
        m1 ^= p1;
        m2 ^= p2;
        MacStep(m1, m2, key);
        WriteHalf(data, at, p1);
        WriteHalf(data, at + 4, p2);
    }

    // A pad count larger than the body leaves empty data rather than wrapping.
    data.resize(pad > data.size() ? 0 : data.size() - pad);
    // Both halves compared without an early exit.
    return ((m1 ^ stored1) | (m2 ^ stored2)) == 0;
}

} // namespace tov
