/*
 * Checks the two page helpers. JavaScriptString turns UTF-16 text into a quoted script literal of
 * plain ASCII. AddToDesktopPage uses that literal to embed the executable's path and folder in a
 * page with a single script element.
 */
#include "core/setup/setup_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JavaScriptString, EscapesToPlainAscii) {
    struct Case {
        std::u16string text;
        std::string expected;
    };
    const Case cases[] = {
        {u"", "\"\""},
        {u"C:\\Program Files\\Tov\\Tov.Exe", "\"C:\\\\Program Files\\\\Tov\\\\Tov.Exe\""},
        {u"a\"b", "\"a\\\"b\""},
        {u"</script>", "\"\\u003C/script>\""},
        {u"C:\\Caf\u00e9\\\u4e2d", "\"C:\\\\Caf\\u00E9\\\\\\u4E2D\""},
        {u"tab\there\n", "\"tab\\u0009here\\u000A\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tov::JavaScriptString(c.text), c.expected) << c.expected;
    }
}

TEST(AddToDesktopPage, CarriesTheInstallationAndOneScript) {
    const std::string page =
        tov::AddToDesktopPage(u"C:\\My \"Apps\"\\Tov\\Tov.Exe", u"C:\\My \"Apps\"\\Tov");
    EXPECT_NE(page.find("var tovExe = \"C:\\\\My \\\"Apps\\\"\\\\Tov\\\\Tov.Exe\";"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("var tovFolder = \"C:\\\\My \\\"Apps\\\"\\\\Tov\";"), std::string::npos);
    EXPECT_NE(page.find("tovArgument(\"IE\")"), std::string::npos);
    EXPECT_NE(page.find("external.menuArguments"), std::string::npos);
    // One script element, and nothing in the page outside plain ASCII.
    const std::size_t open = page.find("<script");
    const std::size_t close = page.find("</script>");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    // Searching again from one past each match shows there is no second opening or closing tag.
    EXPECT_EQ(page.find("<script", open + 1), std::string::npos);
    EXPECT_EQ(page.find("</script>", close + 1), std::string::npos);
    for (char c : page) {
        const unsigned char u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u == '\n' || (u >= 0x20 && u < 0x7F)) << static_cast<int>(u);
    }
    // The third text must never split the startup shortcut's line.
    EXPECT_EQ(std::string(tov::kAddToDesktopText).find_first_of(" \t\""), std::string::npos);
}

} // namespace
