#include "core/settings/settings_store.h"

#include "core/settings/registry_paths.h"
#include "core/settings/wipe.h"
#include "core/text/ascii.h"
#include "core/text/error.h"
#include "core/text/hex.h"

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
    if (DecryptValue(data, *key)) {
        value.swap(data);
    }
}

void SettingsStore::WriteReg(const std::string& name, const std::string& value) const {
    std::string sealed = value;
    {
        CipherKey key = cipherKey_.FindOrCreate();
        const WipeOnExit wipe(key);
        EncryptValue(sealed, key, random_);
    }
    key_.WriteString(name, StrBinToStrHex(sealed));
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
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes += static_cast<char>(HexByteValue(hex[i], hex[i + 1]));
    }
}

std::string StrBinToStrHex(const std::string& bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        AppendHex(hex, static_cast<unsigned char>(c), 2);
    }
    return hex;
}

std::string MemorySettingsKey::Fold(const std::string& name) {
    return AsciiLower(name);
}

std::optional<std::string> MemorySettingsKey::ReadString(const std::string& name) {
    const auto it = values_.find(Fold(name));
    if (!exists_ || it == values_.end()) {
        return std::nullopt;
    }
    if (!it->second) {
        throw Error(InvalidDataTypeMessage(name));
    }
    return std::string(it->second->c_str()); // ends at the first NUL, as the registry's does
}

void MemorySettingsKey::WriteString(const std::string& name, const std::string& value) {
    if (!exists_) {
        if (failCreate_) {
            throw Error(FailedToCreateKeyMessage(kSettingsKeyPath));
        }
        exists_ = true;
    }
    if (failSet_) {
        throw Error(FailedToSetDataMessage(name));
    }
    values_[Fold(name)] = value;
}

void MemorySettingsKey::PutNonString(const std::string& name) {
    exists_ = true;
    values_[Fold(name)] = std::nullopt;
}

std::optional<std::string> MemorySettingsKey::Stored(const std::string& name) const {
    const auto it = values_.find(Fold(name));
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<CipherKey> MemoryCipherKeySource::Find() {
    if (!present_) {
        return std::nullopt;
    }
    return key_;
}

CipherKey MemoryCipherKeySource::FindOrCreate() {
    if (!present_) {
        key_ = made_;
        present_ = true;
        ++created_;
    }
    return key_;
}

void MemoryCipherKeySource::Use(const CipherKey& key) {
    key_ = key;
    present_ = true;
}

} // namespace tov
