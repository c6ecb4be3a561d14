/*
 * Checks tov::Orient, which rearranges BGRA pixels for an orientation value from 1 to 8, and
 * tov::JpegExifOrientation, which reads that value from a JPEG's Exif block. Small builders
 * assemble byte-exact JPEG and TIFF pieces, so each case changes one field, and every broken or
 * missing case expects 1.
 */
#include "core/image/orientation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// A 3 x 2 picture of letters a to f, one a pixel (in the blue byte), turned and read back.
std::string Turned(int orientation) {
    std::vector<std::uint8_t> bgra;
    // The s suffix makes a std::string, so the loop sees six letters and not the array's
    // terminating zero.
    for (char letter : "abcdef"s) {
        bgra.insert(bgra.end(), {static_cast<std::uint8_t>(letter), 0, 0, 255});
    }
    const std::vector<std::uint8_t> out = tov::Orient(bgra, 3, 2, orientation);
    std::string letters;
    for (std::size_t i = 0; i < out.size(); i += 4) {
        letters += static_cast<char>(out[i]);
    }
    return letters;
}

TEST(Orient, TurnsAsBrowsersShowEachOrientation) {
    // Stored:  a b c     rows of the shown picture, top first
    //          d e f
    const char* const shown[] = {"abcdef", "cbafed", "fedcba", "defabc",
                                 "adbecf", "daebfc", "fcebda", "cfbead"};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        EXPECT_EQ(Turned(orientation), shown[orientation - 1]) << "orientation " << orientation;
        // Orientations 5 to 8 turn the 3 x 2 picture into 2 x 3: orientation 5 reads rows ad, be,
        // cf.
        EXPECT_EQ(tov::SwapsSides(orientation), orientation >= 5) << orientation;
    }
    EXPECT_EQ(Turned(0), "abcdef");
    EXPECT_EQ(Turned(9), "abcdef");
}

std::string Be16(int v) {
    // High byte first: Be16(46) gives 0x00 0x2E.
    return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

// A JPEG's first segments, with an APP1 Exif block holding body as its TIFF structure.
std::string JpegWith(const std::string& segments) {
    // The scan marker with length 2 ends the segments; the after-the-scan case shows nothing past
    // it is read.
    return "\xFF\xD8"s + segments + "\xFF\xDA\x00\x02"s;
}

std::string Segment(char kind, const std::string& body) {
    // The length counts its own two bytes but not the marker: a 44-byte Exif body gets 46.
    return "\xFF"s + kind + Be16(static_cast<int>(body.size()) + 2) + body;
}

std::string Tiff(bool little, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                 std::uint16_t value) {
    const auto u16 = [&](std::uint16_t v) {
        return little ? std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}
                      : Be16(v);
    };
    const auto u32 = [&](std::uint32_t v) {
        return little ? u16(v & 0xFFFF) + u16(static_cast<std::uint16_t>(v >> 16))
                      : u16(static_cast<std::uint16_t>(v >> 16)) + u16(v & 0xFFFF);
    };
    // Byte-order mark, 42, and offset 8 to an IFD of two 12-byte entries plus a zero next offset,
    // 38 bytes in all; the reader must step over the first entry, four bytes of type 2 held
    // inline, to reach the tested one.
    return (little ? "II"s : "MM"s) + u16(42) + u32(8) + u16(2) + u16(271) + u16(2) + u32(4) +
           "Tov\0"s + u16(tag) + u16(type) + u32(count) + u16(value) + u16(0) + u32(0);
}

TEST(JpegExifOrientation, ReadsTheTagOfTheExifBlock) {
    const std::string exif = "Exif\0\0"s;
    const std::string jfif = Segment('\xE0', "JFIF\0\x01\x02\x00\x00\x01\x00\x01\x00\x00"s);
    struct Case {
        const char* what;
        std::string file;
        int expected;
    };
    // Changing the tag to 275, the type to 4 or the value to 9 each gives 1; substr(0, 30) cuts
    // the second entry, bytes 22 to 33, short; the 0x4000 length runs past the file.
    const Case cases[] = {
        {"little-endian", JpegWith(Segment('\xE1', exif + Tiff(true, 274, 3, 1, 6))), 6},
        {"big-endian", JpegWith(Segment('\xE1', exif + Tiff(false, 274, 3, 1, 8))), 8},
        {"after a JFIF segment", JpegWith(jfif + Segment('\xE1', exif + Tiff(true, 274, 3, 1, 3))),
         3},
        {"after an XMP APP1",
         JpegWith(Segment('\xE1', "http://ns.adobe.com/xap/1.0/\0"s) +
                  Segment('\xE1', exif + Tiff(false, 274, 3, 1, 5))),
         5},
        {"none", JpegWith(jfif), 1},
        {"another tag", JpegWith(Segment('\xE1', exif + Tiff(true, 275, 3, 1, 6))), 1},
        {"not a short", JpegWith(Segment('\xE1', exif + Tiff(true, 274, 4, 1, 6))), 1},
        {"out of range", JpegWith(Segment('\xE1', exif + Tiff(true, 274, 3, 1, 9))), 1},
        {"after the scan",
         "\xFF\xD8\xFF\xDA\x00\x02"s + Segment('\xE1', exif + Tiff(true, 274, 3, 1, 6)), 1},
        {"a segment longer than the file",
         "\xFF\xD8\xFF\xE1\x40\x00"s + exif + Tiff(true, 274, 3, 1, 6), 1},
        {"an IFD past the block",
         JpegWith(Segment('\xE1', exif + Tiff(true, 274, 3, 1, 6).substr(0, 30))), 1},
        {"no JPEG", Segment('\xE1', exif + Tiff(true, 274, 3, 1, 6)), 1},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes(c.file.begin(), c.file.end());
        EXPECT_EQ(tov::JpegExifOrientation(bytes), c.expected) << c.what;
    }
}

} // namespace
