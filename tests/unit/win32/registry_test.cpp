/*
 * Tests the registry layer against real keys under HKEY_CURRENT_USER: reading and writing string
 * settings, writing, reading and deleting keys by path, and the free value readers. Each fixture
 * deletes its own test tree before and after every test. PutRaw stores values with exact types and
 * bytes, so reads of unusual data can be checked. Failures are judged by the text of the
 * tov::Error thrown. The last test uses the real settings key and puts back what it found there.
 */
#include "win32/os/registry.h"

#include "core/text/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using tov::win32::ReadDwordValueIfAny;
using tov::win32::ReadStringValue;
using tov::win32::RegistrySettingsKey;
using tov::win32::RegKey;
using tov::win32::RegKeyPath;

constexpr const char* kTestPath = "Software\\TovUnitTests\\Registry";

// Any failure to open counts as absent, not only a missing key.
bool KeyExists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// A settings key of the test's own under HKCU, gone before and after each test.
class RegistrySettingsKeyTest : public ::testing::Test {
protected:
    // Clears anything an earlier run left, so no test sees stale values.
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kTestPath); }
    void TearDown() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestPath);
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\TovUnitTests"); // only when empty
    }

    // Writes the data exactly as given, its size included, around RegistrySettingsKey. This lets
    // reads be tested against any stored form, with or without a terminating zero.
    void PutRaw(const char* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestPath, 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Built with the fixture, before SetUp deletes the tree, so every test begins with the key
    // absent.
    RegistrySettingsKey settings{HKEY_CURRENT_USER, kTestPath};
};

TEST_F(RegistrySettingsKeyTest, ReadsNeverCreateTheKey) {
    // A missing key reads as nullopt, and the read must not leave the key behind.
    EXPECT_EQ(settings.ReadString("dir"), std::nullopt);
    EXPECT_FALSE(KeyExists(kTestPath));
    settings.WriteString("other", "x");
    EXPECT_EQ(settings.ReadString("dir"), std::nullopt); // key there, value missing
}

TEST_F(RegistrySettingsKeyTest, WritesRegSzWithItsTerminatingZero) {
    settings.WriteString("dir", "C:\\Tov");
    DWORD type = 0;
    char data[16] = {};
    DWORD size = sizeof data;
    ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, kTestPath, "dir", RRF_RT_ANY | RRF_NOEXPAND, &type,
                           data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Seven bytes: the six characters plus the terminating zero.
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(std::string(data, size), std::string("C:\\Tov", 7));

    settings.WriteString("dir", ""); // replaces, and an empty text still has its zero
    size = sizeof data;
    ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, kTestPath, "dir", RRF_RT_ANY, &type, data, &size),
              ERROR_SUCCESS);
    // The terminating zero alone.
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(settings.ReadString("dir"), "");
}

TEST_F(RegistrySettingsKeyTest, ReadsStringsAsStoredUpToTheFirstZero) {
    struct Case {
        DWORD type;
        std::string raw; // bytes as stored
        std::string read;
    };
    // Every case rewrites the same value v. Reads stop at the first zero, accept data that has
    // none, return REG_EXPAND_SZ text as stored, and read a 5000-byte value whole.
    const Case cases[] = {
        {REG_SZ, std::string("plain\0", 6), "plain"},
        {REG_SZ, "no terminating zero", "no terminating zero"},
        {REG_SZ, std::string("ab\0cd\0", 6), "ab"},
        {REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9), "%TEMP%\\x"}, // not expanded
        {REG_SZ, std::string(), ""},
        {REG_SZ, std::string(5000, 'L'), std::string(5000, 'L')},
    };
    for (const auto& c : cases) {
        PutRaw("v", c.type, c.raw.data(), static_cast<DWORD>(c.raw.size()));
        EXPECT_EQ(settings.ReadString("v"), c.read) << c.raw;
        EXPECT_EQ(settings.ReadString("V"), c.read) << "names match without regard to case";
    }
}

