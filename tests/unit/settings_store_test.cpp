/*
 * Tests SettingsStore over an in-memory registry key and an in-memory cipher-key source. Sealed
 * values are stored as upper-case hex of an IV, a MAC, a pad count and the padded text. They read
 * back to the text, or to an empty string when they do not open, while plain values pass through
 * unchanged. The cipher key is made at the first seal; a key that cannot be used stops writes
 * without being replaced. Names match without regard to case, and registry errors reach the caller
 * as tov::Error.
 */
#include "core/settings/settings_store.h"

#include "core/settings/random.h"
#include "core/text/error.h"
#include "support/memory_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tov::CipherKey;

// Each byte is the seed plus 7 times its index, cut to a byte. So KeyOf(1) starts 1, 8, 15, and
// KeyOf(2) differs from it in every byte.
CipherKey KeyOf(std::uint8_t seed) {
    CipherKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(seed + 7 * i);
    }
    return key;
}

TEST(StrHexToStrBin, TakesOnlyWhatWriteRegWrites) {
    struct Case {
        std::string hex;
        std::string bytes;
    };
    // Only an even number of upper-case hex digits converts. Odd lengths, lower case, blanks, a 0x
    // prefix, a newline, an embedded NUL and non-ASCII bytes all give empty output.
    const Case cases[] = {
        {"", ""},
        {"00", std::string(1, '\0')},
        {"0A1B2C3D4E5F6789", "\x0a\x1b\x2c\x3d\x4e\x5f\x67\x89"},
        {"FF80", "\xff\x80"},
        // Text the store never writes gives no bytes, which never open.
        {"0", ""},
        {"ABC", ""},
        {"0a", ""},
        {"ff80", ""},
        {"G0", ""},
        {"0G", ""},
        {"00 1", ""},
        {"0x00", ""},
        {"00\n", ""},
        {std::string("0\0", 2), ""},
        {"\xC1\xC2", ""},
    };
    for (const auto& c : cases) {
        // Starting from non-empty text shows that the output is replaced, not appended to, and is
        // cleared when the input is refused.
        std::string bytes = "left over";
        tov::StrHexToStrBin(c.hex, bytes);
        EXPECT_EQ(bytes, c.bytes) << c.hex;
    }
}

TEST(StrBinToStrHex, WritesTwoUpperCaseDigitsPerByteAndRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    // All 256 byte values give 512 digits. Digits 20 to 23 are bytes 10 and 11, and digits 504
    // onward are bytes 252 to 255.
    const std::string hex = tov::StrBinToStrHex(all);
    ASSERT_EQ(hex.size(), 512u);
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    EXPECT_EQ(hex.substr(20, 4), "0A0B");
    EXPECT_EQ(hex.substr(504), "FCFDFEFF");
    std::string back;
    tov::StrHexToStrBin(hex, back);
    EXPECT_EQ(back, all);
}

class SettingsStoreTest : public ::testing::Test {
protected:
    std::string Read(const std::string& name) {
        // "stale" is set first, so a read that finds nothing must still empty the value.
        std::string value = "stale";
        store.ReadReg(name, value);
        return value;
    }
    std::string ReadPlain(const std::string& name) {
        std::string value = "stale";
        store.ReadRegUnCrypt(name, value);
        return value;
    }
    std::string Stored(const std::string& name) { return key.Stored(name).value_or("<none>"); }

    tov::MemorySettingsKey key;
    tov::MemoryCipherKeySource cipherKey{KeyOf(1), false};
    tov::RandomSource random{42, 0xfeedfacecafebeefull};
    tov::SettingsStore store{key, cipherKey, random};
};

TEST_F(SettingsStoreTest, NothingStoredReadsEmptyAndCreatesNothing) {
    // Even the empty name reads empty, and reading creates neither the registry key nor a cipher
    // key.
    for (const char* name :
         {"port", "addres", "login", "password", "period", "checked", "first", "dir", "key", ""}) {
        EXPECT_EQ(Read(name), "") << name;
        EXPECT_EQ(ReadPlain(name), "") << name;
    }
    EXPECT_FALSE(key.Exists());
    EXPECT_EQ(cipherKey.Created(), 0);
}

