/*
 * Checks that GifFileLoopCount walks a GIF file block by block from the logical screen onward and
 * returns the count of the first loop extension it meets, or nullopt, and that StartsAsGif accepts
 * only the two signatures. Each test file is built by joining the byte pieces below. A case can
 * then put the loop block before, between or after images, past colour tables and other
 * extensions, or behind a trailer, a cut block or a zero byte where a block should start. LoopOf
 * copies the text into the byte vector the function takes.
 */
#include "core/image/gif_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The pieces of a GIF, each as its bytes.
const std::string kHeader = "GIF89a"s + "\x02\x00\x01\x00"s; // 2 x 1 logical screen
const std::string kNoGlobalTable = "\x00\x00\x00"s;
const std::string kGlobalTable = "\x80\x00\x00"s + std::string(6, '\x11'); // two colours
const std::string kImage = "\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00"s + "\x02\x02\x44\x01\x00"s;
const std::string kImageWithLocalTable =
    "\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x81"s + std::string(12, '\x21') + "\x02\x02\x44\x01\x00"s;
const std::string kControl = "\x21\xF9\x04\x00\x0A\x00\x00\x00"s;
const std::string kComment = "\x21\xFE\x0BNETSCAPE2.0\x03\x01\x09\x00\x00"s;
const std::string kXmp = "\x21\xFF\x0BXMP DataXMP\x03\x01\x08\x00\x00"s;
const std::string kTrailer = "\x3B"s;

// Writes the count low byte first, so Loop(258) carries 0x02 then 0x01; the name parameter lets a
// case use the other accepted application name.
std::string Loop(std::uint16_t count, const std::string& name = "NETSCAPE2.0") {
    return "\x21\xFF\x0B"s + name + "\x03\x01"s + static_cast<char>(count & 0xFF) +
           static_cast<char>(count >> 8) + "\x00"s;
}

std::optional<std::uint16_t> LoopOf(const std::string& file) {
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    return tov::GifFileLoopCount(bytes);
}

TEST(GifFileLoopCount, FindsTheLoopExtensionWhereverItStands) {
    const std::string screen = kHeader + kNoGlobalTable;
    struct Case {
        const char* what;
        std::string file;
        std::optional<std::uint16_t> expected;
    };
    // A loop block anywhere before the trailer is found, but the first one wins and anything after
    // the trailer is ignored. A block the walk cannot step over whole ends the search with nullopt
    // rather than a guess.
    const Case cases[] = {
        {"before the first image", screen + Loop(5) + kImage + kImage + kTrailer, 5},
        {"after the first image", screen + kControl + kImage + Loop(0) + kImage + kTrailer, 0},
        {"after the last image", screen + kImage + kImage + Loop(7) + kTrailer, 7},
        {"past a global colour table", kHeader + kGlobalTable + kImage + Loop(3) + kTrailer, 3},
        {"past a local colour table", screen + kImageWithLocalTable + Loop(4) + kTrailer, 4},
        {"past another application's extension", screen + kXmp + kImage + Loop(2) + kTrailer, 2},
        {"the other name", screen + kImage + Loop(258, "ANIMEXTS1.0") + kTrailer, 258},
        {"the first of two", screen + kImage + Loop(1) + Loop(9) + kTrailer, 1},
        {"GIF87a", "GIF87a"s + kHeader.substr(6) + kNoGlobalTable + kImage + Loop(6), 6},
        {"none", screen + kImage + kImage + kTrailer, std::nullopt},
        {"a comment that reads like one", screen + kImage + kComment + kTrailer, std::nullopt},
        {"after the trailer", screen + kImage + kTrailer + Loop(5), std::nullopt},
        {"after image data that runs past the end", screen + kImage.substr(0, 13), std::nullopt},
        {"cut inside its own sub-block", screen + kImage + Loop(5).substr(0, 16), std::nullopt},
        {"after a block that is none", screen + "\x00"s + Loop(5), std::nullopt},
        {"in no GIF", "GIF88a"s + kHeader.substr(6) + kNoGlobalTable + Loop(5), std::nullopt},
        {"in a file shorter than its screen", kHeader, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoopOf(c.file), c.expected) << c.what;
    }
}

TEST(GifFileLoopCount, GivesUpAfterTheBlockLimit) {
    std::string many = kHeader + kNoGlobalTable;
    // With kMaxGifBlocks - 1 control blocks ahead, the loop extension is exactly the
    // kMaxGifBlocks-th block and is still read; one more control block moves it past the limit.
    for (int i = 0; i < tov::kMaxGifBlocks - 1; ++i) {
        many += kControl;
    }
    EXPECT_EQ(LoopOf(many + Loop(5)), 5);
    EXPECT_EQ(LoopOf(many + kControl + Loop(5)), std::nullopt);
}

TEST(StartsAsGif, TakesBothSignaturesOnly) {
    EXPECT_TRUE(tov::StartsAsGif("GIF87a"));
    // Bytes after the six-byte signature are not looked at, while a shorter input fails.
    EXPECT_TRUE(tov::StartsAsGif("GIF89a\x01\x00"s));
    EXPECT_FALSE(tov::StartsAsGif("GIF8"));
    EXPECT_FALSE(tov::StartsAsGif("GIF88a"));
    EXPECT_FALSE(tov::StartsAsGif("gif89a"));
    EXPECT_FALSE(tov::StartsAsGif(""));
}

} // namespace
