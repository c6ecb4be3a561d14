#pragma once

#include "core/settings/random.h"
#include "core/settings/settings_store.h"
#include "win32/os/registry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tov::win32 {

// The settings value that holds the installation's CipherKey, protected for the
// current user with the data protection API and written as upper-case hex.
inline constexpr const char* kCipherKeyValueName = "key";
// Where a reset keeps a key that could not be used: this name, else with ".2", ".3"... after
// it, the first that is free.
inline constexpr const char* kSetAsideKeyValueName = "key.old";
// A mutex for the user's session.
inline constexpr const char* kKeyCreationLockName = "Local\\Corvane.Tov.InstallationKey";

// What "key" holds. Missing includes empty text, which nothing could have been sealed under.
enum class StoredKeyState { Missing, Usable, Unreadable };

struct KeyCheck {
    StoredKeyState state = StoredKeyState::Missing;
    std::string cause; // Unreadable: why, in the system's words where it has them
};

// The installation's CipherKey. Outside a hold nothing is cached: every call reads "key" again.
// Between Hold and its Release the first key found is reused, since a settings load opens a
// dozen values and each unprotect is a call into the system's protection service. A "key"
// that is missing counts as no key; the first seal then makes a new one from the system's
// random source and stores it protected. A "key" that is there but does not unprotect (the
// service failing for a moment, a value of another type, a profile from another machine) is
// never replaced here: reads find no key, seals raise UnreadableCipherKeyMessage.
// Making one is done under kKeyCreationLockName, so that two widgets sealing their first
// value at the same moment agree on one key instead of each storing its own (the values
// sealed under the key that lost would be unreadable).
class InstallationKey : public tov::CipherKeySource {
public:
    explicit InstallationKey(tov::SettingsKey& settings) : settings_(settings) {}

    std::optional<tov::CipherKey> Find() override;
    tov::CipherKey FindOrCreate() override;
    // What "key" holds now, never the held key.
    KeyCheck Check();

    // Holds nest; the last Release wipes the held key.
    void Hold() { ++holds_; }
    void Release();

private:
    // key is filled only when the result is Usable.
    KeyCheck Read(tov::CipherKey& key);
    // Keeps key while held.
    void KeepWhileHeld(const tov::CipherKey& key);

    tov::SettingsKey& settings_;
    int holds_ = 0;
    std::optional<tov::CipherKey> held_;
};

struct KeyReset {
    KeyCheck before;    // Unreadable or Missing
    std::string keptAs; // the value that now holds the old key; empty when there was none
};

// Starts afresh on purpose: moves a "key" that does not unprotect aside to a value of its own
// (never deleted, never over an earlier one) and makes a new key; with no key, only makes one.
// A key that unprotects is left alone and tov::Error raised, since a new one would make every
// sealed value unreadable.
KeyReset ResetInstallationKey(RegistrySettingsKey& settings);

// Fills data from the system's random source; raises tov::Error when it fails.
void SystemRandom(void* data, std::size_t size);

// 64 bits from the system's random source, or 0 when it fails (start-up must not).
std::uint64_t SystemRandom64() noexcept;

// A generator seeded as start-up seeds it: UTC time of day in milliseconds, with 64 bits
// of system randomness mixed in.
tov::RandomSource StartupRandomSource() noexcept;

// Everything a store over the settings key needs: the key, the installation's cipher key
// kept in it, and a generator seeded at start-up. Other roots and paths are for tests.
class RegistrySettings {
public:
    explicit RegistrySettings(HKEY root = HKEY_CURRENT_USER,
                              std::string path = tov::kSettingsKeyPath)
        : key_(root, std::move(path)) {}
    RegistrySettings(const RegistrySettings&) = delete;
    RegistrySettings& operator=(const RegistrySettings&) = delete;

    const tov::SettingsStore& Store() const { return store_; }
    InstallationKey& KeySource() { return cipherKey_; }
    tov::RandomSource& Random() { return random_; }

private:
    RegistrySettingsKey key_;
    InstallationKey cipherKey_{key_};
    tov::RandomSource random_ = StartupRandomSource();
    tov::SettingsStore store_{key_, cipherKey_, random_};
};

} // namespace tov::win32
