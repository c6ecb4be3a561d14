#include "win32/os/bitmap_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/text/byte_order.h"
#include "core/text/error.h"
#include "win32/os/handles.h"
#include "win32/os/win_error.h"

namespace tov::win32 {

namespace {

constexpr std::int64_t kMaxSide = 32768;
constexpr std::int64_t kMaxPixels = 100'000'000;
constexpr std::size_t kFileHeaderSize = 14;
// The largest info header (BITMAPV5HEADER); smaller ones are read into its start.
constexpr std::size_t kMaxInfoSize = 124;

const char kNotValid[] = "Bitmap image is not valid";

// Reads exactly size bytes at offset; a short file is a damaged bitmap.
void ReadAt(HANDLE file, std::uint64_t offset, void* buffer, std::size_t size) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
        throw Error(SystemMessage(GetLastError()));
    }
    auto* bytes = static_cast<BYTE*>(buffer);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 26));
        DWORD read = 0;
        if (!ReadFile(file, bytes, chunk, &read, nullptr)) {
            throw Error(SystemMessage(GetLastError()));
        }
        if (read == 0) {
            throw Error(kNotValid);
        }
        bytes += read;
        size -= read;
    }
}

std::int32_t I32(const BYTE* p) {
    return static_cast<std::int32_t>(ReadLe32(p));
}

bool KnownInfoSize(std::uint32_t size) {
    // BITMAPINFOHEADER, the two Adobe variants with masks, V4 and V5.
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// What CreateDIBSection is given: the plain info header, then masks or palette.
struct DibInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

} // namespace

Picture LoadBitmapFile(const std::string& path) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        throw Error("Cannot open file \"" + path + "\". " + SystemMessage(GetLastError()));
    }
    LARGE_INTEGER sizeValue;
    if (!GetFileSizeEx(file.Get(), &sizeValue)) {
        throw Error(SystemMessage(GetLastError()));
    }
    const auto fileSize = static_cast<std::uint64_t>(sizeValue.QuadPart);
    if (fileSize < kFileHeaderSize + 4) {
        throw Error(kNotValid);
    }

    std::array<BYTE, kFileHeaderSize + kMaxInfoSize> head{};
    ReadAt(file.Get(), 0, head.data(), kFileHeaderSize + 4);
    if (head[0] != 'B' || head[1] != 'M') {
        throw Error(kNotValid);
    }
    const std::uint32_t pixelOffset = ReadLe32(&head[10]);
    const std::uint32_t infoSize = ReadLe32(&head[14]);
    if (!KnownInfoSize(infoSize)) {
        throw Error(kNotValid);
    }
    ReadAt(file.Get(), kFileHeaderSize + 4, &head[kFileHeaderSize + 4], infoSize - 4);
    const BYTE* info = &head[kFileHeaderSize];

    const std::int32_t width = I32(info + 4);
    const std::int32_t height = I32(info + 8);
    const std::uint16_t planes = ReadLe16(info + 12);
    const std::uint16_t bitCount = ReadLe16(info + 14);
    const std::uint32_t compression = ReadLe32(info + 16);
    const std::uint32_t coloursUsed = ReadLe32(info + 32);

    // 64-bit arithmetic: a hostile height of INT_MIN must not overflow.
    const std::int64_t rows = height < 0 ? -std::int64_t{height} : std::int64_t{height};
    if (width <= 0 || rows == 0 || width > kMaxSide || rows > kMaxSide ||
        std::int64_t{width} * rows > kMaxPixels || planes != 1) {
        throw Error(kNotValid);
    }
    const bool depthKnown = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 ||
                            bitCount == 24 || bitCount == 32;
    const bool bitFields = compression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32);
    if (!depthKnown || (compression != BI_RGB && !bitFields)) {
        throw Error(kNotValid);
    }

    DibInfo dib{};
    dib.header.biSize = sizeof(BITMAPINFOHEADER);
    dib.header.biWidth = width;
    dib.header.biHeight = height;
    dib.header.biPlanes = 1;
    dib.header.biBitCount = bitCount;
    dib.header.biCompression = compression;

    std::uint64_t tableEnd = kFileHeaderSize + infoSize;
    if (bitFields) {
        std::array<BYTE, 12> masks{};
        if (infoSize >= 52) {
            std::memcpy(masks.data(), info + 40, masks.size());
        } else {
            ReadAt(file.Get(), tableEnd, masks.data(), masks.size());
            tableEnd += masks.size();
        }
        std::memcpy(dib.colours, masks.data(), masks.size());
    } else if (bitCount <= 8) {
        const std::uint32_t maxColours = 1u << bitCount;
        const std::uint32_t count = coloursUsed == 0 ? maxColours : coloursUsed;
        if (count > maxColours) {
            throw Error(kNotValid);
        }
        ReadAt(file.Get(), tableEnd, dib.colours, count * sizeof(RGBQUAD));
        tableEnd += count * sizeof(RGBQUAD);
        for (std::uint32_t i = 0; i < count; ++i) {
            dib.colours[i].rgbReserved = 0;
        }
        // Indices past a short table show black rather than whatever memory held.
        dib.header.biClrUsed = maxColours;
    }

    const std::uint64_t stride =
        (std::uint64_t{static_cast<std::uint32_t>(width)} * bitCount + 31) / 32 * 4;
    const std::uint64_t imageBytes = stride * static_cast<std::uint64_t>(rows);
    // The pixels must really be there before anything of that size is allocated.
    if (pixelOffset < tableEnd || pixelOffset + imageBytes > fileSize) {
        throw Error(kNotValid);
    }

    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&dib),
                                         DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr) {
        throw Error("Out of system resources");
    }
    // Row order and padding in the file are those of the DIB section.
    ReadAt(file.Get(), pixelOffset, bits, static_cast<std::size_t>(imageBytes));
    GdiFlush();
    return Picture(std::move(bitmap), width, static_cast<int>(rows));
}

} // namespace tov::win32
