#pragma once

// What the converter and the frame reader share: the error they report, the limits, and the
// download opened for the system's decoder.

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/text/error.h"
#include "win32/os/handles.h"

namespace tov::mcl {

// Beyond these a hostile file could make us allocate gigabytes.
inline constexpr UINT kMaxSide = 32768;
inline constexpr std::uint64_t kMaxPixels = 100'000'000;
// Pixels are fetched in bands of about this many bytes: memory stays small whatever the
// picture's size, and small bands stay in the cache instead of being fresh pages each time.
inline constexpr std::size_t kBandBytes = 64 << 10;

class ConvertError : public tov::Error {
public:
    ConvertError(std::int32_t code, const std::string& message) : Error(message), code_(code) {}
    std::int32_t Code() const { return code_; }

private:
    std::int32_t code_;
};

void Check(HRESULT hr, std::int32_t code, const char* what);

bool TooLarge(std::uint64_t width, std::uint64_t height);

// WIC has no ANSI entry points.
std::wstring Widen(const char* text);

// The download mapped into memory for the decoder: the decoders read a file in many small
// pieces (a GIF in blocks of at most 255 bytes), each a system call from a file but a copy
// from memory. Empty when the file cannot be mapped; the decoder then reads the file.
class FileView {
public:
    explicit FileView(const char* path);
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    BYTE* Data() const { return data_; }
    DWORD Size() const { return size_; }

private:
    BYTE* data_ = nullptr;
    DWORD size_ = 0;
};

// The download's decoder, with what it reads from and the imaging component alive as long as
// it is. A failed fetch leaves no download, and a header that claims too large a picture is
// refused: neither is worth starting the imaging component for.
struct OpenedDownload {
    explicit OpenedDownload(const char* downloadPath);

    // Declared in the order they are needed, so that each is released before what it uses.
    std::optional<FileView> view;
    std::optional<win32::ComInit> com;
    win32::ComPtr<IWICImagingFactory> factory;
    win32::ComPtr<IWICBitmapDecoder> decoder;
};

} // namespace tov::mcl
