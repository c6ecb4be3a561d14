#include "mcl/converter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/image/alpha.h"
#include "core/image/frame_composer.h"
#include "core/image/orientation.h"
#include "mcl/download.h"
#include "mcl/frame_reader.h"
#include "win32/os/mcl_def.h"

namespace tov::mcl {

using namespace tov::win32;

namespace {

// The file being written; removed again unless it was committed under its
// final name, so a failed conversion leaves nothing half-written behind.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {
        handle_ = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            throw ConvertError(kMclWriteFailed, "cannot create " + path_);
        }
    }
    ~TempFile() {
        Close();
        if (!committed_) {
            DeleteFileA(path_.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void Write(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const BYTE*>(data);
        while (size > 0) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(handle_, bytes, chunk, &written, nullptr) || written == 0) {
                throw ConvertError(kMclWriteFailed, "cannot write " + path_);
            }
            bytes += written;
            size -= written;
        }
    }

    void CommitAs(const char* finalPath) {
        if (!Close()) {
            throw ConvertError(kMclWriteFailed, "cannot write " + path_);
        }
        if (!MoveFileExA(path_.c_str(), finalPath, MOVEFILE_REPLACE_EXISTING)) {
            throw ConvertError(kMclWriteFailed, std::string("cannot create ") + finalPath);
        }
        committed_ = true;
    }

private:
    bool Close() {
        if (handle_ == INVALID_HANDLE_VALUE) {
            return true;
        }
        const bool closed = CloseHandle(handle_) != FALSE;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

    std::string path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool committed_ = false;
};

void DeleteIfPresent(const char* path) {
    if (DeleteFileA(path)) {
        return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        throw ConvertError(kMclWriteFailed, std::string("cannot remove ") + path);
    }
}

// The frame's palette as blue, green, red (and a zero) in memory, composed over the ground,
// when the frame is 8-bit indexed and its palette can be read; indices past the palette read as
// black.
std::optional<std::array<std::uint32_t, 256>> ComposedPalette(IWICImagingFactory* factory,
                                                              IWICBitmapFrameDecode* frame,
                                                              BYTE blue, BYTE green, BYTE red) {
    WICPixelFormatGUID format{};
    if (FAILED(frame->GetPixelFormat(&format)) || format != GUID_WICPixelFormat8bppIndexed) {
        return std::nullopt;
    }
    ComPtr<IWICPalette> palette;
    WICColor colours[256] = {};
    UINT count = 0;
    if (FAILED(factory->CreatePalette(palette.Put())) ||
        FAILED(frame->CopyPalette(palette.Get())) ||
        FAILED(palette->GetColors(256, colours, &count))) {
        return std::nullopt;
    }
    std::array<std::uint32_t, 256> composed{};
    for (UINT i = 0; i < 256; ++i) {
        const WICColor argb = i < count ? colours[i] : 0xFF000000u;
        const BYTE alpha = static_cast<BYTE>(argb >> 24);
        const BYTE bgr[4] = {tov::OverGround(static_cast<BYTE>(argb), alpha, blue),
                             tov::OverGround(static_cast<BYTE>(argb >> 8), alpha, green),
                             tov::OverGround(static_cast<BYTE>(argb >> 16), alpha, red), 0};
        std::memcpy(&composed[i], bgr, 4);
    }
    return composed;
}

void CheckPaths(const char* convertedPath, const char* downloadPath) {
    if (convertedPath == nullptr || downloadPath == nullptr || *convertedPath == '\0' ||
        *downloadPath == '\0') {
        throw ConvertError(kMclBadArgument, "a path is missing");
    }
    // Removing the old result first would otherwise destroy the source.
    if (lstrcmpiA(convertedPath, downloadPath) == 0) {
        throw ConvertError(kMclBadArgument, "source and result are the same file");
    }
}

// Where the rows come from: the decoder's pixels (8-bit indices looked up in Palette, or
// straight BGRA), or a composed picture in memory (straight BGRA).
struct PixelRows {
    UINT Width = 0;
    UINT Height = 0;
    IWICBitmapSource* Source = nullptr;
    const std::uint8_t* Memory = nullptr;
    std::optional<std::array<std::uint32_t, 256>> Palette;
};

// A GIF's first frame on its logical screen, when it does not cover the screen from 0,0:
// browsers show the whole screen, and what the frame leaves is transparent.
std::optional<tov::Animation> FirstFrameOnScreen(IWICImagingFactory* factory,
                                                 IWICBitmapDecoder* decoder,
                                                 IWICBitmapFrameDecode* frame, UINT width,
                                                 UINT height) {
    GUID container{};
    if (FAILED(decoder->GetContainerFormat(&container)) || container != GUID_ContainerFormatGif) {
        return std::nullopt;
    }
    ComPtr<IWICMetadataQueryReader> screen;
    ComPtr<IWICMetadataQueryReader> place;
    if (FAILED(decoder->GetMetadataQueryReader(screen.Put()))) {
        screen.Reset();
    }
    if (FAILED(frame->GetMetadataQueryReader(place.Put()))) {
        place.Reset();
    }
    tov::SourceFrame first;
    first.Left = ReadNumber(place.Get(), L"/imgdesc/Left").value_or(0);
    first.Top = ReadNumber(place.Get(), L"/imgdesc/Top").value_or(0);
    first.Width = width;
    first.Height = height;
    const tov::CanvasSize canvas =
        tov::AnimationCanvas(ReadNumber(screen.Get(), L"/logscrdesc/Width").value_or(0),
                             ReadNumber(screen.Get(), L"/logscrdesc/Height").value_or(0), first);
    if (first.Left == 0 && first.Top == 0 && canvas.Width == width && canvas.Height == height) {
        return std::nullopt;
    }
    if (TooLarge(canvas.Width, canvas.Height)) {
        throw ConvertError(kMclTooLarge, "image too large");
    }
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    if (!ReadStraightPixels(factory, frame, width, height, pixels.data())) {
        throw ConvertError(kMclUnreadable, "pixels not readable");
    }
    first.Pixels = pixels;
    std::optional<tov::Animation> composed =
        tov::ComposeFrames(canvas, std::span(&first, 1), tov::kPlayForever);
    if (!composed) {
        throw ConvertError(kMclTooLarge, "image too large");
    }
    return composed;
}

// An 8-bit palette frame (GIF, palette PNG) is read as its indices, each looked up in the
// palette composed over the ground once: far cheaper than WIC's conversion of every pixel.
// Every other source goes through 32bppBGRA: straight 24-bit conversion fails for palette and
// grey sources under some WIC implementations, and alpha is needed anyway for compositing.
PixelRows DecoderRows(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, UINT width,
                      UINT height, const std::array<BYTE, 3>& ground,
                      ComPtr<IWICFormatConverter>& converter) {
    PixelRows rows;
    rows.Width = width;
    rows.Height = height;
    rows.Source = frame;
    rows.Palette = ComposedPalette(factory, frame, ground[0], ground[1], ground[2]);
    if (!rows.Palette) {
        Check(factory->CreateFormatConverter(converter.Put()), kMclFailed, "no format converter");
        Check(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                    nullptr, 0.0, WICBitmapPaletteTypeCustom),
              kMclUnreadable, "pixel format not convertible");
        rows.Source = converter.Get();
    }
    return rows;
}

