/*
 * Exercises the sealed settings store and the installation key it seals under, over a private
 * registry key below HKEY_CURRENT_USER that every test starts and ends without. Writes go through
 * the store, while Stored and settings.WriteString reach the raw values beneath it. The tests
 * cover the sealed hex layout and its checks, and the key kept only in protected form. They also
 * cover hold and release caching, how unusable or missing keys are reported and reset, and a named
 * lock under which two first seals share one key.
 */
#include "win32/os/installation_key.h"

#include "core/text/error.h"
#include "core/settings/random.h"
#include "core/settings/settings_store.h"

#include <gtest/gtest.h>

#include <wincrypt.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

using tov::win32::InstallationKey;
using tov::win32::RegistrySettingsKey;

constexpr const char* kTestPath = "Software\\TovUnitTests\\InstallationKey";

// Opens for reading only, which fails rather than creating the key, so the check itself leaves no
// trace.
bool TestKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kTestPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The store over a settings key of the test's own, with the installation key in it,
// as the widget window holds them over the real one.
class SealedRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kTestPath); }
    void TearDown() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestPath);
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\TovUnitTests"); // only when empty
    }

    std::string Read(const std::string& name) {
        // Seeded with a non-empty value, so that a read that leaves it untouched is told apart
        // from one that writes empty.
        std::string value = "stale";
        store.ReadReg(name, value);
        return value;
    }
    std::string Stored(const std::string& name) {
        return settings.ReadString(name).value_or("<none>");
    }

    // Members are constructed in declaration order, and each later member is built from the ones
    // above it.
    RegistrySettingsKey settings{HKEY_CURRENT_USER, kTestPath};
    InstallationKey cipherKey{settings};
    tov::RandomSource random{4711, tov::win32::SystemRandom64()};
    tov::SettingsStore store{settings, cipherKey, random};
};

TEST_F(SealedRegistryTest, NoReadCreatesTheKeyOrAKey) {
    // These names, read both sealed and plain, must read as empty while nothing is stored, and
    // neither kind of read may make a key.
    for (const char* name :
         {"port", "addres", "login", "password", "period", "checked", "first", "key"}) {
        EXPECT_EQ(Read(name), "") << name;
        std::string plain = "stale";
        store.ReadRegUnCrypt(name, plain);
        EXPECT_EQ(plain, "") << name;
    }
    EXPECT_EQ(cipherKey.Find(), std::nullopt);
    EXPECT_FALSE(TestKeyExists());
}

TEST_F(SealedRegistryTest, SealedValuesHaveTheirLengthAndReadBack) {
    struct Case {
        std::string text;
        std::size_t digits;
    };
    // The 17 header bytes (8 IV, 8 MAC, 1 pad count) give 34 digits. The text is padded to whole
    // 8-byte blocks, so 5 or 8 chars add 16 digits (50), 9 add 32 (66), and 17 add 48 (82).
    const Case cases[] = {
        {"", 34}, {"12345", 50}, {"8 chars!", 50}, {"9 chars!!", 66}, {"proxy.example.org", 82},
    };
    for (const auto& c : cases) {
        store.WriteReg("addres", c.text);
        const std::string hex = Stored("addres");
        EXPECT_EQ(hex.size(), c.digits) << c.text;
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
        EXPECT_EQ(Read("addres"), c.text);
    }
}

TEST_F(SealedRegistryTest, SameTextTwiceStoresTwoHexTexts) {
    store.WriteReg("password", "secret");
    const std::string first = Stored("password");
    store.WriteReg("password", "secret");
    // A fresh IV on each seal changes the stored text even for equal input. Both texts read back,
    // so the earlier one stays valid under the same key.
    EXPECT_NE(Stored("password"), first);
    EXPECT_EQ(Read("password"), "secret");
    settings.WriteString("password", first);
    EXPECT_EQ(Read("password"), "secret");
}

TEST_F(SealedRegistryTest, ChangedDigitsReadEmptyAndAChangedPadCountCuts) {
    store.WriteReg("login", "user name"); // pad count 7
    const std::string hex = Stored("login");
    struct Case {
        std::size_t digit; // 0-based: IV 0-15, MAC 16-31, pad count 32-33, text 34-
        const char* what;
    };
    const Case cases[] = {{0, "IV"},    {15, "IV"},   {16, "MAC"}, {31, "MAC"},
                          {34, "text"}, {50, "text"}, {65, "text"}};
    for (const auto& c : cases) {
        std::string changed = hex;
        // Flipping one digit of the IV, MAC or text must fail the check and read as empty, not as
        // altered text.
        changed[c.digit] = changed[c.digit] == '0' ? '1' : '0';
        settings.WriteString("login", changed);
        EXPECT_EQ(Read("login"), "") << c.what << " digit " << c.digit;
    }
    std::string changed = hex;
    // The pad count goes from 07 to 09, so the 16 text bytes keep 16 - 9 = 7 and "user name" reads
    // as "user na". The read is not rejected.
    changed.replace(32, 2, "09");
    settings.WriteString("login", changed);
    EXPECT_EQ(Read("login"), "user na");
}

