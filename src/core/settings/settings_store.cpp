/*
 * Seals and opens the store's values: a sealed value is encrypted under the installation's cipher
 * key and kept through SettingsKey as hex text, and reading reverses that by decoding the hex and
 * decrypting. Each operation that holds a CipherKey copy wipes it with WipeOnExit when its scope
 * ends. Plain values skip the cipher and go straight to the key. The message builders give the
 * texts the seams raise.
 */
#include "core/settings/settings_store.h"

#include "core/settings/wipe.h"
#include "core/text/digits.h"
#include "core/text/hex.h"

#include <string_view>

namespace tov {

std::string InvalidDataTypeMessage(const std::string& name) {
    return "Invalid data type for '" + name + "'";
}

std::string FailedToCreateKeyMessage(const std::string& keyPath) {
    return "Failed to create key \\" + keyPath;
}

std::string FailedToSetDataMessage(const std::string& name) {
    return "Failed to set data for '" + name + "'";
}

std::string UnreadableCipherKeyMessage(const std::string& cause) {
    std::string reason = cause;
    // Trailing full stops and spaces go so that the joined sentence has just one, e.g. "Access is
    // denied. " becomes "Access is denied".
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back(); // the system's texts end in a full stop of their own
    }
    return "The settings key (the value \"key\") cannot be used: " + reason +
           ". Nothing is saved; TovSetup.exe /reset-key makes a new key, and the settings "
           "sealed under this one are then lost";
}

void SettingsStore::ReadReg(const std::string& name, std::string& value) const {
    value.clear();
    const std::optional<std::string> stored = key_.ReadString(name);
    if (!stored || stored->empty()) {
        return; // nothing to open: leave the key alone
    }
    std::string data;
    StrHexToStrBin(*stored, data);
    std::optional<CipherKey> key = cipherKey_.Find();
    if (!key) {
        return;
    }
    const WipeOnExit wipe(*key);
    // data is only swapped in when it opens, so a value that fails to decrypt, or whose hex gave
    // no bytes, reads as empty text; the wipe still runs if DecryptValue raises.
    if (DecryptValue(data, *key)) {
        value.swap(data);
    }
}

void SettingsStore::WriteReg(const std::string& name, const std::string& value) const {
    WriteRegs({{name, value}});
}

void SettingsStore::WriteRegs(const NamedTexts& values) const {
    if (values.empty()) {
        return; // no seal, so no key is made for it
    }
    std::vector<std::string> hex;
    hex.reserve(values.size());
    {
        CipherKey key = cipherKey_.FindOrCreate();
        const WipeOnExit wipe(key);
        for (const auto& [name, value] : values) {
            // A copy, since values is const; each value draws its own IV from random_.
            std::string sealed = value;
            EncryptValue(sealed, key, random_);
            hex.push_back(StrBinToStrHex(sealed));
        }
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        key_.WriteString(values[i].first, hex[i]);
    }
}

void SettingsStore::ReadRegUnCrypt(const std::string& name, std::string& value) const {
    value = key_.ReadString(name).value_or(std::string());
}

void SettingsStore::WriteRegUnCrypt(const std::string& name, const std::string& value) const {
    key_.WriteString(name, value);
}

void StrHexToStrBin(const std::string& hex, std::string& bytes) {
    bytes.clear();
    if (hex.size() % 2 != 0 || hex.find_first_not_of(kHexDigits) != std::string::npos) {
        return;
    }
    bytes.reserve(hex.size() / 2);
    // Each pair of digits is read as one base-16 number, e.g. "0A" gives the byte 10.
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes += static_cast<char>(ReadLeadingDigits(std::string_view(hex).substr(i, 2), 16).value);
    }
}

std::string StrBinToStrHex(const std::string& bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // The cast keeps bytes above 127 from turning negative before they are formatted.
        AppendHex(hex, static_cast<unsigned char>(c), 2);
    }
    return hex;
}

} // namespace tov
