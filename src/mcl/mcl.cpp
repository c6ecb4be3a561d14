// libmcl-2.2.5.dll: turns whatever image the system's WIC decoders read into a
// 24-bit bottom-up Windows bitmap file, and hands over a picture's frames with alpha.

#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/image/claimed_size.h"
#include "core/image/frame_composer.h"
#include "core/image/gif_loop.h"
#include "core/text/error.h"
#include "win32/os/handles.h"
#include "win32/os/mcl_def.h"

namespace {

using namespace tov::win32;

// Beyond these a hostile file could make us allocate gigabytes.
constexpr UINT kMaxSide = 32768;
constexpr std::uint64_t kMaxPixels = 100'000'000;
// Pixels are fetched in bands of about this many bytes: memory stays small whatever the
// picture's size, and small bands stay in the cache instead of being fresh pages each time.
constexpr std::size_t kBandBytes = 64 << 10;

class ConvertError : public tov::Error {
public:
    ConvertError(std::int32_t code, const std::string& message) : Error(message), code_(code) {}
    std::int32_t Code() const { return code_; }

private:
    std::int32_t code_;
};

void Check(HRESULT hr, std::int32_t code, const char* what) {
    if (FAILED(hr)) {
        throw ConvertError(code, what);
    }
}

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

// WIC has no ANSI entry points.
std::wstring Widen(const char* text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) {
        throw ConvertError(kMclBadArgument, "path is not valid text");
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

void DeleteIfPresent(const char* path) {
    if (DeleteFileA(path)) {
        return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        throw ConvertError(kMclWriteFailed, std::string("cannot remove ") + path);
    }
}

// Straight alpha over an opaque ground, rounded.
BYTE Over(BYTE colour, BYTE alpha, BYTE ground) {
    return static_cast<BYTE>((colour * alpha + ground * (255 - alpha) + 127) / 255);
}

// Reads up to size bytes at offset; fewer at the end of the file.
std::size_t ReadAt(HANDLE file, std::uint64_t offset, BYTE* buffer, std::size_t size) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    DWORD read = 0;
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) ||
        !ReadFile(file, buffer, static_cast<DWORD>(size), &read, nullptr)) {
        return 0;
    }
    return read;
}

// The size the download's header claims, read before any decoder sees the file.
std::optional<tov::ImageSize> ClaimedSize(const char* path) {
    UniqueFile file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return std::nullopt;
    }
    return tov::ClaimedImageSize([&file](std::uint64_t offset, BYTE* buffer, std::size_t size) {
        return ReadAt(file.Get(), offset, buffer, size);
    });
}

// The download mapped into memory for the decoder: the decoders read a file in many small
// pieces (a GIF in blocks of at most 255 bytes), each a system call from a file but a copy
// from memory. Empty when the file cannot be mapped; the decoder then reads the file.
class FileView {
public:
    explicit FileView(const char* path) {
        UniqueFile file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size{};
        if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 ||
            size.QuadPart > LONGLONG{MAXDWORD}) {
            return;
        }
        const HANDLE mapping =
            CreateFileMappingA(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping == nullptr) {
            return;
        }
        // The view keeps the mapping alive.
        data_ = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
        CloseHandle(mapping);
        if (data_ != nullptr) {
            size_ = static_cast<DWORD>(size.QuadPart);
        }
    }
    ~FileView() {
        if (data_ != nullptr) {
            UnmapViewOfFile(data_);
        }
    }
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    BYTE* Data() const { return data_; }
    DWORD Size() const { return size_; }

private:
    BYTE* data_ = nullptr;
    DWORD size_ = 0;
};

// A decoder for the download, reading from view when it holds the file.
HRESULT OpenDecoder(IWICImagingFactory* factory, const FileView& view, const std::wstring& path,
                    IWICBitmapDecoder** decoder) {
    if (view.Data() != nullptr) {
        ComPtr<IWICStream> stream;
        if (SUCCEEDED(factory->CreateStream(stream.Put())) &&
            SUCCEEDED(stream->InitializeFromMemory(view.Data(), view.Size()))) {
            return factory->CreateDecoderFromStream(stream.Get(), nullptr,
                                                    WICDecodeMetadataCacheOnDemand, decoder);
        }
    }
    return factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                              WICDecodeMetadataCacheOnDemand, decoder);
}