TEST_F(SealedRegistryTest, CheckedWrittenIsCheckedRead) {
    // Registry value names ignore case, so the value written as Checked is the one read as
    // checked.
    store.WriteReg("Checked", "2");
    EXPECT_EQ(Read("checked"), "2");
}

TEST_F(SealedRegistryTest, ADwordUnderPortIsInvalidData) {
    store.WriteReg("addres", "host"); // a key exists, so the failure is the read's own
    const DWORD port = 8080;
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, kTestPath, "port", REG_DWORD, &port, sizeof port),
              ERROR_SUCCESS);
    try {
        (void)Read("port");
        ADD_FAILURE() << "no error";
    } catch (const tov::Error& e) {
        // The read rejects a value of the wrong registry type with an error naming the value,
        // rather than reading it as empty.
        EXPECT_STREQ(e.what(), "Invalid data type for 'port'");
    }
}

TEST_F(SealedRegistryTest, TheKeyIsStoredProtectedOnly) {
    store.WriteReg("port", "3128");
    const std::optional<tov::CipherKey> key = cipherKey.Find();
    ASSERT_TRUE(key);
    // This is the key in clear hex. Neither it nor its first 16 digits may appear in the stored
    // value, and the stored form must be longer.
    const std::string clear =
        tov::StrBinToStrHex(std::string(reinterpret_cast<const char*>(key->data()), key->size()));
    const std::string stored = Stored("key");
    EXPECT_EQ(stored.find(clear), std::string::npos);
    EXPECT_EQ(stored.find(clear.substr(0, 16)), std::string::npos);
    EXPECT_GT(stored.size(), clear.size());

    // It is the protection API's, for this user.
    std::string blob;
    tov::StrHexToStrBin(stored, blob);
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(blob.data())};
    DATA_BLOB out{};
    // Unprotecting with the user's credentials and no prompt must give back the key's exact bytes.
    // The output buffer belongs to the API and is freed with LocalFree.
    ASSERT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                   CRYPTPROTECT_UI_FORBIDDEN, &out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.pbData), out.cbData),
              std::string(reinterpret_cast<const char*>(key->data()), key->size()));
    LocalFree(out.pbData);

    // Later seals reuse it.
    store.WriteReg("period", "60");
    // A second seal finds the stored key and leaves it as it was.
    EXPECT_EQ(Stored("key"), stored);
}

TEST_F(SealedRegistryTest, AHeldKeyIsReusedUntilItsLastRelease) {
    // Missing when the hold starts: not held, so the key the first seal makes is found.
    cipherKey.Hold();
    EXPECT_EQ(cipherKey.Find(), std::nullopt);
    store.WriteReg("port", "3128");
    const std::optional<tov::CipherKey> made = cipherKey.Find();
    ASSERT_TRUE(made);
    const std::string good = Stored("key");

    // Held, a key changed meanwhile goes unseen; after the last release it is read again.
    cipherKey.Hold();
    // Garbage is written under key while it is held. The cached key still unseals and seals, as
    // the read and write that follow show.
    settings.WriteString("key", "not hex at all");
    EXPECT_EQ(cipherKey.Find(), made);
    EXPECT_EQ(Read("port"), "3128");
    store.WriteReg("login", "me");
    cipherKey.Release();
    EXPECT_EQ(cipherKey.Find(), made);
    cipherKey.Release();
    EXPECT_EQ(cipherKey.Find(), std::nullopt);
    // With the hold gone the garbage is read, so the read comes out empty and a seal throws
    // instead of making a new key over it.
    EXPECT_EQ(Read("login"), "");
    EXPECT_THROW(store.WriteReg("login", "again"), tov::Error);
    cipherKey.Release(); // one too many does no harm
    settings.WriteString("key", good);
    // The login sealed during the hold used the cached key, so restoring the stored key makes it
    // readable.
    EXPECT_EQ(Read("login"), "me");

    // A hold that starts on an unusable key keeps nothing.
    settings.WriteString("key", "not hex at all");
    cipherKey.Hold();
    EXPECT_EQ(cipherKey.Find(), std::nullopt);
    settings.WriteString("key", good);
    EXPECT_EQ(cipherKey.Find(), made);
    cipherKey.Release();
}

