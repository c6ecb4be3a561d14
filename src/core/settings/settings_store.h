#pragma once

#include "core/settings/crypt.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tov {

// The settings key (HKEY_CURRENT_USER\Software\Corvane) as the store sees it. Every
// call stands on its own: the Windows form opens and closes the key each time.
// Value names match without regard to case.
class SettingsKey {
public:
    virtual ~SettingsKey() = default;

    // A string value as stored, up to its first NUL; nullopt when the key or the value
    // is missing. Never creates the key. A value of another type raises
    // InvalidDataTypeMessage(name).
    virtual std::optional<std::string> ReadString(const std::string& name) = 0;

    // Creates the key when missing and stores value as a string, replacing what was
    // there. Raises FailedToCreateKeyMessage(path) or FailedToSetDataMessage(name).
    virtual void WriteString(const std::string& name, const std::string& value) = 0;
};

std::string InvalidDataTypeMessage(const std::string& name);
// Names the key by its path below the root, after a backslash.
std::string FailedToCreateKeyMessage(const std::string& keyPath);
std::string FailedToSetDataMessage(const std::string& name);
// A key that exists but cannot be used; cause is why (the system's text where it has one).
std::string UnreadableCipherKeyMessage(const std::string& cause);

// Where the store gets the installation's CipherKey. Only the Windows layer knows
// where it lives.
class CipherKeySource {
public:
    virtual ~CipherKeySource() = default;

    // The key, or nullopt when there is none that can be used; sealed values then
    // read as empty text.
    virtual std::optional<CipherKey> Find() = 0;

    // The key to seal with: the existing one, or a new one that is kept first when there
    // is none at all. A key that is there but cannot be used is never replaced: raises
    // UnreadableCipherKeyMessage, since every value sealed under it would be lost.
    virtual CipherKey FindOrCreate() = 0;
};

// Values by name, in the order they are written.
using NamedTexts = std::vector<std::pair<std::string, std::string>>;

// The store operations of the widget window. Holds no state but its seams and the
// generator that seals draw their IVs from; nothing is cached.
class SettingsStore {
public:
    SettingsStore(SettingsKey& key, CipherKeySource& cipherKey, RandomSource& random)
        : key_(key), cipherKey_(cipherKey), random_(random) {}

    // Name kept from the original design.
    // A sealed value; empty unless it exists and opens.
    void ReadReg(const std::string& name, std::string& value) const;
    // Name kept from the original design.
    // Seals value under a fresh IV and stores it as upper-case hex.
    void WriteReg(const std::string& name, const std::string& value) const;
    // Seals every value under one key before it writes any: a key that cannot be had
    // leaves all of them as they were.
    void WriteRegs(const NamedTexts& values) const;
    // A plain value; empty when missing.
    void ReadRegUnCrypt(const std::string& name, std::string& value) const;
    void WriteRegUnCrypt(const std::string& name, const std::string& value) const;

private:
    SettingsKey& key_;
    CipherKeySource& cipherKey_;
    RandomSource& random_;
};

// Name kept from the original design.
// Hex text to bytes, two upper-case digits a byte. Text that the store never writes
// (odd length, any character but 0-9 and A-F) gives no bytes at all, which never opens.
void StrHexToStrBin(const std::string& hex, std::string& bytes);

// Bytes to hex text: two upper-case digits a byte, high digit first.
std::string StrBinToStrHex(const std::string& bytes);

} // namespace tov
