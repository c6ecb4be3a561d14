/*
 * Drives the picture converter end to end. Real images are written with the system's WIC encoders,
 * or hand-built GIF and bitmap bytes are written to the download path. These are then converted to
 * a 24-bit bottom-up bitmap or read as frames, and the bytes are checked. The MclTest fixture
 * gives each test its own temporary folder with a fixed download path and result path. Most cases
 * first write a stale result, so a success must replace it and a failure must remove it. Frame
 * sets are owned through FramesPtr, which frees them with MclFreeFrames. Later tests pass them on
 * to ComposeFrames and FramePlayer to check what the widget shows.
 */
#include <windows.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/image/frame_composer.h"
#include "core/text/error.h"
#include "win32/os/bitmap_file.h"
#include "win32/os/handles.h"

#include "gif_files.h"
#include "picture_pixels.h"
#include "win32/os/mcl_def.h"
#include "win32/os/picture.h"
#include "win32/os/text.h"
#include "win32/os/win_error.h"
#include "win32/ui/frame_player.h"
#include "win32/ui/picture_presenter.h"
#include "support/temp_folder.h"

namespace tov::win32 {
namespace {

// As the widget calls the converter.
std::int32_t Convert(const std::string& converted, const std::string& download) {
    // Returns the converter's code unchanged, so each test compares it against the kMcl result
    // values.
    return ConvertPicture(converted, download);
}

// Any attributes at all, file or folder, count as present. A missing path gives
// INVALID_FILE_ATTRIBUTES.
bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Truncates on open, so a shorter write never keeps the tail of an earlier, longer file. The
// assertion ends only this helper, not the calling test.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Reads the whole file as raw bytes. A missing file gives an empty string rather than a failure.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a little-endian 32-bit value, as bitmap headers store it. The loop starts at the highest
// byte and shifts each lower one in, so bytes 36 00 00 00 give 54. The caller keeps offset + 3
// inside bytes.
std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

// A picture to encode: top-down rows of BGRA.
struct Image {
    UINT width = 0;
    UINT height = 0;
    // Four bytes per pixel, width × height × 4 in all; row y starts at y × width × 4 with no
    // padding.
    std::vector<BYTE> bgra;
};

// Calls colourAt once per pixel and stores the result as B, G, R. Without alphaAt, every pixel is
// opaque at 255.
Image MakeImage(UINT width, UINT height, const std::function<COLORREF(UINT, UINT)>& colourAt,
                const std::function<BYTE(UINT, UINT)>& alphaAt = nullptr) {
    // Widening to size_t before multiplying keeps a large width × height from wrapping in UINT;
    // 32768 × 1 gives 131072 bytes.
    Image image{width, height, std::vector<BYTE>(std::size_t{width} * height * 4)};
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            BYTE* p = &image.bgra[(std::size_t{y} * width + x) * 4];
            const COLORREF colour = colourAt(x, y);
            p[0] = GetBValue(colour);
            p[1] = GetGValue(colour);
            p[2] = GetRValue(colour);
            p[3] = alphaAt ? alphaAt(x, y) : 255;
        }
    }
    return image;
}

// Encodes with the system's own WIC encoder, so the test images are real files of
// each format.
void Encode(const Image& image, const GUID& container, const GUID& pixelFormat,
            const std::string& path) {
    // ComInit is constructed first, so it is destroyed last: every ComPtr below releases its
    // interface while COM is still initialised.
    ComInit com;
    ComPtr<IWICImagingFactory> factory;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                                              CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                              factory.PutVoid()));
    ComPtr<IWICBitmap> source;
    // Wraps the packed BGRA buffer as a WIC bitmap. The stride is width × 4 because the rows carry
    // no padding.
    ASSERT_HRESULT_SUCCEEDED(factory->CreateBitmapFromMemory(
        image.width, image.height, GUID_WICPixelFormat32bppBGRA, image.width * 4,
        static_cast<UINT>(image.bgra.size()), const_cast<BYTE*>(image.bgra.data()), source.Put()));

    ComPtr<IWICPalette> palette;
    ComPtr<IWICFormatConverter> converter;
    ASSERT_HRESULT_SUCCEEDED(factory->CreateFormatConverter(converter.Put()));
    // Only the indexed target needs a palette. Every other target gives the converter a null
    // palette and the custom palette type.
    if (IsEqualGUID(pixelFormat, GUID_WICPixelFormat8bppIndexed)) {
        // The web palette holds every colour the tests draw with.
        ASSERT_HRESULT_SUCCEEDED(factory->CreatePalette(palette.Put()));
        ASSERT_HRESULT_SUCCEEDED(
            palette->InitializePredefined(WICBitmapPaletteTypeFixedWebPalette, FALSE));
    }
    // No dithering, so each solid quarter stays one exact colour after conversion.
    ASSERT_HRESULT_SUCCEEDED(converter->Initialize(
        source.Get(), pixelFormat, WICBitmapDitherTypeNone, palette.Get(), 0.0,
        palette ? WICBitmapPaletteTypeFixedWebPalette : WICBitmapPaletteTypeCustom));

    ComPtr<IWICStream> stream;
    ASSERT_HRESULT_SUCCEEDED(factory->CreateStream(stream.Put()));
    ASSERT_HRESULT_SUCCEEDED(
        stream->InitializeFromFilename(AnsiToWide(path).c_str(), GENERIC_WRITE));
    ComPtr<IWICBitmapEncoder> encoder;
    ASSERT_HRESULT_SUCCEEDED(factory->CreateEncoder(container, nullptr, encoder.Put()));
    ASSERT_HRESULT_SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache));
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    ASSERT_HRESULT_SUCCEEDED(encoder->CreateNewFrame(frame.Put(), options.Put()));
    ASSERT_HRESULT_SUCCEEDED(frame->Initialize(options.Get()));
    ASSERT_HRESULT_SUCCEEDED(frame->SetSize(image.width, image.height));
    // SetPixelFormat may replace the GUID with the nearest format the encoder supports. The test
    // stops rather than write a file in a format other than the case names.
    GUID accepted = pixelFormat;
    ASSERT_HRESULT_SUCCEEDED(frame->SetPixelFormat(&accepted));
    ASSERT_TRUE(IsEqualGUID(accepted, pixelFormat)) << "encoder refused the pixel format";
    // An indexed frame must carry the same palette the converter mapped to, or the indices would
    // point at other colours.
    if (palette) {
        ASSERT_HRESULT_SUCCEEDED(frame->SetPalette(palette.Get()));
    }
    std::vector<BYTE> pixels;
    {
        // Pixels in the encoder's own format: no second conversion inside it.
        UINT bits = 0;
        ComPtr<IWICComponentInfo> info;
        ASSERT_HRESULT_SUCCEEDED(factory->CreateComponentInfo(pixelFormat, info.Put()));
        ComPtr<IWICPixelFormatInfo> formatInfo;
        ASSERT_HRESULT_SUCCEEDED(
            info->QueryInterface(IID_IWICPixelFormatInfo, formatInfo.PutVoid()));
        ASSERT_HRESULT_SUCCEEDED(formatInfo->GetBitsPerPixel(&bits));
        // Rows are padded to whole 32-bit words. For width 33 at 24 bits this is (792 + 31) / 32 ×
        // 4 = 100 bytes; at 8 bits it is (264 + 31) / 32 × 4 = 36 bytes.
        const UINT stride = (image.width * bits + 31) / 32 * 4;
        pixels.resize(std::size_t{stride} * image.height);
        // Each pixel's green byte is taken as the grey level. This is exact for GreyQuarters,
        // whose red, green and blue are equal.
        if (IsEqualGUID(pixelFormat, GUID_WICPixelFormat8bppGray)) {
            // WIC's colour-to-grey conversion is not a plain copy of the level.
            for (UINT y = 0; y < image.height; ++y) {
                for (UINT x = 0; x < image.width; ++x) {
                    pixels[std::size_t{y} * stride + x] =
                        image.bgra[(std::size_t{y} * image.width + x) * 4 + 1];
                }
            }
        } else {
            // A null rectangle copies the whole image into the padded rows.
            ASSERT_HRESULT_SUCCEEDED(converter->CopyPixels(
                nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data()));
        }
        // All rows are written in one call, with the same stride and size the buffer was laid out
        // with.
        ASSERT_HRESULT_SUCCEEDED(frame->WritePixels(
            image.height, stride, static_cast<UINT>(pixels.size()), pixels.data()));
    }
    // The frame is committed before the encoder; only the encoder's commit finishes the file.
    ASSERT_HRESULT_SUCCEEDED(frame->Commit());
    ASSERT_HRESULT_SUCCEEDED(encoder->Commit());
}

