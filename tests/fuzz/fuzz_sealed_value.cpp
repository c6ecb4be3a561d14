// Sealed settings values as the store reads them back: StrHexToStrBin of the registry text,
// then DecryptValue; and EncryptValue of any text opening again.
//
// Input: a flags byte, then the text. The text is read three ways: as the stored hex text, as
// sealed bytes, and as a plain value to seal. The flags byte picks the bit that is flipped in
// the sealed form to show that damage never opens.

#include "core/settings/crypt.h"
#include "core/settings/random.h"
#include "core/settings/settings_store.h"
#include "fuzz_check.h"

namespace {

const tov::CipherKey kKey = {0xcc, 0xdd, 0xee, 0xff, 0x88, 0x99, 0xaa, 0xbb, 0x44, 0x55, 0x66,
                             0x77, 0x00, 0x11, 0x22, 0x33, 0xf3, 0xf2, 0xf1, 0xf0, 0xf7, 0xf6,
                             0xf5, 0xf4, 0xfb, 0xfa, 0xf9, 0xf8, 0xff, 0xfe, 0xfd, 0xfc};

tov::CipherKey OtherKey() {
    tov::CipherKey key = kKey;
    key[7] ^= 0x01;
    return key;
}

bool IsStoredHex(const std::string& text) {
    if (text.size() % 2 != 0) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const std::string text = tov::fuzz::Text(data + 1, size - 1);
    tov::RandomSource random(0);

    // The registry text: only what WriteReg writes turns into bytes, and back into itself.
    std::string bytes = "left over";
    tov::StrHexToStrBin(text, bytes);
    if (IsStoredHex(text)) {
        TOV_FUZZ_CHECK(bytes.size() * 2 == text.size());
        TOV_FUZZ_CHECK(tov::StrBinToStrHex(bytes) == text);
    } else {
        TOV_FUZZ_CHECK(bytes.empty());
    }
    if (!bytes.empty()) {
        const std::size_t length = bytes.size();
        const bool opened = tov::DecryptValue(bytes, kKey);
        TOV_FUZZ_CHECK(bytes.size() + 17 <= length || (!opened && bytes.empty()));
    }

    // The same text as sealed bytes.
    std::string raw = text;
    const bool rawOpened = tov::DecryptValue(raw, kKey);
    TOV_FUZZ_CHECK(raw.size() + 17 <= text.size() || (!rawOpened && raw.empty()));
    if (text.size() == 17 && text.compare(8, 8, std::string(8, '\0')) == 0) {
        TOV_FUZZ_CHECK(rawOpened && raw.empty()); // no blocks: the MAC stays zero
    }

    // The same text as a plain value: sealed, stored as hex and read back, it opens to itself.
    std::string sealed = text;
    tov::EncryptValue(sealed, kKey, random);
    const std::size_t blocks = (text.size() + 7) / 8;
    TOV_FUZZ_CHECK(sealed.size() == 17 + 8 * blocks);
    TOV_FUZZ_CHECK(static_cast<std::size_t>(sealed[16]) == blocks * 8 - text.size());
    std::string stored;
    tov::StrHexToStrBin(tov::StrBinToStrHex(sealed), stored);
    TOV_FUZZ_CHECK(stored == sealed);
    std::string opened = sealed;
    TOV_FUZZ_CHECK(tov::DecryptValue(opened, kKey));
    TOV_FUZZ_CHECK(opened == text);

    if (!text.empty()) {
        std::string foreign = sealed;
        TOV_FUZZ_CHECK(!tov::DecryptValue(foreign, OtherKey()));

        // One flipped bit anywhere but the pad count (which is outside the MAC) fails.
        const std::size_t bit = flags % ((sealed.size() - 1) * 8);
        std::size_t at = bit / 8;
        at += at >= 16 ? 1 : 0;
        std::string damaged = sealed;
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (bit % 8)));
        TOV_FUZZ_CHECK(!tov::DecryptValue(damaged, kKey));
    }
    return 0;
}
