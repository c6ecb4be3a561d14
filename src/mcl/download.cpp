/*
 * Opens a downloaded image for the system's WIC decoders after cheap checks that need no COM.
 * OpenedDownload first confirms the file exists, then gets the header's claimed dimensions through
 * ClaimedSize and its ReadAt callback, and refuses an oversized picture. Only after that does it
 * map the file with FileView, start COM, create the imaging factory and open a decoder. The
 * decoder reads the mapped bytes when the mapping succeeded and the file path otherwise. Check,
 * TooLarge and Widen turn HRESULTs, sizes and ANSI paths into ConvertError codes for the converter
 * and the frame reader.
 */
#include "mcl/download.h"

#include "core/image/claimed_size.h"
#include "win32/os/mcl_def.h"

namespace tov::mcl {

using namespace tov::win32;

namespace {

// Reads up to size bytes at offset; fewer at the end of the file.
std::size_t ReadAt(HANDLE file, std::uint64_t offset, BYTE* buffer, std::size_t size) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    // A failed seek or read reports zero bytes, which the caller cannot tell apart from reading at
    // the end of the file.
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
    // A file that cannot be opened gives no claim, so the size check is skipped and the decoder
    // decides.
    if (!file) {
        return std::nullopt;
    }
    // The callback lets ClaimedImageSize read any part of the file by offset through the open
    // handle, which closes when this returns.
    return tov::ClaimedImageSize([&file](std::uint64_t offset, BYTE* buffer, std::size_t size) {
        return ReadAt(file.Get(), offset, buffer, size);
    });
}

// A decoder for the download, reading from view when it holds the file.
HRESULT OpenDecoder(IWICImagingFactory* factory, const FileView& view, const std::wstring& path,
                    IWICBitmapDecoder** decoder) {
    // An empty view falls through to the filename decoder, and so does a memory stream that cannot
    // be created or initialised.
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

} // namespace

void Check(HRESULT hr, std::int32_t code, const char* what) {
    if (FAILED(hr)) {
        throw ConvertError(code, what);
    }
}

bool TooLarge(std::uint64_t width, std::uint64_t height) {
    // Each side is checked first, so the 64-bit product of two sides of at most 32768 cannot
    // overflow. For example, 20000 x 20000 passes both side limits, but 400,000,000 exceeds
    // kMaxPixels.
    return width > kMaxSide || height > kMaxSide || width * height > kMaxPixels;
}

std::wstring Widen(const char* text) {
    // Called with no buffer, this returns the length including the terminating null; 0 means the
    // text could not be converted.
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) {
        throw ConvertError(kMclBadArgument, "path is not valid text");
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    // Drops the null that the length counted; for example, "a.gif" gives 6, which is resized to 5.
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

FileView::FileView(const char* path) {
    UniqueFile file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    // Empty files and files over MAXDWORD bytes stay unmapped because Size holds a DWORD; the view
    // then stays empty.
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 ||
        size.QuadPart > LONGLONG{MAXDWORD}) {
        return;
    }
    const HANDLE mapping = CreateFileMappingA(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        return;
    }
    // The view keeps the mapping alive.
    data_ = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    CloseHandle(mapping);
    // size_ is set only with data_, so Data and Size are either both set or both empty.
    if (data_ != nullptr) {
        size_ = static_cast<DWORD>(size.QuadPart);
    }
}

FileView::~FileView() {
    if (data_ != nullptr) {
        UnmapViewOfFile(data_);
    }
}

OpenedDownload::OpenedDownload(const char* downloadPath) {
    if (GetFileAttributesA(downloadPath) == INVALID_FILE_ATTRIBUTES) {
        throw ConvertError(kMclUnreadable, "no such file");
    }
    // A header that ClaimedImageSize cannot read gives no claim and leaves the decision to the
    // decoder.
    if (const auto claimed = ClaimedSize(downloadPath);
        claimed && TooLarge(claimed->Width, claimed->Height)) {
        throw ConvertError(kMclTooLarge, "image too large");
    }
    // Emplaced in declaration order, so each member exists before the next one that uses it.
    view.emplace(downloadPath);
    com.emplace();
    Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IWICImagingFactory, factory.PutVoid()),
          kMclFailed, "no imaging component");
    // Widen may throw kMclBadArgument here before any decoder is tried.
    Check(OpenDecoder(factory.Get(), *view, Widen(downloadPath), decoder.Put()), kMclUnreadable,
          "not an image");
}

} // namespace tov::mcl
