/*
 * Scales a picture into a top-down DIB section of the requested size. ReadSource gives the scaler
 * a view of the source's rows, top row first, either over the source's own bits or over a 32-bit
 * copy held in SourceRows, which must outlive the scale. ScalePicture then writes into the reused
 * bitmap, or else into a new one, with as many channels as the source view has.
 */
#include "win32/os/scaled_picture.h"

#include "core/image/scale.h"
#include "core/text/error.h"
#include "win32/os/handles.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tov::win32 {

namespace {

// Where the scaler reads a source: straight from the DIB section for plain 24- and 32-bit
// pixels (what the converter writes), else from a 32-bit copy the system makes.
struct SourceRows {
    SourcePixels pixels;
    int channels = 4;
    std::vector<std::uint8_t> copy;
};

void ReadSource(const Picture& picture, SourceRows& source) {
    const DibForm& form = picture.Form();
    const bool plain =
        form.Compression == BI_RGB || (form.Compression == BI_BITFIELDS && form.BitCount == 32);
    const int width = picture.Width();
    const int height = picture.Height();
    if (picture.Bits() != nullptr && plain && (form.BitCount == 24 || form.BitCount == 32)) {
        source.channels = form.BitCount / 8;
        const auto stride = static_cast<std::ptrdiff_t>(BitmapStride(width, source.channels));
        const auto* bits = static_cast<const std::uint8_t*>(picture.Bits());
        // A positive height means a bottom-up DIB, so the view starts at the last row and steps
        // back by the stride, giving rows top first: with height 3 and stride 12 it starts at byte
        // 24 and moves by -12.
        source.pixels = form.Height < 0
                            ? SourcePixels{bits, width, height, stride}
                            : SourcePixels{bits + (height - 1) * stride, width, height, -stride};
        return;
    }
    source.channels = 4;
    source.copy.resize(BitmapStride(width, 4) * static_cast<std::size_t>(height));
    BITMAPINFO info = TopDownBitmapInfo(width, height);
    const UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    // GetDIBits returns the number of rows it copied, so anything short of all of them counts as a
    // failure, as does a missing memory DC.
    if (!dc || GetDIBits(dc.Get(), picture.Handle(), 0, static_cast<UINT>(height),
                         source.copy.data(), &info, DIB_RGB_COLORS) != height) {
        throw Error("Out of system resources");
    }
    source.pixels = SourcePixels{source.copy.data(), width, height,
                                 static_cast<std::ptrdiff_t>(BitmapStride(width, 4))};
}

} // namespace

Picture ScalePicture(const Picture& source, int width, int height, Picture& reuse) {
    SourceRows rows;
    ReadSource(source, rows);

    DibForm form;
    form.Width = width;
    // The negative height makes the new DIB top-down, which matches the positive stride given to
    // the target.
    form.Height = -height;
    form.BitCount = static_cast<std::uint16_t>(rows.channels * 8);
    form.Compression = BI_RGB;
    const auto stride = static_cast<std::ptrdiff_t>(BitmapStride(width, rows.channels));
    const auto scaleInto = [&](void* bits) {
        ScalePixels(rows.pixels,
                    TargetPixels{static_cast<std::uint8_t*>(bits), width, height, stride},
                    rows.channels);
        GdiFlush();
    };
    if (void* bits = reuse.BitsOf(form)) {
        // No GDI call may still be drawing from it.
        GdiFlush();
        scaleInto(bits);
        return std::move(reuse);
    }
    const BITMAPINFO info = TopDownBitmapInfo(width, height, form.BitCount);
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // Both the handle and the bits pointer are checked before any pixel is written.
    if (!bitmap || bits == nullptr) {
        throw Error("Out of system resources");
    }
    scaleInto(bits);
    return Picture(std::move(bitmap), width, height, bits, form);
}

} // namespace tov::win32
