/*
 * Checks HostManifestJson by parsing its output back with ParseJson and reading the members. Both
 * kinds carry the same name and the given path unchanged, UTF-8 included. The Chromium kind lists
 * exactly one allowed origin and no allowed_extensions, and the Firefox kind exactly one allowed
 * extension and no allowed_origins.
 */
#include "core/host/host_json.h"
#include "core/host/host_manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tov::HostManifestKind;

// Returns the member's Text, or a marker when it is absent, so a missing member fails the
// comparison instead of dereferencing null.
std::string Member(const tov::JsonValue& v, const char* name) {
    const tov::JsonValue* m = v.Find(name);
    return m ? m->Text : "(missing)";
}

TEST(HostManifest, ChromiumNamesTheOriginOfOurExtension) {
    const tov::JsonValue m = tov::ParseJson(
        tov::HostManifestJson(HostManifestKind::Chromium, "C:\\Program Files\\Tov\\TovHost.exe"));
    EXPECT_EQ(Member(m, "name"), "com.corvane.tov");
    EXPECT_EQ(Member(m, "path"), "C:\\Program Files\\Tov\\TovHost.exe");
    EXPECT_EQ(Member(m, "type"), "stdio");
    EXPECT_FALSE(Member(m, "description").empty());
    const tov::JsonValue* origins = m.Find("allowed_origins");
    ASSERT_NE(origins, nullptr);
    ASSERT_EQ(origins->Items.size(), 1u);
    EXPECT_EQ(origins->Items[0].Text, "chrome-extension://hiblgaplleamdnmfjlloihdodanihgel/");
    EXPECT_EQ(m.Find("allowed_extensions"), nullptr);
}

TEST(HostManifest, FirefoxNamesOurExtension) {
    // A path in another script stays UTF-8 in the file.
    const std::string path = "C:\\Users\\J\xC3\xA9r\xC3\xB4me\\Tov\\TovHost.exe";
    const tov::JsonValue m = tov::ParseJson(tov::HostManifestJson(HostManifestKind::Firefox, path));
    EXPECT_EQ(Member(m, "name"), "com.corvane.tov");
    EXPECT_EQ(Member(m, "path"), path);
    const tov::JsonValue* extensions = m.Find("allowed_extensions");
    ASSERT_NE(extensions, nullptr);
    ASSERT_EQ(extensions->Items.size(), 1u);
    EXPECT_EQ(extensions->Items[0].Text, "add-to-desktop@corvane.com");
    EXPECT_EQ(m.Find("allowed_origins"), nullptr);
}

} // namespace
