// The bitmap file loader's header checks.
//
// Input: the file. What is accepted has a size within the limits and all its pixels, rows of
// aligned strides, inside the file; no read goes past its end.

#include "core/image/bitmap_header.h"
#include "core/text/error.h"
#include "fuzz_check.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int reads = 0;
    // Any range past the file's end throws the loader's own invalid-image error. Testing offset >
    // size first keeps size - offset from wrapping.
    const tov::ReadExactly read = [&](std::uint64_t offset, void* buffer, std::size_t length) {
        ++reads;
        if (offset > size || size - offset < length) {
            throw tov::Error("Bitmap image is not valid");
        }
        std::memcpy(buffer, data + offset, length);
    };
    tov::BitmapLayout layout;
    try {
        layout = tov::ReadBitmapLayout(size, read);
    } catch (const tov::Error& e) {
        // Every rejection must carry this one message, so no other error text can escape the
        // loader.
        TOV_FUZZ_CHECK(std::string(e.what()) == "Bitmap image is not valid");
        return 0;
    }
    TOV_FUZZ_CHECK(reads <= 3);
    TOV_FUZZ_CHECK(layout.Width >= 1 && layout.Width <= tov::kMaxBitmapSide);
    TOV_FUZZ_CHECK(layout.Rows >= 1 && layout.Rows <= tov::kMaxBitmapSide);
    TOV_FUZZ_CHECK(layout.Height == layout.Rows || layout.Height == -layout.Rows);
    TOV_FUZZ_CHECK(std::int64_t{layout.Width} * layout.Rows <= tov::kMaxBitmapPixels);
    // The row length in bits, rounded up to a multiple of 32 and given in bytes. For example,
    // width 3 at 24 bits is 72 bits, which becomes (72+31)/32 = 3 words, or 12 bytes.
    const std::uint64_t stride = (std::uint64_t(layout.Width) * layout.BitCount + 31) / 32 * 4;
    TOV_FUZZ_CHECK(stride >= std::uint64_t(layout.Width) * layout.BitCount / 8);
    TOV_FUZZ_CHECK(layout.ImageBytes == stride * std::uint64_t(layout.Rows));
    // The pixels start after the 14-byte file header and the 40-byte info header.
    TOV_FUZZ_CHECK(layout.PixelOffset >= 14 + 40);
    TOV_FUZZ_CHECK(layout.PixelOffset + layout.ImageBytes <= size);
    if (layout.BitCount <= 8) {
        // A palette of 8 or fewer bits per pixel is full, with 1 << BitCount entries, and the
        // fourth byte of each four-byte entry must be zero.
        TOV_FUZZ_CHECK(layout.ColoursUsed == 1u << layout.BitCount);
        for (std::size_t i = 3; i < layout.Colours.size(); i += 4) {
            TOV_FUZZ_CHECK(layout.Colours[i] == 0);
        }
    } else {
        TOV_FUZZ_CHECK(layout.ColoursUsed == 0);
        TOV_FUZZ_CHECK(layout.Compression == tov::kBitmapRgb ||
                       layout.Compression == tov::kBitmapBitFields);
    }
    return 0;
}