void WriteHeaders(TempFile& file, UINT width, UINT height, std::size_t stride) {
    const std::uint64_t imageBytes = std::uint64_t{stride} * height;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = static_cast<LONG>(width);
    info.biHeight = static_cast<LONG>(height); // positive: bottom-up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(imageBytes);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42; // "BM"
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = static_cast<DWORD>(header.bfOffBits + imageBytes);
    file.Write(&header, sizeof(header));
    file.Write(&info, sizeof(info));
}

// The rows, last first, as 24-bit pixels over the ground.
void WriteRows(TempFile& file, const PixelRows& pixels, const std::array<BYTE, 3>& ground) {
    const UINT width = pixels.Width;
    const UINT height = pixels.Height;
    const std::size_t sourceStride = std::size_t{width} * (pixels.Palette ? 1 : 4);
    const std::size_t stride = (std::size_t{width} * 3 + 3) & ~std::size_t{3};
    WriteHeaders(file, width, height, stride);
    const UINT bandRows =
        static_cast<UINT>(std::clamp<std::size_t>(kBandBytes / sourceStride, 1, height));
    // Kept between calls (the library stays loaded for the life of the widget): a refresh of
    // the same picture then writes into memory that is already there. Calls come from one
    // thread, the widget's.
    static std::vector<BYTE> band;
    static std::vector<BYTE> rows;
    band.resize(std::max(band.size(), sourceStride * bandRows));
    rows.resize(std::max(rows.size(), stride * bandRows));
    // Bottom-up: the file starts with the picture's last row.
    for (UINT bottom = height; bottom > 0;) {
        const UINT count = std::min(bandRows, bottom);
        const UINT top = bottom - count;
        const BYTE* source = band.data();
        if (pixels.Memory != nullptr) {
            source = pixels.Memory + sourceStride * top;
        } else {
            const WICRect rect{0, static_cast<INT>(top), static_cast<INT>(width),
                               static_cast<INT>(count)};
            Check(pixels.Source->CopyPixels(&rect, static_cast<UINT>(sourceStride),
                                            static_cast<UINT>(sourceStride * count), band.data()),
                  kMclUnreadable, "pixels not readable");
        }
        for (UINT row = 0; row < count; ++row) {
            const BYTE* in = source + sourceStride * (count - 1 - row);
            BYTE* out = rows.data() + stride * row;
            if (pixels.Palette) {
                // Four bytes stored a pixel, the fourth overwritten by the next pixel: one store
                // instead of three. The last pixel's three bytes are stored alone.
                const std::uint32_t* colours = pixels.Palette->data();
                for (UINT x = 0; x + 1 < width; ++x, out += 3) {
                    std::memcpy(out, &colours[in[x]], 4);
                }
                std::memcpy(out, &colours[in[width - 1]], 3);
                out += 3;
            } else {
                for (UINT x = 0; x < width; ++x, in += 4, out += 3) {
                    const BYTE alpha = in[3];
                    out[0] = tov::OverGround(in[0], alpha, ground[0]);
                    out[1] = tov::OverGround(in[1], alpha, ground[1]);
                    out[2] = tov::OverGround(in[2], alpha, ground[2]);
                }
            }
            // The row's padding is zero, whatever a wider picture left there.
            std::fill(out, rows.data() + stride * (row + 1), BYTE{0});
        }
        file.Write(rows.data(), stride * count);
        bottom = top;
    }
}

} // namespace

