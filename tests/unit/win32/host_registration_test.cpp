#include "core/text/error.h"
#include "core/host/host_json.h"
#include "core/host/host_manifest.h"
#include "host/host_registration.h"
#include "win32/os/registry.h"
#include "support/temp_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace tov::win32;
using tov::HostManifestKind;

constexpr const char* kRootPath = "Software\\TovUnitTests\\HostRegistration";

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The browsers' keys below a root of the test's own, and an installation folder in %TEMP%.
class HostRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, kRootPath);
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kRootPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &root_, nullptr),
                  ERROR_SUCCESS);
    }

    void TearDown() override {
        RegCloseKey(root_);
        RegDeleteTreeA(HKEY_CURRENT_USER, kRootPath);
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\TovUnitTests"); // only when empty
    }

    std::string Manifest(HostManifestKind kind) const {
        return dir_ + "\\" + tov::HostManifestFileName(kind);
    }

    // The default value of a browser's key, or nullopt when the key is missing.
    std::optional<std::string> KeyValue(const NativeHostKey& key) const {
        RegKey opened = RegKey::OpenForRead(root_, NativeHostKeyPath(key));
        if (!opened) {
            return std::nullopt;
        }
        return ReadStringValue(opened.Get(), "");
    }

    // A folder name outside ASCII where the code page has one: the manifest is UTF-8.
    static bool Western() { return GetACP() == 1252; }

    HKEY root_ = nullptr;
    tov::test::TempFolder temp_{Western() ? "tov host J\xE9r\xF4me" : "tov host"};
    const std::string dir_ = temp_.Path();
    // The same path in UTF-8; the temporary folder's own path is ASCII.
    const std::string utf8Dir_ =
        Western() ? std::string(dir_).replace(dir_.find("J\xE9r\xF4me"), 6, "J\xC3\xA9r\xC3\xB4me")
                  : dir_;
};

TEST_F(HostRegistrationTest, KeysOfEachBrowserPointAtItsManifest) {
    RegisterNativeHostAt(root_, dir_);
    const char* const expectedParents[] = {
        "Software\\Google\\Chrome\\NativeMessagingHosts",
        "Software\\Microsoft\\Edge\\NativeMessagingHosts",
        "Software\\Chromium\\NativeMessagingHosts",
        "Software\\Mozilla\\NativeMessagingHosts",
    };
    ASSERT_EQ(NativeHostKeys().size(), std::size(expectedParents));
    for (std::size_t i = 0; i < NativeHostKeys().size(); ++i) {
        const NativeHostKey& key = NativeHostKeys()[i];
        EXPECT_STREQ(key.Parent, expectedParents[i]);
        EXPECT_EQ(NativeHostKeyPath(key), std::string(expectedParents[i]) + "\\com.corvane.tov");
        const HostManifestKind kind =
            i == 3 ? HostManifestKind::Firefox : HostManifestKind::Chromium;
        EXPECT_EQ(key.Kind, kind);
        EXPECT_EQ(KeyValue(key), Manifest(kind));
    }
    // Each family's file stays its own: neither manifest is written over the other.
    for (const auto kind : {HostManifestKind::Chromium, HostManifestKind::Firefox}) {
        const tov::JsonValue manifest = tov::ParseJson(ReadFileText(Manifest(kind)));
        EXPECT_EQ(manifest.Find("path")->Text, utf8Dir_ + "\\TovHost.exe");
        EXPECT_EQ(manifest.Find("name")->Text, "com.corvane.tov");
        const bool chromium = kind == HostManifestKind::Chromium;
        EXPECT_NE(manifest.Find(chromium ? "allowed_origins" : "allowed_extensions"), nullptr);
    }
}

TEST_F(HostRegistrationTest, UnregisterRemovesKeysAndManifests) {
    RegisterNativeHostAt(root_, dir_);
    RegisterNativeHostAt(root_, dir_); // again, over the first
    UnregisterNativeHostAt(root_);
    for (const NativeHostKey& key : NativeHostKeys()) {
        EXPECT_EQ(KeyValue(key), std::nullopt) << key.Parent;
    }
    EXPECT_FALSE(FileExists(Manifest(HostManifestKind::Chromium)));
    EXPECT_FALSE(FileExists(Manifest(HostManifestKind::Firefox)));
    EXPECT_NO_THROW(UnregisterNativeHostAt(root_)); // nothing left is no error
}

TEST_F(HostRegistrationTest, UnregisterDeletesOnlyFilesOfOurName) {
    RegisterNativeHostAt(root_, dir_);
    // A key edited to name some other file: the key goes, the file stays.
    const std::string other = dir_ + "\\other.json";
    std::ofstream(other) << "{}";
    const std::string path = NativeHostKeyPath(NativeHostKeys()[0]);
    ASSERT_EQ(RegSetKeyValueA(root_, path.c_str(), nullptr, REG_SZ, other.c_str(),
                              static_cast<DWORD>(other.size() + 1)),
              ERROR_SUCCESS);
    UnregisterNativeHostAt(root_);
    EXPECT_TRUE(FileExists(other));
    EXPECT_EQ(KeyValue(NativeHostKeys()[0]), std::nullopt);
}

TEST_F(HostRegistrationTest, MissingFolderFailsBeforeAnyKeyIsWritten) {
    EXPECT_THROW(RegisterNativeHostAt(root_, dir_ + "\\missing"), tov::Error);
    for (const NativeHostKey& key : NativeHostKeys()) {
        EXPECT_EQ(KeyValue(key), std::nullopt) << key.Parent;
    }
}

} // namespace