TEST_F(SealedRegistryTest, KeysThatDoNotUnprotectAreKeptAndSealNothing) {
    store.WriteReg("port", "3128");
    const std::string good = Stored("key");
    const std::optional<tov::CipherKey> key = cipherKey.Find();
    ASSERT_TRUE(key);
    // The protected blob ends in its signature, after the encrypted key.
    auto damage = [&](std::size_t fromEnd) {
        std::string damaged = good;
        // Flips the digit fromEnd places from the end between A and B, which keeps the text valid
        // hex of unchanged length.
        char& digit = damaged[good.size() - fromEnd];
        digit = digit == 'A' ? 'B' : 'A';
        return damaged;
    };
    struct Case {
        std::string stored;
        std::string cause; // empty: the system's own text, whatever it is
    };
    // Damaged blobs, one cut short by a byte, one of odd length, and the key's own clear bytes in
    // hex all count as unreadable. Only the non-hex ones have a fixed cause.
    const Case cases[] = {
        {damage(1), ""},
        {damage(60), ""},
        {damage(100), ""},
        {good.substr(0, good.size() - 2), ""}, // cut short
        {good.substr(1), "it is not hexadecimal text"},
        {tov::StrBinToStrHex(std::string(reinterpret_cast<const char*>(key->data()), 32)), ""},
        {"not hex at all", "it is not hexadecimal text"},
    };
    const std::string prefix = "The settings key (the value \"key\") cannot be used: ";
    for (const auto& c : cases) {
        settings.WriteString("key", c.stored);
        EXPECT_EQ(cipherKey.Find(), std::nullopt) << c.stored;
        const tov::win32::KeyCheck check = cipherKey.Check();
        EXPECT_EQ(check.state, tov::win32::StoredKeyState::Unreadable) << c.stored;
        if (!c.cause.empty()) {
            EXPECT_EQ(check.cause, c.cause);
        }
        EXPECT_FALSE(check.cause.empty());
        // Check must name a cause, given as a clause without a closing full stop.
        EXPECT_NE(check.cause.back(), '.') << check.cause;
        EXPECT_EQ(Read("port"), "") << c.stored;
        try {
            store.WriteReg("login", "me");
            ADD_FAILURE() << "sealed under " << c.stored;
        } catch (const tov::Error& e) {
            EXPECT_EQ(std::string(e.what()), tov::UnreadableCipherKeyMessage(check.cause));
        }
        // A failed seal writes nothing: the unusable key stays in place and login stays missing.
        EXPECT_EQ(Stored("key"), c.stored);
        EXPECT_EQ(Stored("login"), "<none>");
        settings.WriteString("key", good); // back again: nothing was lost meanwhile
        EXPECT_EQ(Read("port"), "3128");
    }

    const DWORD number = 1;
    ASSERT_EQ(
        RegSetKeyValueA(HKEY_CURRENT_USER, kTestPath, "key", REG_DWORD, &number, sizeof number),
        ERROR_SUCCESS);
    EXPECT_EQ(Read("port"), "");
    EXPECT_EQ(cipherKey.Check().cause, "Invalid data type for 'key'");
    EXPECT_THROW(store.WriteReg("login", "again"), tov::Error);
    EXPECT_EQ(Stored("login"), "<none>");

    // Empty text holds no key that anything was sealed under: the next seal makes one.
    settings.WriteString("key", "");
    EXPECT_EQ(cipherKey.Check().state, tov::win32::StoredKeyState::Missing);
    store.WriteReg("login", "me");
    EXPECT_EQ(Read("login"), "me");
}