TEST_F(SettingsStoreTest, StoresUpperCaseHexOfTheSealedLength) {
    struct Case {
        std::string text;
        std::size_t digits;
    };
    const Case cases[] = {
        {"", 34}, {"12345", 50}, {"12345678", 50}, {"123456789", 66}, {"localhost", 66},
    };
    // The sealed length is a 17-byte header (IV 8, MAC 8, pad count 1) plus the text padded to
    // whole 8-byte blocks. So "" gives 17 bytes or 34 digits, and 5 or 8 characters give 25 bytes
    // or 50 digits. Nine characters, as in "localhost", give 33 bytes or 66 digits.
    for (const auto& c : cases) {
        store.WriteReg("addres", c.text);
        const std::string hex = Stored("addres");
        EXPECT_EQ(hex.size(), c.digits) << c.text;
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
        EXPECT_EQ(Read("addres"), c.text);
        EXPECT_EQ(ReadPlain("addres"), hex); // the plain read shows the hex unchanged
    }
    EXPECT_EQ(cipherKey.Created(), 1); // made at the first seal, then reused
}

TEST_F(SettingsStoreTest, SameTextTwiceStoresDifferentHex) {
    store.WriteReg("password", "secret");
    const std::string first = Stored("password");
    EXPECT_EQ(Read("password"), "secret");
    // The second seal of the same text must give different hex while still reading back to the
    // same text.
    store.WriteReg("password", "secret");
    EXPECT_NE(Stored("password"), first);
    EXPECT_EQ(Read("password"), "secret");
}

TEST_F(SettingsStoreTest, ChangedDigitsReadEmptyButThePadCountOnlyCuts) {
    store.WriteReg("login", "user name"); // 9 characters: pad count 07
    const std::string hex = Stored("login");
    ASSERT_EQ(hex.size(), 66u);
    // The cipher's tests flip every bit; here each kind of change once, for what the store
    // makes of it. Digits: IV 0-15, MAC 16-31, pad count 32-33, text 34-65.
    struct Case {
        std::size_t digit;
        char to; // 0: another valid digit
        std::string read;
    };
    const Case cases[] = {
        {0, '?', ""}, // not hex at all
        {3, 'x', ""},
        {0, 'a', ""}, // lower case is not what the store writes
        {5, 0, ""},   // IV
        {20, 0, ""},  // MAC
        {40, 0, ""},  // text: what does not verify is dropped, not shown
        {33, '8', "user nam"},
    };
    // Every change reads empty except the one to the pad count. Raising its last digit from 7 to 8
    // cuts one more character: 16 padded bytes less 8 leaves "user nam".
    for (const auto& c : cases) {
        std::string changed = hex;
        // A zero in "to" picks a digit that stays valid hex but differs from the old one: 'C' when
        // the digit is '5', otherwise '5'.
        changed[c.digit] = c.to != 0 ? c.to : changed[c.digit] == '5' ? 'C' : '5';
        key.WriteString("login", changed);
        EXPECT_EQ(Read("login"), c.read) << "digit " << c.digit;
    }
}

TEST_F(SettingsStoreTest, ValuesThatDoNotOpenReadEmpty) {
    store.WriteReg("port", "8080");
    const std::string sealed = Stored("port");
    const std::string cases[] = {
        "8080",                              // a plain value under a sealed name
        sealed.substr(0, 32),                // 16 bytes
        sealed.substr(0, 34),                // a header whose MAC does not match
        sealed.substr(0, sealed.size() - 2), // not whole blocks
        sealed + "00",
        sealed.substr(1), // odd length
    };
    // Each form is written straight into the key, not through the store, and must read empty. 32
    // digits hold less than a header, adding or dropping a byte breaks the 8-byte blocks, and
    // dropping one digit leaves an odd length.
    for (const auto& stored : cases) {
        key.WriteString("port", stored);
        EXPECT_EQ(Read("port"), "") << stored;
    }
}

TEST_F(SettingsStoreTest, OnlyTheSealingKeyOpens) {
    store.WriteReg("period", "60");
    // Use swaps in a different key, which must not open the value sealed under KeyOf(1).
    cipherKey.Use(KeyOf(2));
    EXPECT_EQ(Read("period"), "");
    cipherKey.Forget(); // no key at all: reads give empty, the next seal makes one
    EXPECT_EQ(Read("period"), "");
    store.WriteReg("period", "90");
    // After the key was forgotten, the next seal made a second key, and values sealed afterwards
    // read under it.
    EXPECT_EQ(cipherKey.Created(), 2);
    EXPECT_EQ(Read("period"), "90");
}