TEST_F(RegistrySettingsKeyTest, OtherTypesAreInvalidData) {
    const DWORD dword = 8080;
    PutRaw("port", REG_DWORD, &dword, sizeof dword);
    PutRaw("blob", REG_BINARY, "ab", 2);
    PutRaw("list", REG_MULTI_SZ, "a\0b\0\0", 5);
    // Blob differs in case from the stored blob but still finds it. The error message uses the
    // name as the caller spelled it.
    for (const char* name : {"port", "Blob", "list"}) {
        try {
            (void)settings.ReadString(name);
            ADD_FAILURE() << name;
        } catch (const tov::Error& e) {
            EXPECT_EQ(e.what(), "Invalid data type for '" + std::string(name) + "'");
        }
    }
}

TEST_F(RegistrySettingsKeyTest, CaseOfTheNameDoesNotMatter) {
    settings.WriteString("Checked", "1");
    // This write replaces the first, since the two names match without regard to case.
    settings.WriteString("checked", "3");
    EXPECT_EQ(settings.ReadString("CHECKED"), "3");
}

TEST_F(RegistrySettingsKeyTest, ACreateThatFailsSaysWhichKey) {
    // A single key name of 300 characters exceeds the registry's 255-character limit on key names.
    const std::string path = std::string(kTestPath) + "\\" + std::string(300, 'k'); // too long
    try {
        RegistrySettingsKey(HKEY_CURRENT_USER, path).WriteString("dir", "x");
        ADD_FAILURE() << "no error";
    } catch (const tov::Error& e) {
        // The message puts a backslash before the path and names no root key.
        EXPECT_EQ(e.what(), "Failed to create key \\" + path);
    }
}

TEST_F(RegistrySettingsKeyTest, ASetThatFailsSaysWhichValue) {
    const std::string name(20000, 'n'); // beyond the longest value name
    try {
        settings.WriteString(name, "x");
        ADD_FAILURE() << "no error";
    } catch (const tov::Error& e) {
        EXPECT_EQ(e.what(), "Failed to set data for '" + name + "'");
    }
}

// Keys of the test's own below kTestPath, reached through the seam.
class RegKeyPathTest : public RegistrySettingsKeyTest {
protected:
    RegKeyPath At(const std::string& below) const {
        // The argument is appended straight onto kTestPath, so it must be empty or start with a
        // backslash.
        return RegKeyPath(HKEY_CURRENT_USER, std::string(kTestPath) + below);
    }
    // Returns the error text, or a marker when nothing throws. Only tov::Error is caught, so any
    // other exception fails the test.
    static std::string Failure(const std::function<void()>& action) {
        try {
            action();
        } catch (const tov::Error& e) {
            return e.what();
        }
        return "<no error>";
    }
    // A message that starts with start and goes on with the system's text.
    static void ExpectSystemText(const std::string& message, const std::string& start) {
        // rfind at position 0 is a starts-with test for the prefix followed by a colon and a
        // space.
        EXPECT_EQ(message.rfind(start + ": ", 0), 0u) << message;
        EXPECT_GT(message.size(), start.size() + 2) << message;
    }
};

TEST_F(RegKeyPathTest, WritesCreateTheKeyAndItsParents) {
    const RegKeyPath key = At("\\a\\b");
    // A path under a predefined root is named with the root's full name in front.
    EXPECT_EQ(key.Name(), std::string("HKEY_CURRENT_USER\\") + kTestPath + "\\a\\b");
    // An empty value name writes the key's default value.
    key.SetString("", "default");
    key.SetString("text", "C:\\Tov");
    key.SetDword("number", 0x2u);
    const RegKey opened = RegKey::OpenForRead(HKEY_CURRENT_USER, std::string(kTestPath) + "\\a\\b");
    EXPECT_EQ(ReadStringValue(opened.Get(), ""), "default");
    EXPECT_EQ(ReadStringValue(opened.Get(), "text"), "C:\\Tov");
    EXPECT_EQ(ReadDwordValueIfAny(opened.Get(), "number"), 0x2u);
    // Create on a key that already exists still yields a usable handle.
    EXPECT_TRUE(static_cast<bool>(key.Create(KEY_READ)));

    // Below a key opened before, the name is the path alone.
    EXPECT_EQ(RegKeyPath(opened.Get(), "c").Name(), "c");
}