void Convert(const char* convertedPath, const char* downloadPath) {
    CheckPaths(convertedPath, downloadPath);
    // Whatever happens next, no stale picture may remain to be loaded.
    DeleteIfPresent(convertedPath);
    OpenedDownload opened(downloadPath);
    IWICImagingFactory* const factory = opened.factory.Get();
    ComPtr<IWICBitmapFrameDecode> frame;
    Check(opened.decoder->GetFrame(0, frame.Put()), kMclUnreadable, "no first frame");
    UINT width = 0;
    UINT height = 0;
    Check(frame->GetSize(&width, &height), kMclUnreadable, "no size");
    if (width == 0 || height == 0) {
        throw ConvertError(kMclUnreadable, "empty image");
    }
    if (TooLarge(width, height)) {
        throw ConvertError(kMclTooLarge, "image too large");
    }

    // Transparent parts show the colour the widget would have around them.
    const COLORREF colour = GetSysColor(COLOR_BTNFACE);
    const std::array<BYTE, 3> ground = {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
    ComPtr<IWICFormatConverter> converter;
    const std::optional<tov::Animation> onScreen =
        FirstFrameOnScreen(factory, opened.decoder.Get(), frame.Get(), width, height);
    const int orientation = FrameOrientation(opened.decoder.Get(), frame.Get(), *opened.view);
    std::vector<std::uint8_t> turned;
    PixelRows pixels;
    if (orientation != 1) {
        if (!ReadOrientedPixels(factory, frame.Get(), width, height, orientation, turned)) {
            throw ConvertError(kMclUnreadable, "pixels not readable");
        }
        const bool swap = tov::SwapsSides(orientation);
        pixels.Width = swap ? height : width;
        pixels.Height = swap ? width : height;
        pixels.Memory = turned.data();
    } else if (onScreen) {
        pixels.Width = onScreen->Width();
        pixels.Height = onScreen->Height();
        pixels.Memory = onScreen->Frame(0).data();
    } else {
        pixels = DecoderRows(factory, frame.Get(), width, height, ground, converter);
    }

    TempFile file(std::string(convertedPath) + ".tmp");
    WriteRows(file, pixels, ground);
    file.CommitAs(convertedPath);
}

} // namespace tov::mcl
