/*
 * Keeps the installation's cipher key in the settings as hex text of a blob from the current
 * user's data protection API, and draws random bytes from the system's preferred generator. Read
 * fetches the stored text, and Unprotect turns it back into a key and sorts the outcome into
 * Missing, Usable or Unreadable. Find and FindOrCreate build on Read, and FindOrCreate makes a key
 * with MakeKey, under the named creation lock, only when none is stored. Between Hold and the last
 * Release the first key found sits in held_ and is returned without another read.
 * ResetInstallationKey takes the same lock, copies an unreadable key aside, then stores a fresh
 * one.
 */
#include "win32/os/installation_key.h"

#include "core/text/error.h"
#include "core/settings/wipe.h"
#include "win32/os/handles.h"
#include "win32/os/win_error.h"

#include <bcrypt.h>
#include <wincrypt.h>
#include <winternl.h>

#include <string>
#include <utility>

namespace tov::win32 {

namespace {

// Output of the protection API, wiped and freed with LocalFree.
class ProtectedBlob {
public:
    ProtectedBlob() = default;
    ProtectedBlob(const ProtectedBlob&) = delete;
    ProtectedBlob& operator=(const ProtectedBlob&) = delete;
    // Wipes before freeing, since after CryptUnprotectData the blob holds the plain key bytes.
    ~ProtectedBlob() {
        if (blob.pbData) {
            tov::WipeBytes(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }

    // Zero size and null data until a protect or unprotect call fills it; the destructor acts only
    // once pbData is set.
    DATA_BLOB blob{0, nullptr};
};

// The system's preferred generator. The older CryptGenRandom would load a whole crypto
// provider first, which costs a start noticeably under Wine.
bool FillFromSystem(void* data, std::size_t size) noexcept {
    const NTSTATUS status =
        BCryptGenRandom(nullptr, static_cast<PUCHAR>(data), static_cast<ULONG>(size),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // The NTSTATUS becomes a Win32 code, so callers read it with GetLastError and SystemMessage as
    // they do after the other system calls.
    if (!BCRYPT_SUCCESS(status)) {
        SetLastError(RtlNtStatusToDosError(status));
        return false;
    }
    return true;
}

// Held while a key is made; one not had within 10 s (see NamedLock) lets the key be made anyway.
constexpr DWORD kKeyCreationWaitMs = 10000;

// Example: "Access is denied. " becomes "Access is denied"; text made only of dots and spaces ends
// empty.
KeyCheck Unreadable(std::string cause) {
    while (!cause.empty() && (cause.back() == '.' || cause.back() == ' ')) {
        cause.pop_back(); // the system's texts end in a full stop; the cause goes inside others
    }
    return KeyCheck{StoredKeyState::Unreadable, std::move(cause)};
}

// Fills key only on Usable; on every other outcome key is left as it was.
KeyCheck Unprotect(const std::string& hex, tov::CipherKey& key) {
    std::string bytes;
    tov::StrHexToStrBin(hex, bytes);
    // An empty result is taken as text that is not hex; empty stored text never gets here, because
    // Read answers Missing first.
    if (bytes.empty()) {
        return Unreadable("it is not hexadecimal text");
    }
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
    ProtectedBlob out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob)) {
        // With no error code set there are no system words, so a fixed cause is given.
        const DWORD error = GetLastError();
        return Unreadable(error ? SystemMessage(error)
                                : std::string("the data protection API refused it"));
    }
    // A blob that unprotects to any other length, shorter or longer than the key, is Unreadable
    // rather than cut or padded.
    if (out.blob.cbData != key.size()) {
        return Unreadable("it unprotects to " + std::to_string(out.blob.cbData) +
                          " bytes instead of " + std::to_string(key.size()));
    }
    CopyMemory(key.data(), out.blob.pbData, key.size());
    return KeyCheck{StoredKeyState::Usable, std::string()};
}

// Raises tov::Error on failure, so MakeKey then stores nothing and returns no key.
std::string Protect(const tov::CipherKey& key) {
    DATA_BLOB in{static_cast<DWORD>(key.size()), const_cast<BYTE*>(key.data())};
    ProtectedBlob out;
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
        throw Error("Cannot protect the settings key: " + SystemMessage(GetLastError()));
    }
    // Stores the protected blob, not the key, as hex text; Unprotect undoes exactly this.
    return tov::StrBinToStrHex(
        std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData));
}

// A new key from the system's random source, stored protected; the caller holds the lock.
tov::CipherKey MakeKey(tov::SettingsKey& settings) {
    tov::CipherKey key{};
    // The guard wipes the local key however the function leaves, including when SystemRandom or
    // Protect throws.
    const tov::WipeOnExit wipe(key);
    SystemRandom(key.data(), key.size());
    // Written before the key is returned, so a later Read, in this process or another, finds it.
    settings.WriteString(kCipherKeyValueName, Protect(key));
    // A copy made here: returning key itself may hand back the very object the guard wipes.
    return tov::CipherKey(key);
}

} // namespace

