#pragma once

#include "core/settings/random.h"

#include <array>
#include <cstdint>
#include <string>

namespace tov {

// The installation's 32-byte key. Read as eight little-endian words K0..K7.
using CipherKey = std::array<std::uint8_t, 32>;

// Seals text in place: IV (8) | MAC (8) | pad count (1) | ciphertext. Never fails.
// The IV's eight bytes are drawn from random.
void EncryptValue(std::string& text, const CipherKey& key, RandomSource& random);

// Opens a sealed value in place. True only when the stored MAC matches. On a MAC
// mismatch data holds the unverified text (already cut by the pad count); callers
// must drop it. Data of 16 bytes or fewer, or a body that is not whole blocks,
// gives false and empty data.
bool DecryptValue(std::string& data, const CipherKey& key);

// The block cipher beneath. Halves are big-endian in the byte form, N1 first.
void CipherStep(std::uint32_t& n1, std::uint32_t& n2, std::uint32_t k);
void EncryptBlock(std::uint32_t& n1, std::uint32_t& n2, const CipherKey& key);
void MacStep(std::uint32_t& n1, std::uint32_t& n2, const CipherKey& key);

} // namespace tov
