/*
 * Checks LoadBitmapFile and LoadBitmapFileInto against bitmap files that MakeBitmapFile builds
 * byte by byte from a Form, which sets depth, row order, header size, bit-field masks and palette
 * length. Each good form must load to the 3 by 2 pixels it was written from, and each damaged file
 * must throw Error. The later tests follow the spare Picture that a refresh reuses: a load of the
 * same form fills the spare's bitmap, any other form makes a new one, and LoadBitmapFileInto swaps
 * the result with the picture a PictureBox shows. BitmapFileTest writes each file to one path in a
 * temporary folder.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/text/error.h"
#include "win32/os/bitmap_file.h"
#include "win32/os/handles.h"
#include "support/temp_folder.h"

#include "picture_pixels.h"

namespace tov::win32 {
namespace {

// Writes the low size bytes of value at offset, least significant first, as bitmap files store
// their numbers; at() throws rather than writing past the buffer.
void Put(std::string& bytes, std::size_t offset, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.at(offset + i) = static_cast<char>(value >> (8 * i));
    }
}

// One layout of a bitmap file, as other programs write them.
struct Form {
    const char* name;
    int bitCount;
    bool topDown = false;
    // Size of the info header: 40 is the basic header, and 108 and 124 are the larger V4 and V5
    // headers.
    std::uint32_t infoSize = 40;
    // Sets BI_BITFIELDS compression and writes the three colour masks.
    bool bitFields = false;
    // Palette entries written (0: as many as the depth allows).
    std::uint32_t paletteSize = 0;
};

constexpr int kWidth = 3; // odd: every row is padded in every depth
constexpr int kHeight = 2;

// Components of 0 and 255 only, so 16-bit forms hold them exactly.
std::vector<COLORREF> Colours(int bitCount) {
    // The 1-bit palette has two entries, so that depth gets only black and white. The other depths
    // use six distinct colours, which fit the 4- and 8-bit palettes.
    if (bitCount == 1) {
        return {RGB(0, 0, 0),       RGB(255, 255, 255), RGB(255, 255, 255),
                RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0)};
    }
    return {RGB(255, 0, 0),     RGB(0, 255, 0), RGB(0, 0, 255),
            RGB(255, 255, 255), RGB(0, 0, 0),   RGB(255, 255, 0)};
}

// Writes the pixels (top-down, row-major) in the given form.
std::string MakeBitmapFile(const Form& form, const std::vector<COLORREF>& pixels) {
    std::vector<COLORREF> palette;
    // For palette depths, the table lists each distinct pixel colour once, in order of first use.
    // It is then padded to paletteSize or 2^bitCount entries with a colour no test pixel has. For
    // the short 8-bit table of 6, this leaves exactly the six colours.
    if (form.bitCount <= 8) {
        for (COLORREF c : pixels) {
            if (std::find(palette.begin(), palette.end(), c) == palette.end()) {
                palette.push_back(c);
            }
        }
        const std::size_t size = form.paletteSize != 0 ? form.paletteSize : 1u << form.bitCount;
        palette.resize(std::max(size, palette.size()), RGB(0x12, 0x34, 0x56));
    }
    // With a 40-byte header, the three masks take 12 bytes right after it, before the pixels. A V4
    // or V5 header already holds them, and depths above 8 have no palette, so the table adds
    // nothing there.
    const bool masksAfterHeader = form.bitFields && form.infoSize == 40;
    const std::size_t tableSize = masksAfterHeader ? 12 : palette.size() * 4;
    const std::size_t offBits = 14 + form.infoSize + tableSize;
    // Rows are padded to whole 32-bit words: at 24 bits, 3 pixels take 9 bytes and the stride is
    // (72 + 31) / 32 * 4 = 12; at 1 bit the stride is 4.
    const std::size_t stride = (kWidth * form.bitCount + 31) / 32 * 4;
    std::string bytes(offBits + stride * kHeight, '\0');

    bytes[0] = 'B';
    bytes[1] = 'M';
    Put(bytes, 2, static_cast<std::uint32_t>(bytes.size()), 4);
    Put(bytes, 10, static_cast<std::uint32_t>(offBits), 4);
    Put(bytes, 14, form.infoSize, 4);
    Put(bytes, 18, kWidth, 4);
    // A negative height marks rows stored top-down; otherwise the first row in the file is the
    // bottom one.
    Put(bytes, 22, static_cast<std::uint32_t>(form.topDown ? -kHeight : kHeight), 4);
    Put(bytes, 26, 1, 2);
    Put(bytes, 28, static_cast<std::uint32_t>(form.bitCount), 2);
    Put(bytes, 30, form.bitFields ? BI_BITFIELDS : BI_RGB, 4);
    Put(bytes, 34, static_cast<std::uint32_t>(stride * kHeight), 4);
    // The count of palette entries in use; 0 keeps the format's meaning of a full table for the
    // depth.
    Put(bytes, 46, form.paletteSize, 4);
    const bool is565 = form.bitCount == 16 && form.bitFields;
    // 5-6-5 masks for 16-bit bit fields, otherwise 8 bits per component with red highest.
    const std::uint32_t masks[3] = {is565 ? 0xF800u : 0xFF0000u, is565 ? 0x07E0u : 0xFF00u,
                                    is565 ? 0x001Fu : 0xFFu};
    if (form.bitFields) {
        // Just after a 40-byte header, or inside a larger one: the same offset.
        for (int i = 0; i < 3; ++i) {
            Put(bytes, 14 + 40 + 4 * i, masks[i], 4);
        }
    }
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::size_t at = 14 + form.infoSize + 4 * i;
        // Each palette entry is stored blue, green, red, with the fourth byte left zero.
        bytes[at] = static_cast<char>(GetBValue(palette[i]));
        bytes[at + 1] = static_cast<char>(GetGValue(palette[i]));
        bytes[at + 2] = static_cast<char>(GetRValue(palette[i]));
    }

    for (int y = 0; y < kHeight; ++y) {
        // Maps image row y to its file row, reversing the order for bottom-up files.
        const int fileRow = form.topDown ? y : kHeight - 1 - y;
        const std::size_t rowAt = offBits + stride * fileRow;
        for (int x = 0; x < kWidth; ++x) {
            const COLORREF c = pixels[y * kWidth + x];
            const std::uint32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
            if (form.bitCount <= 8) {
                const auto index = static_cast<std::uint32_t>(
                    std::find(palette.begin(), palette.end(), c) - palette.begin());
                // Packs indices from the high bits of each byte down. At 4 bits, x = 1 has bit 4
                // and shift 0, the low nibble; at 1 bit, x = 2 has shift 5.
                const std::size_t bit = std::size_t(x) * form.bitCount;
                const int shift = 8 - form.bitCount - static_cast<int>(bit % 8);
                bytes[rowAt + bit / 8] = static_cast<char>(
                    static_cast<unsigned char>(bytes[rowAt + bit / 8]) | index << shift);
            } else if (form.bitCount == 16) {
                // Keeps the top 5 bits of each component, or 6 for green in 5-6-5; with components
                // of 0 and 255 only, each field is all zeros or all ones.
                const std::uint32_t v = is565 ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
                                              : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
                Put(bytes, rowAt + 2 * x, v, 2);
            } else {
                const std::size_t at = rowAt + std::size_t(x) * (form.bitCount / 8);
                // Each pixel is stored blue, green, red; at 32 bits the fourth byte stays zero.
                bytes[at] = static_cast<char>(b);
                bytes[at + 1] = static_cast<char>(g);
                bytes[at + 2] = static_cast<char>(r);
            }
        }
    }
    return bytes;
}

class BitmapFileTest : public ::testing::Test {
protected:
    // Truncates, so each write replaces the previous file at the same path; ASSERT stops the test
    // if the bytes did not all go out.
    void Write(const std::string& bytes) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    tov::test::TempFolder temp_{"tov_bitmap_file"};
    // Declared after temp_, so the folder is constructed before the path is taken from it.
    const std::string path_ = temp_.File("picture.bmp");
};

TEST_F(BitmapFileTest, LoadsCommonForms) {
    const Form forms[] = {
        {"24 bits, bottom-up", 24},
        {"24 bits, top-down", 24, true},
        {"24 bits, V4 header", 24, false, 108},
        {"32 bits", 32},
        {"32 bits, bit fields", 32, false, 40, true},
        {"32 bits, bit fields in a V5 header, top-down", 32, true, 124, true},
        {"16 bits, 5-5-5", 16},
        {"16 bits, 5-6-5 bit fields", 16, false, 40, true},
        {"8-bit palette, full table", 8},
        {"8-bit palette, short table", 8, false, 40, false, 6},
        {"8-bit palette, top-down", 8, true},
        {"4-bit palette", 4},
        {"1-bit palette", 1},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const std::vector<COLORREF> colours = Colours(form.bitCount);
        // Each form rewrites the same file, so every load sees only that form.
        Write(MakeBitmapFile(form, colours));

        const Picture picture = LoadBitmapFile(path_);

        ASSERT_FALSE(picture.Empty());
        EXPECT_EQ(picture.Width(), kWidth);
        EXPECT_EQ(picture.Height(), kHeight);
        // Comparing with the colours written checks row order, padding and palette lookup at once.
        EXPECT_EQ(ReadPixels(picture), colours);
    }
}

TEST_F(BitmapFileTest, RejectsDamagedFiles) {
    // Two good files, one 24-bit and one 8-bit with a full palette, each damaged in one place by
    // with, which changes a copy.
    const std::string good = MakeBitmapFile({"24", 24}, Colours(24));
    const std::string palette = MakeBitmapFile({"8", 8}, Colours(8));
    const auto with = [](std::string bytes, std::size_t offset, std::uint32_t value, int size) {
        Put(bytes, offset, value, size);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Truncation is tried in every part, including inside the 1024-byte table of 256 entries.
    // Other cases set header fields out of range, an unsupported depth or compression, or a pixel
    // offset outside the data. Some give sizes too large or larger than the bytes present;
    // 0x80000000 as height is the lowest 32-bit signed value.
    const Case cases[] = {
        {"empty", ""},
        {"html page", "<html><body>Moved</body></html>"},
        {"png signature", std::string("\x89PNG\r\n\x1a\n", 8) + good.substr(8)},
        {"file header only", good.substr(0, 14)},
        {"cut in the info header", good.substr(0, 30)},
        {"cut in the pixels", good.substr(0, good.size() - 1)},
        {"cut in the palette", palette.substr(0, 14 + 40 + 100)},
        {"unknown header size", with(good, 14, 20, 4)},
        {"core header", with(good, 14, 12, 4)},
        {"zero width", with(good, 18, 0, 4)},
        {"negative width", with(good, 18, static_cast<std::uint32_t>(-3), 4)},
        {"zero height", with(good, 22, 0, 4)},
        {"two planes", with(good, 26, 2, 2)},
        {"7 bits per pixel", with(good, 28, 7, 2)},
        {"run-length coded", with(with(good, 28, 8, 2), 30, BI_RLE8, 4)},
        {"bit fields on 24 bits", with(good, 30, BI_BITFIELDS, 4)},
        {"palette larger than the depth", with(palette, 46, 257, 4)},
        {"pixels start past the end", with(good, 10, static_cast<std::uint32_t>(good.size()), 4)},
        {"pixels start inside the header", with(good, 10, 20, 4)},
        {"40000 wide", with(good, 18, 40000, 4)},
        {"40000 tall, top-down", with(good, 22, static_cast<std::uint32_t>(-40000), 4)},
        {"lowest height", with(good, 22, 0x80000000u, 4)},
        {"20000 x 20000", with(with(good, 18, 20000, 4), 22, 20000, 4)},
        {"10000 x 10000 without its pixels", with(with(good, 18, 10000, 4), 22, 10000, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.bytes);
        EXPECT_THROW(LoadBitmapFile(path_), Error);
    }
}

// What a refresh does with its spare: the next load of the same form fills it, any other
// makes a new bitmap and leaves it alone, and a failed one leaves it a bitmap still.
TEST_F(BitmapFileTest, ASpareOfTheSameFormIsFilledAndAnyOtherIsLeftAlone) {
    // The spare starts as the bitmap of a first load; loading the reversed colours into it hands
    // back that same handle and leaves spare empty.
    const Form bottomUp{"24", 24};
    std::vector<COLORREF> next = Colours(24);
    std::reverse(next.begin(), next.end());

    Write(MakeBitmapFile(bottomUp, Colours(24)));
    Picture spare = LoadBitmapFile(path_);
    const HBITMAP spareBitmap = spare.Handle();
    Write(MakeBitmapFile(bottomUp, next));
    Picture loaded = LoadBitmapFile(path_, spare);
    EXPECT_EQ(loaded.Handle(), spareBitmap) << "the spare was filled";
    EXPECT_TRUE(spare.Empty());
    EXPECT_EQ(ReadPixels(loaded), next);

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case others[] = {
        {"another size",
         [] {
             std::string bytes = MakeBitmapFile({"24", 24}, Colours(24));
             Put(bytes, 18, 2, 4); // 2 x 2: the stride stays that of 3 pixels
             return bytes;
         }()},
        {"top-down", MakeBitmapFile({"24 top-down", 24, true}, next)},
        {"32 bits", MakeBitmapFile({"32", 32}, next)},
    };
    // None of these matches the spare's form, so each load makes a new bitmap, and the spare keeps
    // its handle and its earlier pixels.
    for (const Case& c : others) {
        SCOPED_TRACE(c.name);
        Write(c.bytes);
        const Picture other = LoadBitmapFile(path_, loaded);
        EXPECT_NE(other.Handle(), loaded.Handle());
        EXPECT_EQ(loaded.Handle(), spareBitmap) << "the spare is left alone";
        EXPECT_EQ(ReadPixels(loaded), next);
    }

    // A damaged file of the same form: nothing is handed back, the spare is still a bitmap
    // that the next good load fills.
    const std::string good = MakeBitmapFile(bottomUp, Colours(24));
    // One byte short, the file fails in its pixels like the damaged case in RejectsDamagedFiles.
    Write(good.substr(0, good.size() - 1));
    EXPECT_THROW(LoadBitmapFile(path_, loaded), Error);
    ASSERT_EQ(loaded.Handle(), spareBitmap);
    Write(good);
    const Picture again = LoadBitmapFile(path_, loaded);
    EXPECT_EQ(again.Handle(), spareBitmap);
    EXPECT_EQ(ReadPixels(again), Colours(24));
}

// Box and spare start empty. The first load finds no spare, so it makes bitmap a and the box's
// empty picture moves to spare. The second load again finds none and makes b, and a becomes the
// spare. From the third load on, the spare matches, and the two handles alternate between box and
// spare.
TEST_F(BitmapFileTest, ARefreshSwapsTheFilledSpareWithTheShownPicture) {
    std::vector<COLORREF> next = Colours(24);
    std::reverse(next.begin(), next.end());
    const std::string first = MakeBitmapFile({"24", 24}, Colours(24));
    PictureBox box;
    Picture spare;

    Write(first);
    LoadBitmapFileInto(box, spare, path_); // the first: a new bitmap, the old (none) is spare
    const HBITMAP a = box.GetPicture().Handle();
    EXPECT_TRUE(spare.Empty());
    LoadBitmapFileInto(box, spare, path_); // the second: a new one, the first is now spare
    const HBITMAP b = box.GetPicture().Handle();
    EXPECT_NE(a, b);
    EXPECT_EQ(spare.Handle(), a);

    Write(MakeBitmapFile({"24", 24}, next));
    LoadBitmapFileInto(box, spare, path_); // from now on the two take turns
    EXPECT_EQ(box.GetPicture().Handle(), a);
    EXPECT_EQ(spare.Handle(), b);
    EXPECT_EQ(ReadPixels(box.GetPicture()), next);

    // A failed load of the same size writes only into the spare: the shown one stays whole.
    Write(first.substr(0, first.size() - 1));
    EXPECT_THROW(LoadBitmapFileInto(box, spare, path_), Error);
    EXPECT_EQ(box.GetPicture().Handle(), a);
    EXPECT_EQ(spare.Handle(), b);
    EXPECT_EQ(ReadPixels(box.GetPicture()), next);

    // Another form: a new bitmap; the shown one becomes the spare, the old spare goes.
    const std::string wider = MakeBitmapFile({"32", 32}, Colours(24));
    Write(wider);
    // A 32-bit file does not match spare b, so a new bitmap is shown, and the previously shown a
    // becomes the spare.
    LoadBitmapFileInto(box, spare, path_);
    EXPECT_NE(box.GetPicture().Handle(), a);
    EXPECT_NE(box.GetPicture().Handle(), b);
    EXPECT_EQ(spare.Handle(), a);
    EXPECT_EQ(ReadPixels(box.GetPicture()), Colours(24));
}

// The error's text must contain the path that was asked for, here one that does not exist.
TEST_F(BitmapFileTest, MissingFileFailsWithTheSystemsReason) {
    try {
        LoadBitmapFile(path_ + ".none");
        FAIL() << "loaded a missing file";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find(path_ + ".none"), std::string::npos)
            << error.what();
    }
}

} // namespace
} // namespace tov::win32