// A value that is absent or empty is Missing; one that ReadString rejects with Error comes back as
// Unreadable with that error's text.
KeyCheck InstallationKey::Read(tov::CipherKey& key) {
    std::optional<std::string> stored;
    try {
        stored = settings_.ReadString(kCipherKeyValueName);
    } catch (const Error& e) {
        return Unreadable(e.what()); // a value of another type
    }
    if (!stored || stored->empty()) {
        return KeyCheck{};
    }
    return Unprotect(*stored, key);
}

// Reads into a throwaway key that is wiped on return, so only the state and cause leave; held_ is
// neither read nor changed.
KeyCheck InstallationKey::Check() {
    tov::CipherKey key{};
    const tov::WipeOnExit wipe(key);
    return Read(key);
}

std::optional<tov::CipherKey> InstallationKey::Find() {
    // While a key is held it is returned without reading the settings again.
    if (held_) {
        return held_;
    }
    tov::CipherKey key{};
    const tov::WipeOnExit wipe(key);
    // Missing and Unreadable both give no key: Find never makes or replaces one.
    if (Read(key).state != StoredKeyState::Usable) {
        return std::nullopt;
    }
    // Kept only when a Hold is open; the returned copy is the caller's, while the local is wiped
    // on exit.
    KeepWhileHeld(key);
    return std::optional<tov::CipherKey>(key);
}

// Reads once without the lock; only Missing takes the lock, and Read is repeated under it, so of
// two callers that both saw Missing the second finds the first one's key instead of storing its
// own.
tov::CipherKey InstallationKey::FindOrCreate() {
    if (held_) {
        return *held_;
    }
    tov::CipherKey key{};
    const tov::WipeOnExit wipe(key);
    KeyCheck check = Read(key);
    if (check.state == StoredKeyState::Missing) {
        // If the lock is not had within kKeyCreationWaitMs, the steps below run anyway.
        const NamedLock lock(kKeyCreationLockName, kKeyCreationWaitMs);
        check = Read(key); // made while we waited
        if (check.state == StoredKeyState::Missing) {
            key = MakeKey(settings_);
            check.state = StoredKeyState::Usable;
        }
    }
    // Unreadable raises whether it was seen before or after the lock; a key that does not
    // unprotect is never overwritten here.
    if (check.state == StoredKeyState::Unreadable) {
        throw Error(tov::UnreadableCipherKeyMessage(check.cause));
    }
    KeepWhileHeld(key);
    return tov::CipherKey(key);
}

// With holds_ at 0 this does nothing, so outside a hold every key found stays with its caller
// only.
void InstallationKey::KeepWhileHeld(const tov::CipherKey& key) {
    if (holds_ > 0) {
        held_ = key;
    }
}

// Extra Releases at 0 do nothing. Example: Hold, Hold, Release leaves holds_ at 1 and the key
// kept; a second Release brings it to 0 and wipes it.
void InstallationKey::Release() {
    if (holds_ > 0 && --holds_ == 0 && held_) {
        tov::WipeBytes(held_->data(), held_->size());
        held_.reset();
    }
}

KeyReset ResetInstallationKey(RegistrySettingsKey& settings) {
    InstallationKey installation(settings);
    // Taken before Check, so no FindOrCreate can store a key between the check and the new key.
    const NamedLock lock(kKeyCreationLockName,
                         kKeyCreationWaitMs); // no widget makes a key of its own meanwhile
    KeyReset reset;
    reset.before = installation.Check();
    if (reset.before.state == StoredKeyState::Usable) {
        throw Error("the settings key (the value \"key\") unprotects, so it is kept: a new key "
                    "would make every sealed setting unreadable");
    }
    if (reset.before.state == StoredKeyState::Unreadable) {
        std::string name = kSetAsideKeyValueName;
        // Example: with "key.old" and "key.old.2" both present, the loop moves to "key.old.2",
        // then "key.old.3", and stops there.
        for (int n = 2; settings.Has(name); ++n) {
            name = std::string(kSetAsideKeyValueName) + "." + std::to_string(n);
        }
        settings.CopyValue(kCipherKeyValueName, name); // first, so that a failure loses nothing
        reset.keptAs = name;
    }
    // The new key is only stored; the copy MakeKey returns is wiped at once, as nothing here uses
    // it.
    tov::CipherKey made = MakeKey(settings);
    tov::WipeBytes(made.data(), made.size());
    return reset;
}

// Raises on failure, unlike SystemRandom64; the message carries the status FillFromSystem turned
// into a Win32 code.
void SystemRandom(void* data, std::size_t size) {
    if (!FillFromSystem(data, size)) {
        throw Error("The system's random source failed: " + SystemMessage(GetLastError()));
    }
}

std::uint64_t SystemRandom64() noexcept {
    std::uint64_t value = 0;
    // A failure gives 0, which cannot be told apart from a drawn 0.
    if (!FillFromSystem(&value, sizeof value)) {
        return 0;
    }
    return value;
}

// When the generator fails, the seed rests on the time of day alone.
tov::RandomSource StartupRandomSource() noexcept {
    SYSTEMTIME now;
    GetSystemTime(&now);
    return tov::RandomSource(
        tov::MsSinceMidnight(now.wHour, now.wMinute, now.wSecond, now.wMilliseconds),
        SystemRandom64());
}

} // namespace tov::win32
