/*
 * Reads a picture's frames into one heap block that MclFreeFrames releases. ReadFrames opens the
 * download and decides how many frames to take: every frame of a GIF unless only the first is
 * asked for, otherwise one. It then finds each frame's decode object, size and GIF placement,
 * sizes a canvas from the logical screen and the first frame, and clips every frame to that
 * canvas. Finally it packs the header, the frame records and the BGRA pixels into one allocation.
 * A non-GIF first frame is turned by its JPEG EXIF orientation. Frames that cannot be found or
 * read end the list and set kMclFramesCut instead of failing, unless no frame remains.
 */
#include "mcl/frame_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/image/frame_composer.h"
#include "core/image/gif_blocks.h"
#include "core/image/gif_loop.h"
#include "core/image/orientation.h"
#include "mcl/download.h"

namespace tov::mcl {

using namespace tov::win32;

namespace {

// A metadata value, cleared when it goes.
class PropertyValue {
public:
    PropertyValue() { PropVariantInit(&value_); }
    ~PropertyValue() { PropVariantClear(&value_); }
    PropertyValue(const PropertyValue&) = delete;
    PropertyValue& operator=(const PropertyValue&) = delete;
    // Clears any earlier value first, so one PropertyValue can be reused for several queries
    // without leaking what it held.
    PROPVARIANT* Put() {
        PropVariantClear(&value_);
        return &value_;
    }
    const PROPVARIANT& Get() const { return value_; }

private:
    PROPVARIANT value_;
};

std::vector<std::uint8_t> ReadBytes(IWICMetadataQueryReader* reader, const wchar_t* name) {
    PropertyValue value;
    // Only a byte vector counts. A null reader, a failed query or any other type gives an empty
    // vector, which callers treat as absent.
    if (reader == nullptr || FAILED(reader->GetMetadataByName(name, value.Put())) ||
        value.Get().vt != (VT_VECTOR | VT_UI1)) {
        return {};
    }
    const CAUB& bytes = value.Get().caub;
    return std::vector<std::uint8_t>(bytes.pElems, bytes.pElems + bytes.cElems);
}

// The first NETSCAPE2.0 loop count among the application extensions the decoder hands over.
// Wine's hands over only those before the first frame: when it has none, the file's own blocks
// are walked.
std::optional<std::uint16_t> LoopCount(IWICMetadataQueryReader* reader, const FileView& view) {
    // Probes /[0]appext/, /[1]appext/ and so on. The first index without an Application block ends
    // the search, and 64 bounds it.
    constexpr int kMaxExtensions = 64;
    for (int i = 0; i < kMaxExtensions; ++i) {
        const std::wstring at = L"/[" + std::to_wstring(i) + L"]appext/";
        const std::vector<std::uint8_t> application =
            ReadBytes(reader, (at + L"Application").c_str());
        if (application.empty()) {
            break;
        }
        // An extension for which GifLoopCount gives nothing is passed over, and the next index is
        // tried.
        if (const auto count =
                tov::GifLoopCount(application, ReadBytes(reader, (at + L"Data").c_str()))) {
            return count;
        }
    }
    // Without mapped bytes there is nothing to walk, so the count stays unknown and ReadFrames
    // reports -1.
    if (view.Data() == nullptr) {
        return std::nullopt;
    }
    return tov::GifFileLoopCount({view.Data(), view.Size()});
}

// One frame as found before its pixels are read.
struct FoundFrame {
    ComPtr<IWICBitmapFrameDecode> Decode;
    UINT Width = 0; // the frame's own size
    UINT Height = 0;
    int Orientation = 1; // the sides above are as shown
    // The record handed over. For GIFs, its place, delay, disposal and transparency are filled by
    // FindFrames; its Width and Height are set later by ClipToCanvas.
    MclFrame Frame{};
};

constexpr std::size_t kPixelAlign = 16;

// Rounds up to a multiple of 16, which the mask can do because 16 is a power of two. For example,
// 40 becomes 48 and 48 stays 48, so every pixel area starts 16-byte aligned.
std::size_t AlignUp(std::size_t size) {
    return (size + kPixelAlign - 1) & ~(kPixelAlign - 1);
}

// How many frames to hand over: only a GIF's frames are an animation (an icon's are its
// sizes, a TIFF's its pages).
UINT WantedFrames(IWICBitmapDecoder* decoder, bool gif, std::uint32_t flags) {
    UINT available = 0;
    Check(decoder->GetFrameCount(&available), kMclUnreadable, "no frames");
    if (available == 0) {
        throw ConvertError(kMclUnreadable, "no frames");
    }
    // A GIF gives every frame unless kMclFirstFrameOnly is set; any other format gives only its
    // first.
    const UINT wanted = gif && (flags & kMclFirstFrameOnly) == 0 ? available : 1;
    // The limit applies to the wanted count, so a many-framed GIF read with kMclFirstFrameOnly is
    // not refused.
    if (wanted > tov::kMaxAnimationFrames) {
        throw ConvertError(kMclTooLarge, "too many frames");
    }
    return wanted;
}

// The frames up to the first that cannot be had (cut is then set), with their places.
std::vector<FoundFrame> FindFrames(IWICBitmapDecoder* decoder, const FileView& view, UINT wanted,
                                   bool gif, bool& cut) {
    std::vector<FoundFrame> found;
    found.reserve(wanted);
    for (UINT i = 0; i < wanted; ++i) {
        FoundFrame next;
        // A frame that cannot be fetched or sized, or is too large, ends the list there; later
        // frames are dropped even if they could be read.
        if (FAILED(decoder->GetFrame(i, next.Decode.Put())) ||
            FAILED(next.Decode->GetSize(&next.Width, &next.Height)) ||
            TooLarge(next.Width, next.Height)) {
            cut = true;
            break;
        }
        if (gif) {
            ComPtr<IWICMetadataQueryReader> reader;
            if (FAILED(next.Decode->GetMetadataQueryReader(reader.Put()))) {
                // Leaves reader null after a failed query, so ReadNumber gives nothing and every
                // field below falls back to 0.
                reader.Reset();
            }
            next.Frame.Left = ReadNumber(reader.Get(), L"/imgdesc/Left").value_or(0);
            next.Frame.Top = ReadNumber(reader.Get(), L"/imgdesc/Top").value_or(0);
            // The stored delay is in hundredths of a second; for example, 7 becomes 70 ms.
            next.Frame.DelayMs = ReadNumber(reader.Get(), L"/grctlext/Delay").value_or(0) * 10;
            next.Frame.Disposal = ReadNumber(reader.Get(), L"/grctlext/Disposal").value_or(0);
            next.Frame.Transparent =
                ReadNumber(reader.Get(), L"/grctlext/TransparencyFlag").value_or(0) != 0 ? 1 : 0;
        }
        found.push_back(std::move(next));
    }
    // Only a non-GIF's first frame is oriented, and for those it is the only frame read. Its Width
    // and Height become the shown sides: a stored 4000 x 3000 frame with orientation 6 becomes
    // 3000 x 4000.
    if (!gif && !found.empty()) {
        FoundFrame& first = found[0];
        first.Orientation = FrameOrientation(decoder, first.Decode.Get(), view);
        if (tov::SwapsSides(first.Orientation)) {
            std::swap(first.Width, first.Height);
        }
    }
    // Reached only when the first frame itself failed, since the loop stops at the first failure.
    if (found.empty()) {
        throw ConvertError(kMclUnreadable, "no first frame");
    }
    return found;
}

// The logical screen grown to the first frame, within the bounds for all the frames.
tov::CanvasSize FramesCanvas(IWICMetadataQueryReader* screen,
                             const std::vector<FoundFrame>& found) {
    tov::SourceFrame first;
    first.Left = found[0].Frame.Left;
    first.Top = found[0].Frame.Top;
    first.Width = found[0].Width;
    first.Height = found[0].Height;
    // With a null screen reader, as for every non-GIF, both screen sides read as 0 and
    // AnimationCanvas gets only the first frame's place and size.
    const tov::CanvasSize canvas =
        tov::AnimationCanvas(ReadNumber(screen, L"/logscrdesc/Width").value_or(0),
                             ReadNumber(screen, L"/logscrdesc/Height").value_or(0), first);
    if (canvas.Width == 0 || canvas.Height == 0) {
        throw ConvertError(kMclUnreadable, "empty image");
    }
    // Counts four bytes a pixel for every frame, in 64 bits; for example, a 1000 x 1000 canvas
    // with 300 frames needs 1,200,000,000 bytes.
    if (TooLarge(canvas.Width, canvas.Height) ||
        std::uint64_t{canvas.Width} * canvas.Height * 4 * found.size() > tov::kMaxAnimationBytes) {
        throw ConvertError(kMclTooLarge, "frames too large");
    }
    return canvas;
}

// Clips each frame to the canvas, so its pixels are never more than a canvas; the size of the
// block that holds them all.
std::size_t ClipToCanvas(std::vector<FoundFrame>& found, tov::CanvasSize canvas) {
    // The first aligned part holds the MclFrames header and the frame records; each frame's pixels
    // then take their own aligned part.
    std::size_t size = AlignUp(sizeof(MclFrames) + sizeof(MclFrame) * found.size());
    for (FoundFrame& frame : found) {
        MclFrame& f = frame.Frame;
        // A frame that starts at or past the canvas's right or bottom edge keeps a clamped place
        // but no pixels.
        if (f.Left >= canvas.Width || f.Top >= canvas.Height) {
            f.Left = std::min(f.Left, canvas.Width);
            f.Top = std::min(f.Top, canvas.Height);
            f.Width = 0;
            f.Height = 0;
        } else {
            // For example, a 300-wide frame at Left 200 on a 400-wide canvas keeps min(300, 200) =
            // 200 columns.
            f.Width = std::min(frame.Width, canvas.Width - f.Left);
            f.Height = std::min(frame.Height, canvas.Height - f.Top);
        }
        // Computed exactly as PackFrames advances its pixel pointer, so the block is as large as
        // what is written into it.
        size += AlignUp(std::size_t{f.Width} * f.Height * 4);
    }
    return size;
}

// One block (header, frames, pixels), so that MclFreeFrames has one thing to free; the frames
// end before the first whose pixels cannot be read (cut is then set).
MclFrames* PackFrames(IWICImagingFactory* factory, const std::vector<FoundFrame>& found,
                      std::size_t size, bool& cut) {
    // Taken from the process heap so that MclFreeFrames can release the whole block with one
    // HeapFree.
    auto* block = static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (block == nullptr) {
        throw ConvertError(kMclFailed, "out of memory");
    }
    auto* header = reinterpret_cast<MclFrames*>(block);
    auto* frames = reinterpret_cast<MclFrame*>(block + sizeof(MclFrames));
    // The same offset that ClipToCanvas started its size from.
    std::uint8_t* pixels = block + AlignUp(sizeof(MclFrames) + sizeof(MclFrame) * found.size());
    std::size_t count = 0;
    for (const FoundFrame& frame : found) {
        MclFrame& out = frames[count];
        out = frame.Frame;
        // A frame with no pixels keeps a null Pixels and takes no space in the block.
        out.Pixels = nullptr;
        if (out.Width > 0 && out.Height > 0) {
            // out.Width and out.Height hold the shown sides, so for sides-swapping orientations
            // they are swapped back to the stored sides that ReadOrientedPixels expects. The
            // turned pixels come back in a vector and are copied into the block.
            if (frame.Orientation != 1) {
                const bool swap = tov::SwapsSides(frame.Orientation);
                std::vector<std::uint8_t> turned;
                if (!ReadOrientedPixels(factory, frame.Decode.Get(), swap ? out.Height : out.Width,
                                        swap ? out.Width : out.Height, frame.Orientation, turned)) {
                    // The frames before this one stay, count stops here, and the rest of the block
                    // goes unused.
                    cut = true;
                    break;
                }
                std::memcpy(pixels, turned.data(), turned.size());
            } else if (!ReadStraightPixels(factory, frame.Decode.Get(), out.Width, out.Height,
                                           pixels)) {
                cut = true;
                break;
            }
            out.Pixels = pixels;
            pixels += AlignUp(std::size_t{out.Width} * out.Height * 4);
        }
        ++count;
    }
    // When even the first frame could not be read, nothing is handed over, so the block is freed
    // before throwing.
    if (count == 0) {
        HeapFree(GetProcessHeap(), 0, block);
        throw ConvertError(kMclUnreadable, "first frame not readable");
    }
    // Frames points into the same block, just past the header.
    header->FrameCount = static_cast<std::uint32_t>(count);
    header->Frames = frames;
    return header;
}

} // namespace

std::optional<std::uint32_t> ReadNumber(IWICMetadataQueryReader* reader, const wchar_t* name) {
    PropertyValue value;
    if (reader == nullptr || FAILED(reader->GetMetadataByName(name, value.Put()))) {
        return std::nullopt;
    }
    const PROPVARIANT& v = value.Get();
    // Only unsigned 8-, 16- and 32-bit values and booleans count as numbers; a boolean gives 1 or
    // 0, and any other type gives nothing.
    switch (v.vt) {
    case VT_UI1:
        return v.bVal;
    case VT_UI2:
        return v.uiVal;
    case VT_UI4:
        return v.ulVal;
    case VT_BOOL:
        return v.boolVal != VARIANT_FALSE ? 1u : 0u;
    default:
        return std::nullopt;
    }
}

bool ReadStraightPixels(IWICImagingFactory* factory, IWICBitmapFrameDecode* decode, UINT width,
                        UINT height, std::uint8_t* out) {
    const WICRect rect{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    const UINT stride = width * 4;
    // An 8-bit palette frame (every GIF frame) is read as its indices and looked up in its
    // palette, whose transparent entry has alpha 0: cheaper than converting every pixel.
    WICPixelFormatGUID format{};
    ComPtr<IWICPalette> palette;
    WICColor colours[256] = {};
    UINT count = 0;
    if (SUCCEEDED(decode->GetPixelFormat(&format)) && format == GUID_WICPixelFormat8bppIndexed &&
        SUCCEEDED(factory->CreatePalette(palette.Put())) &&
        SUCCEEDED(decode->CopyPalette(palette.Get())) &&
        SUCCEEDED(palette->GetColors(256, colours, &count))) {
        // Entries past the palette's count become opaque black, so any index a frame holds gives a
        // defined colour.
        std::fill(colours + count, colours + 256, 0xFF000000u);
        // Rows per band: a 1000-pixel-wide frame gets 65536 / 1000 = 65 rows of one-byte indices.
        // The clamp keeps at least one row for very wide frames and at most the frame's height.
        const UINT bandRows = std::clamp<UINT>(static_cast<UINT>(kBandBytes / width), 1, height);
        std::vector<BYTE> band(std::size_t{width} * bandRows);
        for (UINT top = 0; top < height; top += bandRows) {
            const UINT rows = std::min(bandRows, height - top);
            const WICRect part{0, static_cast<INT>(top), rect.Width, static_cast<INT>(rows)};
            if (FAILED(decode->CopyPixels(&part, width, static_cast<UINT>(width * rows),
                                          band.data()))) {
                return false;
            }
            // Output rows are full width, so the band starts at top times the four-byte-per-pixel
            // stride.
            std::uint8_t* row = out + std::size_t{top} * stride;
            // The band and the output are both contiguous full-width rows, so one loop over width
            // * rows indices covers the whole band.
            for (std::size_t i = 0; i < std::size_t{width} * rows; ++i) {
                // WICColor is 0xAARRGGBB: in memory, little-endian, B G R A.
                std::memcpy(row + i * 4, &colours[band[i]], 4);
            }
        }
        return true;
    }
    // Any other format, or a palette that cannot be read, goes through a converter to 32-bit BGRA
    // in one copy of the whole rectangle.
    ComPtr<IWICFormatConverter> converter;
    return SUCCEEDED(factory->CreateFormatConverter(converter.Put())) &&
           SUCCEEDED(converter->Initialize(decode, GUID_WICPixelFormat32bppBGRA,
                                           WICBitmapDitherTypeNone, nullptr, 0.0,
                                           WICBitmapPaletteTypeCustom)) &&
           SUCCEEDED(converter->CopyPixels(&rect, stride, stride * height, out));
}

int FrameOrientation(IWICBitmapDecoder* decoder, IWICBitmapFrameDecode* frame,
                     const FileView& view) {
    GUID container{};
    // Only a JPEG container is checked; every other format is shown as stored.
    if (FAILED(decoder->GetContainerFormat(&container)) || container != GUID_ContainerFormatJpeg) {
        return 1;
    }
    ComPtr<IWICMetadataQueryReader> reader;
    if (SUCCEEDED(frame->GetMetadataQueryReader(reader.Put()))) {
        // Tag 274 is the EXIF orientation tag in the APP1 block's IFD.
        if (const auto tag = ReadNumber(reader.Get(), L"/app1/ifd/{ushort=274}")) {
            return tov::ShownOrientation(*tag);
        }
    }
    // Wine's decoder has no metadata reader for a JPEG: the tag is read from the file.
    if (view.Data() == nullptr) {
        // With no mapped bytes to search, the picture is shown as stored.
        return 1;
    }
    return tov::JpegExifOrientation({view.Data(), view.Size()});
}

bool ReadOrientedPixels(IWICImagingFactory* factory, IWICBitmapFrameDecode* decode, UINT width,
                        UINT height, int orientation, std::vector<std::uint8_t>& out) {
    // Indexed by orientation minus 1, so the orientation must be 1 to 8; for example, 6 picks
    // Rotate90.
    static constexpr WICBitmapTransformOptions kTransforms[] = {
        WICBitmapTransformRotate0,
        WICBitmapTransformFlipHorizontal,
        WICBitmapTransformRotate180,
        WICBitmapTransformFlipVertical,
        static_cast<WICBitmapTransformOptions>(WICBitmapTransformRotate90 |
                                               WICBitmapTransformFlipHorizontal),
        WICBitmapTransformRotate90,
        static_cast<WICBitmapTransformOptions>(WICBitmapTransformRotate270 |
                                               WICBitmapTransformFlipHorizontal),
        WICBitmapTransformRotate270,
    };
    const bool swap = tov::SwapsSides(orientation);
    // width and height are the stored sides, but the flip-rotator gives the shown ones. A stored
    // 4000 x 3000 frame with orientation 6 is copied 3000 wide with a 12000-byte stride.
    const UINT shownWidth = swap ? height : width;
    const UINT shownHeight = swap ? width : height;
    // The byte count is the same either way, since the sides only swap.
    out.resize(std::size_t{width} * height * 4);
    ComPtr<IWICFormatConverter> converter;
    ComPtr<IWICBitmapFlipRotator> rotator;
    const WICRect whole{0, 0, static_cast<INT>(shownWidth), static_cast<INT>(shownHeight)};
    if (SUCCEEDED(factory->CreateFormatConverter(converter.Put())) &&
        SUCCEEDED(converter->Initialize(decode, GUID_WICPixelFormat32bppBGRA,
                                        WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom)) &&
        SUCCEEDED(factory->CreateBitmapFlipRotator(rotator.Put())) &&
        SUCCEEDED(rotator->Initialize(converter.Get(), kTransforms[orientation - 1])) &&
        SUCCEEDED(rotator->CopyPixels(&whole, shownWidth * 4, static_cast<UINT>(out.size()),
                                      out.data()))) {
        return true;
    }
    // Wine's flip-rotator turns no picture but by a vertical flip.
    if (!ReadStraightPixels(factory, decode, width, height, out.data())) {
        return false;
    }
    // The straight read fills out in the stored layout; Orient then rebuilds it in the shown
    // layout.
    out = tov::Orient(out, width, height, orientation);
    return true;
}

MclFrames* ReadFrames(const char* downloadPath, std::uint32_t flags) {
    // A null or empty path, or any flag other than kMclFirstFrameOnly, is refused before the file
    // is touched.
    if (downloadPath == nullptr || *downloadPath == '\0' || (flags & ~kMclFirstFrameOnly) != 0) {
        throw ConvertError(kMclBadArgument, "bad argument");
    }
    OpenedDownload opened(downloadPath);
    IWICBitmapDecoder* const decoder = opened.decoder.Get();
    GUID container{};
    const bool gif =
        SUCCEEDED(decoder->GetContainerFormat(&container)) && container == GUID_ContainerFormatGif;
    const UINT wanted = WantedFrames(decoder, gif, flags);
    ComPtr<IWICMetadataQueryReader> screen;
    // The logical screen and the loop count come from the container's metadata and are read only
    // for GIFs; a failed query leaves screen null.
    if (gif && FAILED(decoder->GetMetadataQueryReader(screen.Put()))) {
        screen.Reset();
    }
    bool cut = false;
    std::vector<FoundFrame> found = FindFrames(decoder, *opened.view, wanted, gif, cut);
    const tov::CanvasSize canvas = FramesCanvas(screen.Get(), found);
    const std::size_t size = ClipToCanvas(found, canvas);
    MclFrames* const header = PackFrames(opened.factory.Get(), found, size, cut);
    const std::optional<std::uint16_t> loops =
        gif ? LoopCount(screen.Get(), *opened.view) : std::nullopt;
    header->CanvasWidth = canvas.Width;
    header->CanvasHeight = canvas.Height;
    // -1 when no loop count was found or the picture is not a GIF.
    header->LoopCount = loops ? std::int32_t{*loops} : -1;
    // cut may have been set by FindFrames or by PackFrames.
    header->Flags = cut ? kMclFramesCut : 0;
    return header;
}

} // namespace tov::mcl