TEST_F(SettingsStoreTest, AKeyThatCannotBeUsedIsKeptAndSealsNothing) {
    store.WriteRegs({{"port", "8080"}, {"login", "me"}});
    const std::string port = Stored("port");
    // From here the key source fails with this message, so reads come back empty and writes throw.
    cipherKey.BreakAfter(0, "The data is invalid.");
    EXPECT_EQ(Read("port"), "");
    try {
        store.WriteRegs({{"addres", "proxy"}, {"port", "3128"}});
        ADD_FAILURE() << "no error";
    } catch (const tov::Error& e) {
        EXPECT_STREQ(e.what(),
                     "The settings key (the value \"key\") cannot be used: The data is invalid. "
                     "Nothing is saved; TovSetup.exe /reset-key makes a new key, and the settings "
                     "sealed under this one are then lost");
    }
    // The failed write changed nothing: the old port is intact, no address appears and no new key
    // was made in place of the broken one.
    EXPECT_EQ(Stored("port"), port);
    EXPECT_EQ(Stored("addres"), "<none>");
    EXPECT_EQ(cipherKey.Created(), 1);
    cipherKey.Mend(); // the service is back: nothing was lost
    EXPECT_EQ(Read("port"), "8080");
    EXPECT_EQ(Read("login"), "me");

    // One key serves every value of a write, so a key lost on the way cannot leave a part of
    // them written.
    cipherKey.BreakAfter(1, "gone");
    // After BreakAfter(1), this three-value write still succeeds and the next write fails, so the
    // whole batch took the key once.
    store.WriteRegs({{"port", "1"}, {"login", "you"}, {"period", "60"}});
    EXPECT_THROW(store.WriteReg("port", "2"), tov::Error);
    cipherKey.Mend();
    EXPECT_EQ(Read("port"), "1");
    EXPECT_EQ(Read("login"), "you");
    EXPECT_EQ(Read("period"), "60");
}

TEST_F(SettingsStoreTest, NamesMatchWithoutRegardToCase) {
    store.WriteReg("Checked", "2");
    EXPECT_EQ(Read("checked"), "2");
    EXPECT_EQ(Read("CHECKED"), "2");
    store.WriteRegUnCrypt("DIR", "C:\\Program Files\\Tov");
    EXPECT_EQ(ReadPlain("dir"), "C:\\Program Files\\Tov");
    // Three spellings of "checked" and two of "dir" leave just two values in the key.
    EXPECT_EQ(key.ValueCount(), 2u);
}

TEST_F(SettingsStoreTest, PlainValuesAreStoredAsTheyStand) {
    // The list includes the empty string and non-ASCII bytes; none of these plain writes makes a
    // cipher key.
    const std::string texts[] = {"", "C:\\Tov", "two words", "\xe9t\xe9"};
    for (const auto& text : texts) {
        store.WriteRegUnCrypt("dir", text);
        EXPECT_EQ(Stored("dir"), text);
        EXPECT_EQ(ReadPlain("dir"), text);
    }
    EXPECT_EQ(cipherKey.Created(), 0);
}

TEST_F(SettingsStoreTest, RegistryErrorsReachTheCaller) {
    // A value of another type under "port" makes both the sealed read and the plain read throw the
    // same error.
    key.PutNonString("port");
    for (bool sealed : {true, false}) {
        try {
            sealed ? (void)Read("port") : (void)ReadPlain("port");
            ADD_FAILURE() << "no error";
        } catch (const tov::Error& e) {
            EXPECT_STREQ(e.what(), "Invalid data type for 'port'");
        }
    }

    // A second store on a key that can be told to fail when creating itself or when setting a
    // value; each failure reaches the caller as the store's error.
    tov::MemorySettingsKey fresh;
    tov::SettingsStore freshStore{fresh, cipherKey, random};
    fresh.FailCreate(true);
    try {
        freshStore.WriteRegUnCrypt("dir", "x");
        ADD_FAILURE() << "no error";
    } catch (const tov::Error& e) {
        EXPECT_STREQ(e.what(), "Failed to create key \\Software\\Corvane");
    }
    fresh.FailCreate(false);
    fresh.FailSet(true);
    try {
        freshStore.WriteReg("addres", "x");
        ADD_FAILURE() << "no error";
    } catch (const tov::Error& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'addres'");
    }
}

} // namespace
