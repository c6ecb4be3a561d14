/*
 * Holds settings values in a map keyed by ASCII-lowered names, and a cipher key that tests can
 * remove, replace or make fail after a set number of creations.
 */
#include "support/memory_settings.h"

#include "core/settings/registry_paths.h"
#include "core/text/ascii.h"
#include "core/text/error.h"

#include <utility>

namespace tov {

std::string MemorySettingsKey::Fold(const std::string& name) {
    return AsciiLower(name);
}

std::optional<std::string> MemorySettingsKey::ReadString(const std::string& name) {
    const auto it = values_.find(Fold(name));
    if (!exists_ || it == values_.end()) {
        return std::nullopt;
    }
    // An entry holding nullopt is one put by PutNonString; reading it as a string throws.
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
    // Checked after the key is created, so a failing set still leaves Exists() true.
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

// Does not count down toward a break; only FindOrCreate does.
std::optional<CipherKey> MemoryCipherKeySource::Find() {
    if (!present_ || Broken()) {
        return std::nullopt;
    }
    return key_;
}

CipherKey MemoryCipherKeySource::FindOrCreate() {
    if (Broken()) {
        throw Error(UnreadableCipherKeyMessage(cause_));
    }
    // BreakAfter(2): the first two calls succeed, counting 2 to 1 to 0, and the third throws. At
    // -1 the count never moves.
    if (breakIn_ > 0) {
        --breakIn_;
    }
    // After Forget this brings back made_, not a key given to Use, and counts one more creation.
    if (!present_) {
        key_ = made_;
        present_ = true;
        ++created_;
    }
    return key_;
}

void MemoryCipherKeySource::BreakAfter(int calls, std::string cause) {
    breakIn_ = calls;
    cause_ = std::move(cause);
}

void MemoryCipherKeySource::Use(const CipherKey& key) {
    key_ = key;
    present_ = true;
}

} // namespace tov