void ExpectNear(COLORREF actual, COLORREF expected, int tolerance) {
    const auto within = [tolerance](int a, int b) {
        // Both differences are bounded, so with tolerance 0 only equal channels pass.
        return a - b <= tolerance && b - a <= tolerance;
    };
    // Only red, green and blue are compared. The message prints both values in hex as 0x00BBGGRR.
    EXPECT_TRUE(within(GetRValue(actual), GetRValue(expected)) &&
                within(GetGValue(actual), GetGValue(expected)) &&
                within(GetBValue(actual), GetBValue(expected)))
        << std::hex << "got 0x" << actual << ", want 0x" << expected;
}

class MclTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_.File(name); }

    // Nothing loadable, nor the temporary beside it, may be left after a failure.
    void ExpectNoResult() const {
        EXPECT_FALSE(Exists(converted_));
        EXPECT_FALSE(Exists(converted_ + ".tmp"));
    }

    // Declared before converted_ and download_, which are built from it; members initialise in
    // declaration order.
    tov::test::TempFolder dir_{"tov_mcl"};
    // Both paths lie in the same folder, and one test passes download_ as both source and result.
    const std::string converted_ = Path("1_.bmp");
    const std::string download_ = Path("1.bmp");
};

// Four solid quarters; red, lime, blue and yellow are exact in the web palette.
COLORREF Quarters(UINT x, UINT y, UINT width, UINT height) {
    static const COLORREF kColours[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255),
                                         RGB(255, 255, 0)};
    // The index picks the quarter: +1 for the right half, +2 for the bottom half. Width 33 gives
    // 33 / 2 = 16, so columns 0–15 are left and 16–32 are right.
    return kColours[(x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0)];
}

COLORREF GreyQuarters(UINT x, UINT y, UINT width, UINT height) {
    static const BYTE kLevels[4] = {0x00, 0x55, 0xAA, 0xFF};
    // Same quarter layout as Quarters, but four grey levels, since an 8-bit grey file cannot hold
    // colours.
    const BYTE level = kLevels[(x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0)];
    return RGB(level, level, level);
}