bool TooLarge(std::uint64_t width, std::uint64_t height) {
    return width > kMaxSide || height > kMaxSide || width * height > kMaxPixels;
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
        const BYTE bgr[4] = {Over(static_cast<BYTE>(argb), alpha, blue),
                             Over(static_cast<BYTE>(argb >> 8), alpha, green),
                             Over(static_cast<BYTE>(argb >> 16), alpha, red), 0};
        std::memcpy(&composed[i], bgr, 4);
    }
    return composed;
}

// The download's decoder, with what it reads from and the imaging component alive as long as
// it is. A failed fetch leaves no download, and a header that claims too large a picture is
// refused: neither is worth starting the imaging component for.
struct OpenedDownload {
    explicit OpenedDownload(const char* downloadPath) {
        if (GetFileAttributesA(downloadPath) == INVALID_FILE_ATTRIBUTES) {
            throw ConvertError(kMclUnreadable, "no such file");
        }
        if (const auto claimed = ClaimedSize(downloadPath);
            claimed && TooLarge(claimed->Width, claimed->Height)) {
            throw ConvertError(kMclTooLarge, "image too large");
        }
        view.emplace(downloadPath);
        com.emplace();
        Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IWICImagingFactory, factory.PutVoid()),
              kMclFailed, "no imaging component");
        Check(OpenDecoder(factory.Get(), *view, Widen(downloadPath), decoder.Put()), kMclUnreadable,
              "not an image");
    }

    // Declared in the order they are needed, so that each is released before what it uses.
    std::optional<FileView> view;
    std::optional<ComInit> com;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
};

void Convert(const char* convertedPath, const char* downloadPath) {
    if (convertedPath == nullptr || downloadPath == nullptr || *convertedPath == '\0' ||
        *downloadPath == '\0') {
        throw ConvertError(kMclBadArgument, "a path is missing");
    }
    // Removing the old result first would otherwise destroy the source.
    if (lstrcmpiA(convertedPath, downloadPath) == 0) {
        throw ConvertError(kMclBadArgument, "source and result are the same file");
    }
    // Whatever happens next, no stale picture may remain to be loaded.
    DeleteIfPresent(convertedPath);
    OpenedDownload opened(downloadPath);
    IWICImagingFactory* const factory = opened.factory.Get();
    IWICBitmapDecoder* const decoder = opened.decoder.Get();
    ComPtr<IWICBitmapFrameDecode> frame;
    Check(decoder->GetFrame(0, frame.Put()), kMclUnreadable, "no first frame");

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
    const COLORREF ground = GetSysColor(COLOR_BTNFACE);
    const BYTE groundBlue = GetBValue(ground);
    const BYTE groundGreen = GetGValue(ground);
    const BYTE groundRed = GetRValue(ground);

    // An 8-bit palette frame (GIF, palette PNG) is read as its indices, each looked up in the
    // palette composed over the ground once: far cheaper than WIC's conversion of every pixel.
    std::optional<std::array<std::uint32_t, 256>> composed =
        ComposedPalette(factory, frame.Get(), groundBlue, groundGreen, groundRed);
    // Every other source goes through 32bppBGRA: straight 24-bit conversion fails for palette
    // and grey sources under some WIC implementations, and alpha is needed anyway for
    // compositing.
    ComPtr<IWICFormatConverter> converter;
    IWICBitmapSource* pixels = frame.Get();
    if (!composed) {
        Check(factory->CreateFormatConverter(converter.Put()), kMclFailed, "no format converter");
        Check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                    WICBitmapDitherTypeNone, nullptr, 0.0,
                                    WICBitmapPaletteTypeCustom),
              kMclUnreadable, "pixel format not convertible");
        pixels = converter.Get();
    }

    const std::size_t sourceStride = std::size_t{width} * (composed ? 1 : 4);
    const std::size_t stride = (std::size_t{width} * 3 + 3) & ~std::size_t{3};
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

    TempFile file(std::string(convertedPath) + ".tmp");
    file.Write(&header, sizeof(header));
    file.Write(&info, sizeof(info));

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
        const WICRect rect{0, static_cast<INT>(top), static_cast<INT>(width),
                           static_cast<INT>(count)};
        Check(pixels->CopyPixels(&rect, static_cast<UINT>(sourceStride),
                                 static_cast<UINT>(sourceStride * count), band.data()),
              kMclUnreadable, "pixels not readable");
        for (UINT row = 0; row < count; ++row) {
            const BYTE* in = band.data() + sourceStride * (count - 1 - row);
            BYTE* out = rows.data() + stride * row;
            if (composed) {
                // Four bytes stored a pixel, the fourth overwritten by the next pixel: one store
                // instead of three. The last pixel's three bytes are stored alone.
                const std::uint32_t* colours = composed->data();
                for (UINT x = 0; x + 1 < width; ++x, out += 3) {
                    std::memcpy(out, &colours[in[x]], 4);
                }
                std::memcpy(out, &colours[in[width - 1]], 3);
                out += 3;
            } else {
                for (UINT x = 0; x < width; ++x, in += 4, out += 3) {
                    const BYTE alpha = in[3];
                    out[0] = Over(in[0], alpha, groundBlue);
                    out[1] = Over(in[1], alpha, groundGreen);
                    out[2] = Over(in[2], alpha, groundRed);
                }
            }
            // The row's padding is zero, whatever a wider picture left there.
            std::fill(out, rows.data() + stride * (row + 1), BYTE{0});
        }
        file.Write(rows.data(), stride * count);
        bottom = top;
    }
    file.CommitAs(convertedPath);
}