// The value's type and bytes as stored, or nullopt when it is missing.
std::optional<std::pair<DWORD, std::string>> RawValue(const char* name) {
    // RRF_RT_ANY accepts every value type and RRF_NOEXPAND keeps expandable strings as stored. For
    // string types the size counts the terminating null, so the cases below carry one.
    char data[1024];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegGetValueA(HKEY_CURRENT_USER, kTestPath, name, RRF_RT_ANY | RRF_NOEXPAND, &type, data,
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::make_pair(type, std::string(data, size));
}

TEST_F(SealedRegistryTest, ResetKeepsAnUnusableKeyAsideAndMakesANewOne) {
    using tov::win32::ResetInstallationKey;
    using tov::win32::StoredKeyState;
    store.WriteReg("port", "3128");
    const std::string good = Stored("key");

    // A key that unprotects is kept: a new one would lose every sealed value.
    try {
        // Resetting a key that unprotects throws and changes nothing: neither the key nor a
        // key.old value.
        ResetInstallationKey(settings);
        ADD_FAILURE() << "reset a good key";
    } catch (const tov::Error& e) {
        EXPECT_NE(std::string(e.what()).find("unprotects, so it is kept"), std::string::npos);
    }
    EXPECT_EQ(Stored("key"), good);
    EXPECT_EQ(RawValue("key.old"), std::nullopt);

    // Each reset keeps the key it replaces under a name of its own, never over an earlier one.
    const DWORD number = 7;
    const std::string numberBytes(reinterpret_cast<const char*>(&number), sizeof number);
    const std::string half = good.substr(0, good.size() / 2 + 1);
    struct Case {
        DWORD type;
        std::string bytes;
        const char* keptAs;
    };
    // A shortened string, a DWORD and a truncated string are each set aside with their type and
    // bytes intact, under key.old, then key.old.2, then key.old.3.
    const Case cases[] = {
        {REG_SZ, good.substr(0, good.size() - 2) + std::string(1, '\0'), "key.old"},
        {REG_DWORD, numberBytes, "key.old.2"},
        {REG_SZ, half + std::string(1, '\0'), "key.old.3"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, kTestPath, "key", c.type, c.bytes.data(),
                                  static_cast<DWORD>(c.bytes.size())),
                  ERROR_SUCCESS);
        const tov::win32::KeyReset reset = ResetInstallationKey(settings);
        EXPECT_EQ(reset.before.state, StoredKeyState::Unreadable);
        EXPECT_EQ(reset.keptAs, c.keptAs);
        EXPECT_EQ(RawValue(c.keptAs), std::make_pair(c.type, c.bytes));
        EXPECT_EQ(cipherKey.Check().state, StoredKeyState::Usable);
        EXPECT_NE(Stored("key"), good);
        EXPECT_EQ(Read("port"), ""); // sealed under the key set aside
        store.WriteReg("login", c.keptAs);
        EXPECT_EQ(Read("login"), c.keptAs);
    }
    // After three resets key.old still holds the first case, so later resets took new names
    // instead of writing over it.
    EXPECT_EQ(RawValue("key.old")->second, cases[0].bytes);

    // With no key at all a reset only makes one.
    ASSERT_EQ(RegDeleteKeyValueA(HKEY_CURRENT_USER, kTestPath, "key"), ERROR_SUCCESS);
    const tov::win32::KeyReset fresh = ResetInstallationKey(settings);
    EXPECT_EQ(fresh.before.state, StoredKeyState::Missing);
    EXPECT_EQ(fresh.keptAs, "");
    EXPECT_EQ(cipherKey.Check().state, StoredKeyState::Usable);
    EXPECT_EQ(RawValue("key.old.4"), std::nullopt);
}

TEST_F(SealedRegistryTest, TwoFirstSealsAtOnceAgreeOnOneKey) {
    // Another widget is making the key: this one waits for it instead of storing its own,
    // which would leave the other's sealed values unreadable.
    HANDLE lock = CreateMutexA(nullptr, TRUE, tov::win32::kKeyCreationLockName);
    ASSERT_NE(lock, nullptr);
    std::thread second([&] { store.WriteReg("port", "8080"); });
    Sleep(300);
    EXPECT_EQ(Stored("key"), "<none>") << "made a key while another was being made";

    RegistrySettingsKey otherSettings{HKEY_CURRENT_USER, kTestPath};
    InstallationKey other{otherSettings};
    tov::RandomSource otherRandom{4712, tov::win32::SystemRandom64()};
    const tov::SettingsStore otherStore{otherSettings, other, otherRandom};
    // The lock is a mutex, which the thread already owning it can take again, so this second
    // store's seal is not blocked.
    otherStore.WriteReg("login", "me"); // makes the key; the lock is ours already
    ReleaseMutex(lock);
    second.join();
    CloseHandle(lock);

    std::string port;
    // Each store reads the other's value, so both sealed under the one key.
    otherStore.ReadReg("port", port);
    EXPECT_EQ(port, "8080");
    EXPECT_EQ(Read("login"), "me");
}

TEST(SystemRandom, GivesFreshBits) {
    const std::uint64_t a = tov::win32::SystemRandom64();
    const std::uint64_t b = tov::win32::SystemRandom64();
    EXPECT_NE(a, b);
    unsigned char buffer[64] = {};
    tov::win32::SystemRandom(buffer, sizeof buffer);
    EXPECT_NE(std::string(reinterpret_cast<char*>(buffer), sizeof buffer),
              std::string(sizeof buffer, '\0'));
}

} // namespace
