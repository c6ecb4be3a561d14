/*
 * Checks GifLoopCount, which takes an application extension's name and its data sub-blocks as
 * separate byte vectors and reads the loop count from them, low byte first. Only the two accepted
 * names give a count. The cases also show a loop sub-block found after another sub-block or with
 * extra bytes, and nullopt for empty, short, overrunning or early-ended data.
 */
#include "core/image/gif_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(GifLoopCount, ReadsTheNetscapeLoopSubBlock) {
    struct Case {
        const char* what;
        std::string application;
        std::string data;
        std::optional<std::uint16_t> expected;
    };
    // Each data string starts with a sub-block length byte. A zero length ends the data, so a loop
    // sub-block after it is not read, and a length longer than the bytes left gives nullopt rather
    // than a read past them.
    const Case cases[] = {
        {"as the decoder hands it", "NETSCAPE2.0", std::string("\x03\x01\x05\x00", 4), 5},
        {"forever", "NETSCAPE2.0", std::string("\x03\x01\x00\x00", 4), 0},
        {"with the terminator", "NETSCAPE2.0", std::string("\x03\x01\xFF\xFF\x00", 5), 65535},
        {"the other name", "ANIMEXTS1.0", std::string("\x03\x01\x02\x01", 4), 258},
        {"after a buffering sub-block", "NETSCAPE2.0",
         std::string("\x05\x02\x00\x10\x00\x00\x03\x01\x07\x00", 10), 7},
        {"a longer loop sub-block", "NETSCAPE2.0", std::string("\x04\x01\x03\x00\x09", 5), 3},
        {"another application", "XMP DataXMP", std::string("\x03\x01\x05\x00", 4), std::nullopt},
        {"a name cut short", "NETSCAPE2.", std::string("\x03\x01\x05\x00", 4), std::nullopt},
        {"no data", "NETSCAPE2.0", "", std::nullopt},
        {"a loop sub-block too short", "NETSCAPE2.0", std::string("\x02\x01\x05", 3), std::nullopt},
        {"a length past the end", "NETSCAPE2.0", std::string("\x09\x01\x05\x00", 4), std::nullopt},
        {"ended before the loop", "NETSCAPE2.0", std::string("\x00\x03\x01\x05\x00", 5),
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tov::GifLoopCount(Bytes(c.application), Bytes(c.data)), c.expected) << c.what;
    }
}

} // namespace