TEST_F(MclTest, ConvertsEachFormatToA24BitBottomUpBitmap) {
    struct Case {
        const char* name;
        GUID container;
        GUID pixelFormat;
        bool grey;
        int tolerance;
    };
    // Only JPEG has a tolerance, since its lossy coding shifts colours; every lossless format must
    // come back exact. The grey case draws GreyQuarters so its grey file holds what was drawn.
    const Case cases[] = {
        {"png", GUID_ContainerFormatPng, GUID_WICPixelFormat32bppBGRA, false, 0},
        {"png palette", GUID_ContainerFormatPng, GUID_WICPixelFormat8bppIndexed, false, 0},
        {"png grey", GUID_ContainerFormatPng, GUID_WICPixelFormat8bppGray, true, 0},
        {"jpeg", GUID_ContainerFormatJpeg, GUID_WICPixelFormat24bppBGR, false, 40},
        {"gif", GUID_ContainerFormatGif, GUID_WICPixelFormat8bppIndexed, false, 0},
        {"tiff", GUID_ContainerFormatTiff, GUID_WICPixelFormat24bppBGR, false, 0},
        {"bmp", GUID_ContainerFormatBmp, GUID_WICPixelFormat24bppBGR, false, 0},
    };
    // Odd width: every output row needs padding.
    constexpr UINT kWidth = 33;
    constexpr UINT kHeight = 22;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto colourAt = [&c](UINT x, UINT y) {
            return c.grey ? GreyQuarters(x, y, kWidth, kHeight) : Quarters(x, y, kWidth, kHeight);
        };
        // Every case rewrites the same download file, so each conversion reads only this case's
        // image.
        Encode(MakeImage(kWidth, kHeight, colourAt), c.container, c.pixelFormat, download_);
        // A result of an earlier refresh is replaced.
        WriteBytes(converted_, "stale");

        ASSERT_EQ(Convert(converted_, download_), kMclOk);

        const std::string bytes = ReadBytes(converted_);
        // 54 bytes cover the 14-byte file header and the 40-byte info header. Fields are read at 2
        // (file size), 18 (width), 22 (height) and 28 (bit count, low 16 bits).
        ASSERT_GE(bytes.size(), 54u);
        EXPECT_EQ(bytes.substr(0, 2), "BM");
        EXPECT_EQ(U32At(bytes, 2), bytes.size());
        EXPECT_EQ(U32At(bytes, 18), kWidth);
        EXPECT_EQ(U32At(bytes, 22), kHeight); // positive: bottom-up
        EXPECT_EQ(U32At(bytes, 28) & 0xFFFF, 24u);
        // Each row of 33 × 3 = 99 bytes is padded to 100, so the file is 54 + 100 × 22 = 2254
        // bytes, with no palette or gap before the pixels.
        EXPECT_EQ(bytes.size(), 54u + (kWidth * 3 + 3) / 4 * 4 * kHeight);
        EXPECT_FALSE(Exists(converted_ + ".tmp"));

        const Picture picture = LoadBitmapFile(converted_);
        ASSERT_EQ(picture.Width(), int(kWidth));
        ASSERT_EQ(picture.Height(), int(kHeight));
        const std::vector<COLORREF> pixels = ReadPixels(picture);
        // Inside each quarter, away from edges that lossy coding blurs.
        const UINT xs[] = {kWidth / 4, kWidth * 3 / 4};
        const UINT ys[] = {kHeight / 4, kHeight * 3 / 4};
        for (UINT y : ys) {
            for (UINT x : xs) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                ExpectNear(pixels[y * kWidth + x], colourAt(x, y), c.tolerance);
            }
        }
    }
}

TEST_F(MclTest, ComposesATransparentPaletteEntryOverTheButtonFace) {
    // 3 x 1 GIF89a: palette (200, 0, 100), lime, blue; index 0 transparent.
    const char gif[] = "\x47\x49\x46\x38\x39\x61\x03\x00\x01\x00\x81\x00\x00\xc8\x00\x64"
                       "\x00\xff\x00\x00\x00\xff\x00\x00\x00\x21\xf9\x04\x01\x00\x00\x00"
                       "\x00\x2c\x00\x00\x00\x00\x03\x00\x01\x00\x00\x08\x06\x00\x01\x04"
                       "\x10\x10\x10\x00\x3b";
    // sizeof counts the literal's terminating zero, which is not part of the file; hence the minus
    // one.
    WriteBytes(download_, std::string(gif, sizeof(gif) - 1));

    ASSERT_EQ(Convert(converted_, download_), kMclOk);

    const std::vector<COLORREF> pixels = ReadPixels(LoadBitmapFile(converted_));
    ASSERT_EQ(pixels.size(), 3u);
    // The transparent index must be replaced by the button face exactly, not kept as its palette
    // colour.
    ExpectNear(pixels[0], GetSysColor(COLOR_BTNFACE), 0);
    ExpectNear(pixels[1], RGB(0, 255, 0), 0);
    ExpectNear(pixels[2], RGB(0, 0, 255), 0);
}

// The band buffers stay from call to call: what a wider, taller picture left in them must not
// reach a smaller one's rows or their padding.
TEST_F(MclTest, ASmallerPictureAfterALargerOneIsWrittenWhole) {
    const auto white = [](UINT, UINT) { return RGB(255, 255, 255); };
    // A 300 × 200 all-white conversion first fills the reused buffers with nonzero bytes, so any
    // that leak into the small picture show up.
    Encode(MakeImage(300, 200, white), GUID_ContainerFormatPng, GUID_WICPixelFormat32bppBGRA,
           download_);
    ASSERT_EQ(Convert(converted_, download_), kMclOk);

    constexpr UINT kWidth = 33;
    constexpr UINT kHeight = 22;
    const auto colourAt = [](UINT x, UINT y) { return Quarters(x, y, kWidth, kHeight); };
    Encode(MakeImage(kWidth, kHeight, colourAt), GUID_ContainerFormatPng,
           GUID_WICPixelFormat32bppBGRA, download_);
    ASSERT_EQ(Convert(converted_, download_), kMclOk);

    const std::string bytes = ReadBytes(converted_);
    // 100 bytes per row, as in the format test: 99 bytes of pixels and one byte of padding.
    constexpr UINT kStride = (kWidth * 3 + 3) / 4 * 4;
    ASSERT_EQ(bytes.size(), 54u + kStride * kHeight);
    for (UINT row = 0; row < kHeight; ++row) {
        const std::size_t at = 54 + std::size_t{row} * kStride;
        // Exactly one padding byte follows each row's 99 pixel bytes, and it must be zero.
        EXPECT_EQ(bytes.substr(at + kWidth * 3, kStride - kWidth * 3), std::string(1, '\0'))
            << "padding of row " << row;
        // The file's first row is the picture's bottom row, so row 0 holds y = 21.
        const UINT y = kHeight - 1 - row; // bottom-up
        for (UINT x = 0; x < kWidth; ++x) {
            const COLORREF want = colourAt(x, y);
            const std::size_t p = at + x * 3;
            // Each pixel is stored as B, G, R, so the bytes are reversed to build the COLORREF.
            ASSERT_EQ(RGB(static_cast<BYTE>(bytes[p + 2]), static_cast<BYTE>(bytes[p + 1]),
                          static_cast<BYTE>(bytes[p])),
                      want)
                << "pixel " << x << "," << y;
        }
    }
}