// A metadata value, cleared when it goes.
class PropertyValue {
public:
    PropertyValue() { PropVariantInit(&value_); }
    ~PropertyValue() { PropVariantClear(&value_); }
    PropertyValue(const PropertyValue&) = delete;
    PropertyValue& operator=(const PropertyValue&) = delete;
    PROPVARIANT* Put() {
        PropVariantClear(&value_);
        return &value_;
    }
    const PROPVARIANT& Get() const { return value_; }

private:
    PROPVARIANT value_;
};

std::optional<std::uint32_t> ReadNumber(IWICMetadataQueryReader* reader, const wchar_t* name) {
    PropertyValue value;
    if (reader == nullptr || FAILED(reader->GetMetadataByName(name, value.Put()))) {
        return std::nullopt;
    }
    const PROPVARIANT& v = value.Get();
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

std::vector<std::uint8_t> ReadBytes(IWICMetadataQueryReader* reader, const wchar_t* name) {
    PropertyValue value;
    if (reader == nullptr || FAILED(reader->GetMetadataByName(name, value.Put())) ||
        value.Get().vt != (VT_VECTOR | VT_UI1)) {
        return {};
    }
    const CAUB& bytes = value.Get().caub;
    return std::vector<std::uint8_t>(bytes.pElems, bytes.pElems + bytes.cElems);
}

// The first NETSCAPE2.0 loop count among the application extensions before the first frame
// (where WIC finds them; one placed after a frame is not seen).
std::optional<std::uint16_t> LoopCount(IWICMetadataQueryReader* reader) {
    constexpr int kMaxExtensions = 64;
    for (int i = 0; i < kMaxExtensions; ++i) {
        const std::wstring at = L"/[" + std::to_wstring(i) + L"]appext/";
        const std::vector<std::uint8_t> application =
            ReadBytes(reader, (at + L"Application").c_str());
        if (application.empty()) {
            break;
        }
        if (const auto count =
                tov::GifLoopCount(application, ReadBytes(reader, (at + L"Data").c_str()))) {
            return count;
        }
    }
    return std::nullopt;
}

// One frame as found before its pixels are read.
struct FoundFrame {
    ComPtr<IWICBitmapFrameDecode> Decode;
    UINT Width = 0; // the frame's own size
    UINT Height = 0;
    MclFrame Frame{};
};

constexpr std::size_t kPixelAlign = 16;

std::size_t AlignUp(std::size_t size) {
    return (size + kPixelAlign - 1) & ~(kPixelAlign - 1);
}

// Reads the clipped part of the frame, top-left, as straight BGRA rows of Width * 4 bytes.
bool ReadPixels(IWICImagingFactory* factory, const FoundFrame& found, std::uint8_t* out) {
    const MclFrame& frame = found.Frame;
    const WICRect rect{0, 0, static_cast<INT>(frame.Width), static_cast<INT>(frame.Height)};
    const UINT stride = frame.Width * 4;
    // An 8-bit palette frame (every GIF frame) is read as its indices and looked up in its
    // palette, whose transparent entry has alpha 0: cheaper than converting every pixel.
    WICPixelFormatGUID format{};
    ComPtr<IWICPalette> palette;
    WICColor colours[256] = {};
    UINT count = 0;
    if (SUCCEEDED(found.Decode->GetPixelFormat(&format)) &&
        format == GUID_WICPixelFormat8bppIndexed &&
        SUCCEEDED(factory->CreatePalette(palette.Put())) &&
        SUCCEEDED(found.Decode->CopyPalette(palette.Get())) &&
        SUCCEEDED(palette->GetColors(256, colours, &count))) {
        std::fill(colours + count, colours + 256, 0xFF000000u);
        const UINT bandRows =
            std::clamp<UINT>(static_cast<UINT>(kBandBytes / frame.Width), 1, frame.Height);
        std::vector<BYTE> band(std::size_t{frame.Width} * bandRows);
        for (UINT top = 0; top < frame.Height; top += bandRows) {
            const UINT rows = std::min(bandRows, frame.Height - top);
            const WICRect part{0, static_cast<INT>(top), rect.Width, static_cast<INT>(rows)};
            if (FAILED(found.Decode->CopyPixels(
                    &part, frame.Width, static_cast<UINT>(frame.Width * rows), band.data()))) {
                return false;
            }
            std::uint8_t* row = out + std::size_t{top} * stride;
            for (std::size_t i = 0; i < std::size_t{frame.Width} * rows; ++i) {
                // WICColor is 0xAARRGGBB: in memory, little-endian, B G R A.
                std::memcpy(row + i * 4, &colours[band[i]], 4);
            }
        }
        return true;
    }
    ComPtr<IWICFormatConverter> converter;
    return SUCCEEDED(factory->CreateFormatConverter(converter.Put())) &&
           SUCCEEDED(converter->Initialize(found.Decode.Get(), GUID_WICPixelFormat32bppBGRA,
                                           WICBitmapDitherTypeNone, nullptr, 0.0,
                                           WICBitmapPaletteTypeCustom)) &&
           SUCCEEDED(converter->CopyPixels(&rect, stride, stride * frame.Height, out));
}

MclFrames* ReadFrames(const char* downloadPath, std::uint32_t flags) {
    if (downloadPath == nullptr || *downloadPath == '\0' || (flags & ~kMclFirstFrameOnly) != 0) {
        throw ConvertError(kMclBadArgument, "bad argument");
    }
    OpenedDownload opened(downloadPath);
    IWICImagingFactory* const factory = opened.factory.Get();
    IWICBitmapDecoder* const decoder = opened.decoder.Get();
    GUID container{};
    const bool gif =
        SUCCEEDED(decoder->GetContainerFormat(&container)) && container == GUID_ContainerFormatGif;
    UINT available = 0;
    Check(decoder->GetFrameCount(&available), kMclUnreadable, "no frames");
    if (available == 0) {
        throw ConvertError(kMclUnreadable, "no frames");
    }
    // Only a GIF's frames are an animation: an icon's are its sizes, a TIFF's its pages.
    const UINT wanted = gif && (flags & kMclFirstFrameOnly) == 0 ? available : 1;
    if (wanted > tov::kMaxAnimationFrames) {
        throw ConvertError(kMclTooLarge, "too many frames");
    }

    ComPtr<IWICMetadataQueryReader> screen;
    if (gif && FAILED(decoder->GetMetadataQueryReader(screen.Put()))) {
        screen.Reset();
    }

    std::vector<FoundFrame> found;
    found.reserve(wanted);
    bool cut = false;
    for (UINT i = 0; i < wanted; ++i) {
        FoundFrame next;
        if (FAILED(decoder->GetFrame(i, next.Decode.Put())) ||
            FAILED(next.Decode->GetSize(&next.Width, &next.Height)) ||
            TooLarge(next.Width, next.Height)) {
            cut = true;
            break;
        }
        if (gif) {
            ComPtr<IWICMetadataQueryReader> reader;
            if (FAILED(next.Decode->GetMetadataQueryReader(reader.Put()))) {
                reader.Reset();
            }
            next.Frame.Left = ReadNumber(reader.Get(), L"/imgdesc/Left").value_or(0);
            next.Frame.Top = ReadNumber(reader.Get(), L"/imgdesc/Top").value_or(0);
            next.Frame.DelayMs = ReadNumber(reader.Get(), L"/grctlext/Delay").value_or(0) * 10;
            next.Frame.Disposal = ReadNumber(reader.Get(), L"/grctlext/Disposal").value_or(0);
            next.Frame.Transparent =
                ReadNumber(reader.Get(), L"/grctlext/TransparencyFlag").value_or(0) != 0 ? 1 : 0;
        }
        found.push_back(std::move(next));
    }
    if (found.empty()) {
        throw ConvertError(kMclUnreadable, "no first frame");
    }

    tov::SourceFrame first;
    first.Left = found[0].Frame.Left;
    first.Top = found[0].Frame.Top;
    first.Width = found[0].Width;
    first.Height = found[0].Height;
    const tov::CanvasSize canvas =
        tov::AnimationCanvas(ReadNumber(screen.Get(), L"/logscrdesc/Width").value_or(0),
                             ReadNumber(screen.Get(), L"/logscrdesc/Height").value_or(0), first);
    if (canvas.Width == 0 || canvas.Height == 0) {
        throw ConvertError(kMclUnreadable, "empty image");
    }
    if (TooLarge(canvas.Width, canvas.Height) ||
        std::uint64_t{canvas.Width} * canvas.Height * 4 * found.size() > tov::kMaxAnimationBytes) {
        throw ConvertError(kMclTooLarge, "frames too large");
    }

    // Each frame clipped to the canvas, so its pixels are never more than a canvas.
    std::size_t size = AlignUp(sizeof(MclFrames) + sizeof(MclFrame) * found.size());
    for (FoundFrame& frame : found) {
        MclFrame& f = frame.Frame;
        if (f.Left >= canvas.Width || f.Top >= canvas.Height) {
            f.Left = std::min(f.Left, canvas.Width);
            f.Top = std::min(f.Top, canvas.Height);
            f.Width = 0;
            f.Height = 0;
        } else {
            f.Width = std::min(frame.Width, canvas.Width - f.Left);
            f.Height = std::min(frame.Height, canvas.Height - f.Top);
        }
        size += AlignUp(std::size_t{f.Width} * f.Height * 4);
    }

    // One block (header, frames, pixels), so that MclFreeFrames has one thing to free.
    auto* block = static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (block == nullptr) {
        throw ConvertError(kMclFailed, "out of memory");
    }
    auto* header = reinterpret_cast<MclFrames*>(block);
    auto* frames = reinterpret_cast<MclFrame*>(block + sizeof(MclFrames));
    std::uint8_t* pixels = block + AlignUp(sizeof(MclFrames) + sizeof(MclFrame) * found.size());
    std::size_t count = 0;
    for (const FoundFrame& frame : found) {
        MclFrame& out = frames[count];
        out = frame.Frame;
        out.Pixels = nullptr;
        if (out.Width > 0 && out.Height > 0) {
            if (!ReadPixels(factory, frame, pixels)) {
                cut = true;
                break;
            }
            out.Pixels = pixels;
            pixels += AlignUp(std::size_t{out.Width} * out.Height * 4);
        }
        ++count;
    }
    if (count == 0) {
        HeapFree(GetProcessHeap(), 0, block);
        throw ConvertError(kMclUnreadable, "first frame not readable");
    }
    const std::optional<std::uint16_t> loops = gif ? LoopCount(screen.Get()) : std::nullopt;
    header->CanvasWidth = canvas.Width;
    header->CanvasHeight = canvas.Height;
    header->LoopCount = loops ? std::int32_t{*loops} : -1;
    header->FrameCount = static_cast<std::uint32_t>(count);
    header->Flags = cut ? kMclFramesCut : 0;
    header->Frames = frames;
    return header;
}

} // namespace

extern "C" std::int32_t __stdcall MclQuickConvert(const char* convertedPath,
                                                  const char* downloadPath, std::uint32_t,
                                                  std::uint32_t, std::uint32_t, std::uint32_t,
                                                  std::uint32_t) {
    // Windows calls across this boundary: nothing may escape it.
    try {
        Convert(convertedPath, downloadPath);
        return kMclOk;
    } catch (const ConvertError& error) {
        return error.Code();
    } catch (...) {
        return kMclFailed;
    }
}

extern "C" std::int32_t __stdcall MclReadFrames(const char* downloadPath, std::uint32_t flags,
                                                MclFrames** frames) {
    if (frames == nullptr) {
        return kMclBadArgument;
    }
    *frames = nullptr;
    try {
        *frames = ReadFrames(downloadPath, flags);
        return kMclOk;
    } catch (const ConvertError& error) {
        return error.Code();
    } catch (...) {
        return kMclFailed;
    }
}

extern "C" void __stdcall MclFreeFrames(MclFrames* frames) {
    if (frames != nullptr) {
        HeapFree(GetProcessHeap(), 0, frames);
    }
}
