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
    ~ProtectedBlob() {
        if (blob.pbData) {
            tov::WipeBytes(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }

    DATA_BLOB blob{0, nullptr};
};

// The system's preferred generator. The older CryptGenRandom would load a whole crypto
// provider first, which costs a start noticeably under Wine.
bool FillFromSystem(void* data, std::size_t size) noexcept {
    const NTSTATUS status =
        BCryptGenRandom(nullptr, static_cast<PUCHAR>(data), static_cast<ULONG>(size),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
        SetLastError(RtlNtStatusToDosError(status));
        return false;
    }
    return true;
}

// Held while a key is made. Without it (it cannot be made, or its holder hangs for
// seconds) the key is made anyway: a rare race is better than a seal that never happens.
class KeyCreationLock {
public:
    KeyCreationLock() : mutex_(CreateMutexA(nullptr, FALSE, kKeyCreationLockName)) {
        if (mutex_) {
            const DWORD waited = WaitForSingleObject(mutex_.Get(), 10000);
            held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        }
    }
    KeyCreationLock(const KeyCreationLock&) = delete;
    KeyCreationLock& operator=(const KeyCreationLock&) = delete;
    ~KeyCreationLock() {
        if (held_) {
            ReleaseMutex(mutex_.Get());
        }
    }

private:
    UniqueHandle mutex_;
    bool held_ = false;
};

std::optional<tov::CipherKey> Unprotect(const std::string& hex) {
    std::string bytes;
    tov::StrHexToStrBin(hex, bytes);
    if (bytes.empty()) {
        return std::nullopt;
    }
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
    ProtectedBlob out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob)) {
        return std::nullopt;
    }
    std::optional<tov::CipherKey> key(std::in_place);
    if (out.blob.cbData != key->size()) {
        return std::nullopt;
    }
    CopyMemory(key->data(), out.blob.pbData, key->size());
    return key;
}

std::string Protect(const tov::CipherKey& key) {
    DATA_BLOB in{static_cast<DWORD>(key.size()), const_cast<BYTE*>(key.data())};
    ProtectedBlob out;
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
        throw Error("Cannot protect the settings key: " + SystemMessage(GetLastError()));
    }
    return tov::StrBinToStrHex(
        std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData));
}

} // namespace

std::optional<tov::CipherKey> InstallationKey::Find() {
    std::optional<std::string> stored;
    try {
        stored = settings_.ReadString(kCipherKeyValueName);
    } catch (const Error&) {
        return std::nullopt; // "key" of another type: no key, the next seal replaces it
    }
    if (!stored || stored->empty()) {
        return std::nullopt;
    }
    return Unprotect(*stored);
}

tov::CipherKey InstallationKey::FindOrCreate() {
    if (std::optional<tov::CipherKey> found = Find()) {
        const tov::WipeOnExit wipe(*found);
        return *found;
    }
    const KeyCreationLock lock;
    if (std::optional<tov::CipherKey> found = Find()) { // made while we waited
        const tov::WipeOnExit wipe(*found);
        return *found;
    }
    tov::CipherKey key{};
    const tov::WipeOnExit wipe(key);
    SystemRandom(key.data(), key.size());
    settings_.WriteString(kCipherKeyValueName, Protect(key));
    // A copy made here: returning key itself may hand back the very object the guard wipes.
    return tov::CipherKey(key);
}

void SystemRandom(void* data, std::size_t size) {
    if (!FillFromSystem(data, size)) {
        throw Error("The system's random source failed: " + SystemMessage(GetLastError()));
    }
}

std::uint64_t SystemRandom64() noexcept {
    std::uint64_t value = 0;
    if (!FillFromSystem(&value, sizeof value)) {
        return 0;
    }
    return value;
}

tov::RandomSource StartupRandomSource() noexcept {
    SYSTEMTIME now;
    GetSystemTime(&now);
    return tov::RandomSource(
        tov::MsSinceMidnight(now.wHour, now.wMinute, now.wSecond, now.wMilliseconds),
        SystemRandom64());
}

} // namespace tov::win32