TEST_F(MclTest, ComposesTransparentPixelsOverTheButtonFace) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // One pixel each: fully transparent, opaque, and about half covered.
    const BYTE alphas[] = {0, 255, 128};
    const Image image = MakeImage(
        3, 1, [](UINT, UINT) { return RGB(200, 0, 100); }, [&](UINT x, UINT) { return alphas[x]; });
    Encode(image, GUID_ContainerFormatPng, GUID_WICPixelFormat32bppBGRA, download_);

    ASSERT_EQ(Convert(converted_, download_), kMclOk);

    const std::vector<COLORREF> pixels = ReadPixels(LoadBitmapFile(converted_));
    ASSERT_EQ(pixels.size(), 3u);
    ExpectNear(pixels[0], face, 0);
    ExpectNear(pixels[1], RGB(200, 0, 100), 0);
    // Blends alpha 128 with the colour × 128 + ground × 127 over 255, allowing 1 for rounding. For
    // example, red 200 over a ground of 240 gives (25600 + 30480) / 255 = 219.
    const auto half = [](int colour, int ground) { return (colour * 128 + ground * 127) / 255; };
    ExpectNear(
        pixels[2],
        RGB(half(200, GetRValue(face)), half(0, GetGValue(face)), half(100, GetBValue(face))), 1);
}

// A bitmap header that claims a size, with no pixels behind it.
std::string ClaimedBitmap(std::int32_t width, std::int32_t height) {
    // Offsets used: 2 file size, 10 pixel offset, 14 info header size, 18 width, 22 height, 26
    // planes, 28 bit count. The file size and pixel offset are both 54, so no pixel bytes follow.
    // Compression and image size stay zero.
    std::string bytes(54, '\0');
    // Writes value low byte first for size bytes, so 54 becomes 36 00 00 00.
    const auto put = [&bytes](std::size_t offset, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes[offset + i] = static_cast<char>(value >> (8 * i));
        }
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, 54, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    // A negative height is stored as its two's complement, which a bitmap reads as top-down rows.
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return bytes;
}

