#include "core/text/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// RFC 4648's vectors cover every padding; the high bytes catch a sign-extended char.
TEST(Base64, EncodesWithPadding) {
    struct Case {
        std::string bytes;
        const char* encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"user:pass", "dXNlcjpwYXNz"},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
        {"\xFB\xFF", "+/8="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tov::Base64(c.bytes), c.encoded) << c.encoded;
    }
}

} // namespace