TEST_F(RegKeyPathTest, DwordsReadAsStoredAndOtherTypesAreInvalidData) {
    const DWORD number = 3128;
    PutRaw("port", REG_DWORD, &number, sizeof number);
    // Two bytes: the digit and its terminating zero.
    PutRaw("text", REG_SZ, "1", 2);
    const RegKey key = RegKey::OpenForRead(HKEY_CURRENT_USER, kTestPath);
    EXPECT_EQ(ReadDwordValueIfAny(key.Get(), "port"), 3128u);
    EXPECT_EQ(ReadDwordValueIfAny(key.Get(), "missing"), std::nullopt);
    // A null key gives nullopt rather than an error.
    EXPECT_EQ(ReadDwordValueIfAny(nullptr, "port"), std::nullopt); // a key that did not open
    EXPECT_EQ(Failure([&] { ReadDwordValueIfAny(key.Get(), "text"); }),
              "Invalid data type for 'text'");
}

TEST_F(RegKeyPathTest, LacksValueOnlyWhenTheKeyOrTheValueIsMissing) {
    // True when the key itself is missing, and still true when the key exists holding only other
    // values.
    EXPECT_TRUE(At("").LacksValue("https"));
    PutRaw("other", REG_SZ, "", 1);
    EXPECT_TRUE(At("").LacksValue("https"));
    const DWORD number = 1;
    PutRaw("https", REG_DWORD, &number, sizeof number); // of any type
    EXPECT_FALSE(At("").LacksValue("https"));
}

TEST_F(RegKeyPathTest, DeletesValuesAndTreesAndMissingOnesAreNoError) {
    At("\\a\\b").SetString("dir", "x");
    At("\\a").SetString("dir", "x");
    At("\\a").DeleteValue("dir");
    EXPECT_TRUE(At("\\a").LacksValue("dir"));
    EXPECT_NO_THROW(At("\\a").DeleteValue("dir"));
    EXPECT_NO_THROW(At("\\missing").DeleteValue("dir"));

    // Removes a together with b below it, and leaves the parent in place.
    At("\\a").DeleteTree();
    EXPECT_FALSE(KeyExists((std::string(kTestPath) + "\\a").c_str()));
    EXPECT_TRUE(KeyExists(kTestPath));
    EXPECT_NO_THROW(At("\\a").DeleteTree());
}

// Key failures name the key, and value failures name the value and its key, each followed by the
// system's text.
TEST_F(RegKeyPathTest, FailuresNameTheKeyAndTheValueWithTheSystemsText) {
    const RegKeyPath tooLong = At("\\" + std::string(300, 'k'));
    ExpectSystemText(Failure([&] { tooLong.Create(); }),
                     "Cannot write the registry key " + tooLong.Name());
    ExpectSystemText(Failure([&] { tooLong.SetDword("n", 1); }),
                     "Cannot write the registry key " + tooLong.Name());

    const std::string longName(20000, 'n'); // beyond the longest value name
    ExpectSystemText(Failure([&] { At("").SetString(longName, "x"); }),
                     "Cannot write " + longName + " under " + At("").Name());
}

TEST(ReadPlainSetting, ReadsTheSettingsKey) {
    // The real settings key of this prefix; what was there before is put back.
    const std::optional<std::string> before = RegistrySettingsKey().ReadString("dir");
    const bool existed = KeyExists("Software\\Corvane");
    // Written as DIR and read back as dir, so the read depends on the name matching without regard
    // to case.
    RegistrySettingsKey().WriteString("DIR", "C:\\Program Files\\Tov");
    EXPECT_EQ(tov::win32::ReadPlainSetting("dir"), "C:\\Program Files\\Tov");
    // Puts back the old value, removes the whole key if this test created it, or else removes only
    // the value it added.
    if (before) {
        RegistrySettingsKey().WriteString("dir", *before);
    } else if (!existed) {
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Corvane");
    } else {
        RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\Corvane", "dir");
    }
    // After the restore, reads the earlier value again, or empty text when there was none.
    EXPECT_EQ(tov::win32::ReadPlainSetting("dir"), before.value_or(""));
}

} // namespace