TEST_F(MclTest, FailuresLeaveNoResultAndRemoveAStaleOne) {
    std::string png;
    {
        // A valid PNG is encoded once and kept in memory for the cut cases. The file is then
        // removed, so the first case starts with no download.
        Encode(MakeImage(40, 30, [](UINT x, UINT y) { return Quarters(x, y, 40, 30); }),
               GUID_ContainerFormatPng, GUID_WICPixelFormat32bppBGRA, download_);
        png = ReadBytes(download_);
        DeleteFileA(download_.c_str());
    }
    struct Case {
        const char* name;
        bool present;
        std::string bytes;
    };
    const Case cases[] = {
        {"missing", false, ""},
        {"empty", true, ""},
        {"html page", true, "<html><head><title>404 Not Found</title></head><body></body></html>"},
        {"truncated png", true, png.substr(0, png.size() / 2)},
        {"png signature only", true, png.substr(0, 8)},
        {"bitmap header without pixels", true, ClaimedBitmap(16, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no download file; only present cases write one.
        DeleteFileA(download_.c_str());
        if (c.present) {
            WriteBytes(download_, c.bytes);
        }
        WriteBytes(converted_, "stale");

        // Each failure may report its own code, so only success is ruled out here.
        EXPECT_NE(Convert(converted_, download_), kMclOk);

        ExpectNoResult();
    }
}

TEST_F(MclTest, RefusesImagesBeyondTheBounds) {
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t height;
    };
    // Headers alone, so the refusal must come from the claimed size. 32769 is one over the largest
    // side. 10001 × 10000 is 100,010,000 pixels, just over 100 million. The top-down case checks
    // that the limit applies to the height's magnitude.
    const Case cases[] = {
        {"too wide", 32769, 1},
        {"too tall", 1, 32769},
        {"over 100 megapixels", 10001, 10000},
        {"over 100 megapixels, top-down", 10000, -10001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(download_, ClaimedBitmap(c.width, c.height));
        WriteBytes(converted_, "stale");

        EXPECT_EQ(Convert(converted_, download_), kMclTooLarge);

        ExpectNoResult();
    }
}

TEST_F(MclTest, AcceptsTheLargestSideAndRefusesOneMore) {
    const auto white = [](UINT, UINT) { return RGB(255, 255, 255); };
    // 8-bit grey keeps a 32768-pixel row cheap to encode. The limit is per side, so 32768 passes
    // and 32769 fails even at one row high.
    Encode(MakeImage(32768, 1, white), GUID_ContainerFormatPng, GUID_WICPixelFormat8bppGray,
           download_);
    ASSERT_EQ(Convert(converted_, download_), kMclOk);
    const Picture picture = LoadBitmapFile(converted_);
    EXPECT_EQ(picture.Width(), 32768);
    EXPECT_EQ(picture.Height(), 1);

    Encode(MakeImage(32769, 1, white), GUID_ContainerFormatPng, GUID_WICPixelFormat8bppGray,
           download_);
    EXPECT_EQ(Convert(converted_, download_), kMclTooLarge);
    ExpectNoResult();
}

TEST_F(MclTest, RejectsBadPathsWithoutTouchingTheSource) {
    Encode(MakeImage(4, 4, [](UINT, UINT) { return RGB(0, 0, 255); }), GUID_ContainerFormatPng,
           GUID_WICPixelFormat32bppBGRA, download_);
    const std::string source = ReadBytes(download_);

    // MclQuickConvert is called directly because Convert takes std::string and cannot pass a null
    // path.
    EXPECT_EQ(MclQuickConvert(nullptr, download_.c_str(), 0, 0, 0, 0, 0), kMclBadArgument);
    EXPECT_EQ(MclQuickConvert(converted_.c_str(), nullptr, 0, 0, 0, 0, 0), kMclBadArgument);
    EXPECT_EQ(Convert("", download_), kMclBadArgument);
    // The same path as source and result is refused, and the checks below confirm the download
    // keeps its bytes.
    EXPECT_EQ(Convert(download_, download_), kMclBadArgument);
    EXPECT_EQ(ReadBytes(download_), source);
    ExpectNoResult();

    // The folder "missing" does not exist, so the result cannot be written, and no temporary may
    // be left behind.
    const std::string unreachable = Path("missing\\1_.bmp");
    EXPECT_EQ(Convert(unreachable, download_), kMclWriteFailed);
    EXPECT_FALSE(Exists(unreachable + ".tmp"));
    EXPECT_EQ(ReadBytes(download_), source);
}

// Lets unique_ptr free a frame set through MclFreeFrames, which the last test shows accepts null.
struct FramesDeleter {
    void operator()(MclFrames* frames) const { MclFreeFrames(frames); }
};
using FramesPtr = std::unique_ptr<MclFrames, FramesDeleter>;

// The frames of a file, with the result code.
std::int32_t ReadFrames(const std::string& path, FramesPtr& out, std::uint32_t flags = 0) {
    // The pointer starts non-null, so the check below proves MclReadFrames writes null on failure
    // instead of leaving the pointer as it was.
    MclFrames* frames = reinterpret_cast<MclFrames*>(1); // must be set to null on failure
    const std::int32_t result = MclReadFrames(path.c_str(), flags, &frames);
    // Resetting out frees whatever it held from an earlier read, so one FramesPtr can serve
    // several reads in a test.
    out.reset(result == kMclOk ? frames : nullptr);
    if (result != kMclOk) {
        EXPECT_EQ(frames, nullptr);
    }
    return result;
}

// A frame's pixels as one letter each: '.' transparent, else K, R, G, B by colour ('?' for
// anything else).
std::string Letters(const MclFrame& frame) {
    // Pixels are 4 bytes B, G, R, A. Any partial alpha gives '?', so a letter string also proves
    // every alpha is 0 or 255.
    std::string letters;
    // Widening to size_t before multiplying, as in MakeImage.
    for (std::size_t i = 0; i < std::size_t{frame.Width} * frame.Height; ++i) {
        const std::uint8_t* p = frame.Pixels + i * 4;
        const COLORREF colour = RGB(p[2], p[1], p[0]);
        if (p[3] == 0) {
            letters += '.';
        } else if (p[3] != 255) {
            letters += '?';
        } else {
            letters += colour == RGB(0, 0, 0)     ? 'K'
                       : colour == RGB(255, 0, 0) ? 'R'
                       : colour == RGB(0, 255, 0) ? 'G'
                       : colour == RGB(0, 0, 255) ? 'B'
                                                  : '?';
        }
    }
    return letters;
}

TEST_F(MclTest, HandsOverEachFrameOfAnAnimatedGif) {
    // Red, green, blue, 300 ms each, looping forever.
    WriteBytes(download_,
               Gif(5, 3, {Solid(5, 3, '1', 30), Solid(5, 3, '2', 30), Solid(5, 3, '3', 30)},
                   NetscapeLoop(0)));

    FramesPtr frames;
    ASSERT_EQ(ReadFrames(download_, frames), kMclOk);
    EXPECT_EQ(frames->CanvasWidth, 5u);
    EXPECT_EQ(frames->CanvasHeight, 3u);
    // The loop extension's 0, meaning forever, comes through as 0.
    EXPECT_EQ(frames->LoopCount, 0);
    EXPECT_EQ(frames->Flags, 0u);
    ASSERT_EQ(frames->FrameCount, 3u);
    const char* const colours[] = {"RRRRRRRRRRRRRRR", "GGGGGGGGGGGGGGG", "BBBBBBBBBBBBBBB"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        const MclFrame& frame = frames->Frames[i];
        EXPECT_EQ(frame.Left, 0u);
        EXPECT_EQ(frame.Top, 0u);
        EXPECT_EQ(frame.Width, 5u);
        EXPECT_EQ(frame.Height, 3u);
        // The GIF delay of 30 hundredths of a second arrives as 300 ms.
        EXPECT_EQ(frame.DelayMs, 300u);
        EXPECT_EQ(frame.Disposal, 0u);
        EXPECT_EQ(frame.Transparent, 0u);
        EXPECT_EQ(Letters(frame), colours[i]);
    }

    // Asked for the first frame only.
    ASSERT_EQ(ReadFrames(download_, frames, kMclFirstFrameOnly), kMclOk);
    ASSERT_EQ(frames->FrameCount, 1u);
    EXPECT_EQ(Letters(frames->Frames[0]), colours[0]);

    // The converted bitmap is the first frame, as before.
    ASSERT_EQ(Convert(converted_, download_), kMclOk);
    const std::vector<COLORREF> pixels = ReadPixels(LoadBitmapFile(converted_));
    ASSERT_EQ(pixels.size(), 15u);
    for (COLORREF pixel : pixels) {
        ExpectNear(pixel, RGB(255, 0, 0), 0);
    }
}

TEST_F(MclTest, HandsOverOffsetsDisposalAndTransparencyThatComposeAsBrowsersDo) {
    GifFrame green{1, 1, 2, 2, "2220", 1, 2, 0}; // index 0 transparent, restore to background
    GifFrame blue{3, 2, 1, 2, "33", 0, 3};       // restore to previous
    WriteBytes(download_, Gif(4, 4, {Solid(4, 4, '1', 30), green, blue, Solid(1, 1, '0', 5)}));

    FramesPtr frames;
    ASSERT_EQ(ReadFrames(download_, frames), kMclOk);
    // No loop extension in this file, which is reported as -1.
    EXPECT_EQ(frames->LoopCount, -1);
    ASSERT_EQ(frames->FrameCount, 4u);
    struct Expected {
        std::uint32_t left, top, width, height, delayMs, disposal, transparent;
        const char* letters;
    };
    // Green's fourth pixel uses its transparent index and shows as '.'. Blue's delay arrives as 0
    // ms and the last frame's as 50 ms. Disposal 2 restores to background and 3 to the previous
    // picture.
    const Expected expected[] = {
        {0, 0, 4, 4, 300, 0, 0, "RRRRRRRRRRRRRRRR"},
        {1, 1, 2, 2, 10, 2, 1, "GGG."},
        {3, 2, 1, 2, 0, 3, 0, "BB"},
        {0, 0, 1, 1, 50, 0, 0, "K"},
    };
    std::vector<SourceFrame> sources;
    for (std::uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        const MclFrame& f = frames->Frames[i];
        const Expected& e = expected[i];
        EXPECT_EQ(f.Left, e.left);
        EXPECT_EQ(f.Top, e.top);
        EXPECT_EQ(f.Width, e.width);
        EXPECT_EQ(f.Height, e.height);
        EXPECT_EQ(f.DelayMs, e.delayMs);
        EXPECT_EQ(f.Disposal, e.disposal);
        EXPECT_EQ(f.Transparent, e.transparent);
        EXPECT_EQ(Letters(f), e.letters);
        // Each SourceFrame views its frame's pixels through a span without copying, so frames must
        // outlive sources and the composition below.
        sources.push_back({f.Left, f.Top, f.Width, f.Height, f.DelayMs, GifDisposal(f.Disposal),
                           std::span(f.Pixels, std::size_t{f.Width} * f.Height * 4)});
    }

    // What the widget will show of them.
    const std::optional<Animation> animation =
        ComposeFrames({frames->CanvasWidth, frames->CanvasHeight}, sources, 1);
    ASSERT_TRUE(animation.has_value());
    // Disposal acts after a frame is shown. After green, its 2 × 2 rectangle is cleared before
    // blue draws at 3,2. After blue, what it covered is put back before K draws at 0,0.
    const char* const composed[] = {
        "RRRRRRRRRRRRRRRR", "RRRRRGGRRGRRRRRR",
        "RRRRR..RR..BRRRB", // green's rectangle cleared to transparent, blue drawn
        "KRRRR..RR..RRRRR", // blue's rectangle back to what it covered
    };
    for (std::size_t i = 0; i < 4; ++i) {
        // A composed canvas is wrapped as an MclFrame only so Letters can read it; the pixels stay
        // in the animation's buffer.
        const MclFrame canvas{0, 0, animation->Width(),        animation->Height(), 0,
                              0, 0, animation->Frame(i).data()};
        EXPECT_EQ(Letters(canvas), composed[i]) << "composed frame " << i;
    }
    // Green's 10 ms and blue's 0 ms both come out as 100 ms from the composer.
    EXPECT_EQ(animation->DelayMs(1), 100u);
    EXPECT_EQ(animation->DelayMs(2), 100u);
}

TEST_F(MclTest, ReadsTheLoopCountAsBrowsersDo) {
    struct Case {
        const char* what;
        std::string extensions;
        std::int32_t loopCount;
    };
    // Another application's extension block, which must be skipped without being taken for a loop
    // count.
    const std::string xmp = std::string("\x21\xFF\x0BXMP DataXMP\x05hello", 20) + '\0';
    // 65535 is the largest value of the loop extension's 16-bit count.
    const Case cases[] = {
        {"no loop extension", "", -1},
        {"five times more", NetscapeLoop(5), 5},
        {"the largest count", NetscapeLoop(65535), 65535},
        {"the other name", NetscapeLoop(2, "ANIMEXTS1.0"), 2},
        {"after another application's", xmp + NetscapeLoop(7), 7},
        {"only another application's", xmp, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(download_,
                   Gif(2, 1, {Solid(2, 1, '1', 10), Solid(2, 1, '2', 10)}, c.extensions));
        FramesPtr frames;
        ASSERT_EQ(ReadFrames(download_, frames), kMclOk);
        EXPECT_EQ(frames->LoopCount, c.loopCount);
        EXPECT_EQ(frames->FrameCount, 2u);
    }
}

// Browsers read a loop extension wherever it stands; the system's decoder may hand over only
// those before the first frame.
TEST_F(MclTest, ReadsALoopCountThatFollowsTheFirstFrame) {
    std::string file = Gif(2, 1, {Solid(2, 1, '1', 10), Solid(2, 1, '2', 10)});
    // The second 21 F9 04 opens the second frame's graphic control extension. Inserting before it
    // places the loop block after the first frame's image.
    const std::size_t second = file.find("\x21\xF9\x04", file.find("\x21\xF9\x04") + 1);
    ASSERT_NE(second, std::string::npos);
    file.insert(second, NetscapeLoop(3));
    WriteBytes(download_, file);

    FramesPtr frames;
    ASSERT_EQ(ReadFrames(download_, frames), kMclOk);
    EXPECT_EQ(frames->LoopCount, 3);
    EXPECT_EQ(frames->FrameCount, 2u);
}

// A first frame smaller than the logical screen shows in its place on the whole screen, the
// rest transparent: over the button face in the converted picture.
TEST_F(MclTest, ConvertsAGifsFirstFrameOnItsLogicalScreen) {
    WriteBytes(download_, Gif(40, 30,
                              {GifFrame{10, 10, 12, 9, std::string(12 * 9, '1'), 10},
                               GifFrame{0, 0, 40, 30, std::string(40 * 30, '2'), 10}}));

    ASSERT_EQ(Convert(converted_, download_), kMclOk);

    const std::string bitmap = ReadBytes(converted_);
    EXPECT_EQ(U32At(bitmap, 18), 40u);
    EXPECT_EQ(U32At(bitmap, 22), 30u);
    const std::vector<COLORREF> pixels = ReadPixels(LoadBitmapFile(converted_));
    ASSERT_EQ(pixels.size(), 40u * 30u);
    struct Case {
        UINT x, y;
        COLORREF colour;
    };
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // The first frame covers columns 10–21 and rows 10–18. The cases lie on each edge and just
    // outside it, plus the two screen corners.
    const Case cases[] = {
        {10, 10, RGB(255, 0, 0)}, {21, 18, RGB(255, 0, 0)}, {9, 10, face}, {10, 9, face},
        {22, 18, face},           {21, 19, face},           {0, 0, face},  {39, 29, face}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel " << c.x << "," << c.y);
        ExpectNear(pixels[c.y * 40 + c.x], c.colour, 0);
    }
}

// A JPEG's APP1 Exif block with one tag, Orientation, as phones and cameras write it.
std::string ExifOrientationSegment(std::uint16_t orientation) {
    std::string tiff("II\x2A\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00", 18);
    PutLe16(tiff, orientation);
    tiff += std::string(6, '\0'); // the value's padding, no next IFD
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    std::string segment("\xFF\xE1", 2);
    // The segment length is big-endian and counts its own two bytes plus the body, as JPEG
    // segments do.
    segment += static_cast<char>((body.size() + 2) >> 8);
    segment += static_cast<char>((body.size() + 2) & 0xFF);
    return segment + body;
}

// Each orientation shows as browsers show it: the quarters (red, lime / blue, yellow as
// stored) turned, the sides swapped for 5 to 8, in the converted picture and the first frame.
TEST_F(MclTest, TurnsAJpegAsItsExifOrientationSays) {
    constexpr UINT kWidth = 80;
    constexpr UINT kHeight = 40;
    const COLORREF colours[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};
    // The stored quarter (0 top left, 1 top right, 2 bottom left, 3 bottom right) that shows
    // in each quarter.
    const int shown[8][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {3, 2, 1, 0}, {2, 3, 0, 1},
                             {0, 2, 1, 3}, {2, 0, 3, 1}, {3, 1, 2, 0}, {1, 3, 0, 2}};
    Encode(
        MakeImage(kWidth, kHeight, [](UINT x, UINT y) { return Quarters(x, y, kWidth, kHeight); }),
        GUID_ContainerFormatJpeg, GUID_WICPixelFormat24bppBGR, download_);
    const std::string plain = ReadBytes(download_);
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(testing::Message() << "orientation " << orientation);
        // The Exif segment goes right after the two-byte start-of-image marker, ahead of
        // everything the encoder wrote.
        WriteBytes(download_,
                   plain.substr(0, 2) + ExifOrientationSegment(orientation) + plain.substr(2));
        // Orientations 5–8 swap the sides, so the 80 × 40 picture comes out 40 × 80.
        const bool swap = orientation >= 5;
        const UINT width = swap ? kHeight : kWidth;
        const UINT height = swap ? kWidth : kHeight;

        ASSERT_EQ(Convert(converted_, download_), kMclOk);
        const std::string bitmap = ReadBytes(converted_);
        ASSERT_EQ(U32At(bitmap, 18), width);
        ASSERT_EQ(U32At(bitmap, 22), height);
        const std::vector<COLORREF> pixels = ReadPixels(LoadBitmapFile(converted_));
        FramesPtr frames;
        ASSERT_EQ(ReadFrames(download_, frames), kMclOk);
        ASSERT_EQ(frames->CanvasWidth, width);
        ASSERT_EQ(frames->CanvasHeight, height);
        const MclFrame& first = frames->Frames[0];
        for (int quarter = 0; quarter < 4; ++quarter) {
            SCOPED_TRACE(testing::Message() << "quarter " << quarter);
            const UINT x = quarter % 2 == 0 ? width / 4 : width * 3 / 4;
            const UINT y = quarter < 2 ? height / 4 : height * 3 / 4;
            const COLORREF expected = colours[shown[orientation - 1][quarter]];
            ExpectNear(pixels[y * width + x], expected, 40);
            // The first frame of a still picture covers the whole canvas, so its pixels are
            // indexed top-down with the canvas width as the row length.
            const std::uint8_t* p = first.Pixels + (std::size_t{y} * width + x) * 4;
            ExpectNear(RGB(p[2], p[1], p[0]), expected, 40);
        }
    }
}

// The player hands each frame to the composer at its offset: a small second frame at 3,2
// shows there, over the first, and nowhere else.
TEST_F(MclTest, ThePlayerShowsASmallLaterFrameAtItsOffset) {
    WriteBytes(download_, Gif(8, 6, {Solid(8, 6, '1', 10), GifFrame{3, 2, 2, 3, "222222", 10}},
                              NetscapeLoop(0)));
    FramesPtr frames;
    ASSERT_EQ(ReadFrames(download_, frames), kMclOk);
    FramePlayer player(nullptr, 1);
    // release hands ownership of the frame set to the player, so frames no longer frees it.
    ASSERT_TRUE(player.Take(frames.release(), true, false));
    ASSERT_TRUE(player.SetShownSize(8, 6));
    ASSERT_TRUE(player.OnTimer()); // the second frame, as its timer would show it

    // A top-down surface, so pixel x, y lies at (y × 8 + x) × 4.
    const BITMAPINFO info = TopDownBitmapInfo(8, 6);
    void* bits = nullptr;
    UniqueBitmap surface(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    ASSERT_TRUE(surface);
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    // The DC's original bitmap is kept and put back before the DC is freed, so the surface is
    // never freed while still selected.
    const HGDIOBJ old = SelectObject(dc.Get(), surface.Get());
    player.Paint(dc.Get(), 0, 0);
    // GdiFlush makes the painting reach the surface's bits before they are read.
    GdiFlush();
    SelectObject(dc.Get(), old);
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    struct Case {
        int x, y;
        COLORREF colour;
    };
    // The second frame covers columns 3–4 and rows 2–4. The cases sit inside it and one pixel
    // outside each of its edges.
    const Case cases[] = {{3, 2, RGB(0, 255, 0)}, {4, 4, RGB(0, 255, 0)}, {2, 2, RGB(255, 0, 0)},
                          {5, 3, RGB(255, 0, 0)}, {3, 1, RGB(255, 0, 0)}, {4, 5, RGB(255, 0, 0)},
                          {0, 0, RGB(255, 0, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel " << c.x << "," << c.y);
        const std::uint8_t* p = pixels + (c.y * 8 + c.x) * 4;
        ExpectNear(RGB(p[2], p[1], p[0]), c.colour, 0);
    }
}

TEST_F(MclTest, GrowsTheCanvasToTheFirstFrameAndClipsTheOthers) {
    WriteBytes(download_,
               Gif(3, 2,
                   {GifFrame{1, 1, 3, 2, "111222", 10}, GifFrame{2, 0, 3, 3, "123123123", 10},
                    GifFrame{9, 9, 1, 1, "3", 10}}));

    // The logical screen is 3 × 2, but the first frame at 1,1 of size 3 × 2 needs 4 × 3, so the
    // canvas grows to fit it.
    FramesPtr frames;
    ASSERT_EQ(ReadFrames(download_, frames), kMclOk);
    EXPECT_EQ(frames->CanvasWidth, 4u);
    EXPECT_EQ(frames->CanvasHeight, 3u);
    ASSERT_EQ(frames->FrameCount, 3u);
    const MclFrame& clipped = frames->Frames[1];
    // The second frame starts at column 2 of a 4-wide canvas, so only 2 of its 3 columns remain:
    // "12" of each "123" row, read as RG.
    EXPECT_EQ(clipped.Width, 2u);
    EXPECT_EQ(clipped.Height, 3u);
    EXPECT_EQ(Letters(clipped), "RGRGRG");
    const MclFrame& outside = frames->Frames[2];
    // A frame entirely outside the canvas keeps its place in the sequence and its 100 ms delay,
    // but has no size and no pixels.
    EXPECT_EQ(outside.Width, 0u);
    EXPECT_EQ(outside.Height, 0u);
    EXPECT_EQ(outside.Pixels, nullptr);
    EXPECT_EQ(outside.DelayMs, 100u);
}

TEST_F(MclTest, HandsOverTheAlphaOfAStillPicture) {
    // Left half transparent, right half opaque; a colour where alpha is 0 stays as written.
    const Image image = MakeImage(
        6, 2, [](UINT x, UINT) { return x < 3 ? RGB(10, 20, 30) : RGB(200, 0, 100); },
        [](UINT x, UINT) { return x < 3 ? BYTE{0} : BYTE{255}; });
    Encode(image, GUID_ContainerFormatPng, GUID_WICPixelFormat32bppBGRA, download_);

    // Both the whole read and the first-frame-only read must give the same single frame.
    for (std::uint32_t flags : {0u, kMclFirstFrameOnly}) {
        FramesPtr frames;
        ASSERT_EQ(ReadFrames(download_, frames, flags), kMclOk);
        EXPECT_EQ(frames->CanvasWidth, 6u);
        EXPECT_EQ(frames->CanvasHeight, 2u);
        EXPECT_EQ(frames->LoopCount, -1);
        ASSERT_EQ(frames->FrameCount, 1u);
        const MclFrame& frame = frames->Frames[0];
        ASSERT_EQ(frame.Width, 6u);
        ASSERT_EQ(frame.Height, 2u);
        // A still picture carries no delay, so 0 ms.
        EXPECT_EQ(frame.DelayMs, 0u);
        const std::vector<BYTE> pixels(frame.Pixels, frame.Pixels + 6 * 2 * 4);
        // A byte-for-byte match with the source. Colours are not premultiplied by alpha, so
        // RGB(10, 20, 30) under alpha 0 survives.
        EXPECT_EQ(pixels, image.bgra);
    }
}

TEST_F(MclTest, RefusesFramesBeyondTheBounds) {
    // 1001 frames of one pixel.
    const std::vector<GifFrame> many(tov::kMaxAnimationFrames + 1, Solid(1, 1, '1', 10));
    WriteBytes(download_, Gif(1, 1, many));
    FramesPtr frames;
    EXPECT_EQ(ReadFrames(download_, frames), kMclTooLarge);
    // Still the first frame, for a picture shown still.
    ASSERT_EQ(ReadFrames(download_, frames, kMclFirstFrameOnly), kMclOk);
    EXPECT_EQ(frames->FrameCount, 1u);

    const std::vector<GifFrame> most(tov::kMaxAnimationFrames, Solid(1, 1, '1', 10));
    WriteBytes(download_, Gif(1, 1, most));
    ASSERT_EQ(ReadFrames(download_, frames), kMclOk);
    EXPECT_EQ(frames->FrameCount, tov::kMaxAnimationFrames);

    // Two 8192 x 8192 canvases are 512 MiB; one is 256 MiB.
    WriteBytes(download_, Gif(8192, 8192, {Solid(1, 1, '1', 10), Solid(1, 1, '2', 10)}));
    // A full read would need two 256 MiB canvases and is refused; the first-frame-only read below
    // needs one.
    EXPECT_EQ(ReadFrames(download_, frames), kMclTooLarge);
    ASSERT_EQ(ReadFrames(download_, frames, kMclFirstFrameOnly), kMclOk);
    EXPECT_EQ(frames->CanvasWidth, 8192u);
}

TEST_F(MclTest, ReadingFramesFailsWithoutAPicture) {
    std::string gif = Gif(2, 1, {Solid(2, 1, '1', 10), Solid(2, 1, '2', 10)});
    struct Case {
        const char* what;
        bool present;
        std::string bytes;
        std::int32_t result;
    };
    const Case cases[] = {
        {"missing", false, "", kMclUnreadable},
        {"empty", true, "", kMclUnreadable},
        {"html page", true, "<html><body>Not Found</body></html>", kMclUnreadable},
        // Wine's decoder reads the whole file at once and gives up on any damage.
        {"cut in its last frame", true, gif.substr(0, gif.size() - 4), kMclUnreadable},
        {"bitmap header too large", true, ClaimedBitmap(32769, 1), kMclTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(download_.c_str());
        if (c.present) {
            WriteBytes(download_, c.bytes);
        }
        FramesPtr frames;
        EXPECT_EQ(ReadFrames(download_, frames), c.result);
    }

    WriteBytes(download_, gif);
    MclFrames* frames = nullptr;
    EXPECT_EQ(MclReadFrames(nullptr, 0, &frames), kMclBadArgument);
    EXPECT_EQ(MclReadFrames("", 0, &frames), kMclBadArgument);
    // A flags value of 2 is refused as an argument.
    EXPECT_EQ(MclReadFrames(download_.c_str(), 2, &frames), kMclBadArgument);
    // After the three refusals above, frames is still null.
    EXPECT_EQ(frames, nullptr);
    EXPECT_EQ(MclReadFrames(download_.c_str(), 0, nullptr), kMclBadArgument);
    // Freeing null must be accepted, with nothing to free.
    MclFreeFrames(nullptr);
}

} // namespace
} // namespace tov::win32
