/*
 * Loads a bitmap file into a GDI DIB section by reading its pixel bytes straight into the
 * section's memory. ReadBitmapLayout parses and checks the headers, reading through ReadAt. The
 * layout becomes both a DibForm, used to ask whether the spare picture's bitmap fits, and a
 * BITMAPINFOHEADER with its colour table, used to create a new section. Every short or failed read
 * throws before any result is returned.
 */
#include "win32/os/bitmap_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/image/bitmap_header.h"
#include "core/text/error.h"
#include "win32/os/handles.h"
#include "win32/os/win_error.h"

namespace tov::win32 {

namespace {

const char kNotValid[] = "Bitmap image is not valid";

// Reads exactly size bytes at offset; a short file is a damaged bitmap.
void ReadAt(HANDLE file, std::uint64_t offset, void* buffer, std::size_t size) {
    // Seeking is absolute, so each call can read any part of the file regardless of earlier calls.
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
        throw Error(SystemMessage(GetLastError()));
    }
    auto* bytes = static_cast<BYTE*>(buffer);
    while (size > 0) {
        // ReadFile takes a DWORD count, so large reads go in pieces of at most 64 MiB (1 << 26
        // bytes) and loop until the full size has arrived.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 26));
        DWORD read = 0;
        if (!ReadFile(file, bytes, chunk, &read, nullptr)) {
            throw Error(SystemMessage(GetLastError()));
        }
        // A successful read of zero bytes means end of file, so the file is shorter than its
        // headers claim.
        if (read == 0) {
            throw Error(kNotValid);
        }
        bytes += read;
        size -= read;
    }
}

// What CreateDIBSection is given: the plain info header, then masks or palette.
struct DibInfo {
    BITMAPINFOHEADER header;
    // With 256 entries, the table holds the largest palette (8 bits per pixel) or the bit-field
    // masks. The assert below keeps it the same size as the layout's copy, so the memcpy fits
    // exactly.
    RGBQUAD colours[256];
};
static_assert(sizeof(DibInfo::colours) == sizeof(BitmapLayout::Colours));
static_assert(kBitmapRgb == BI_RGB && kBitmapBitFields == BI_BITFIELDS);

} // namespace

Picture LoadBitmapFile(const std::string& path) {
    // This spare has never been loaded from a file, so the overload always makes a new bitmap.
    Picture none;
    return LoadBitmapFile(path, none);
}

Picture LoadBitmapFile(const std::string& path, Picture& spare) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        throw Error("Cannot open file \"" + path + "\". " + SystemMessage(GetLastError()));
    }
    LARGE_INTEGER sizeValue;
    if (!GetFileSizeEx(file.Get(), &sizeValue)) {
        throw Error(SystemMessage(GetLastError()));
    }
    // Because the reader callback goes through ReadAt, a header cut short by the end of the file
    // throws kNotValid from inside the parse.
    const BitmapLayout layout =
        ReadBitmapLayout(static_cast<std::uint64_t>(sizeValue.QuadPart),
                         [&file](std::uint64_t offset, void* buffer, std::size_t size) {
                             ReadAt(file.Get(), offset, buffer, size);
                         });

    DibForm form;
    form.Width = layout.Width;
    form.Height = layout.Height;
    form.BitCount = layout.BitCount;
    form.Compression = layout.Compression;
    form.ColoursUsed = layout.ColoursUsed;
    form.Colours = layout.Colours;
    // Row order and padding in the file are those of the DIB section.
    const auto readPixels = [&](void* bits) {
        // The count comes from the layout as ImageBytes. The bits buffer is either the spare's,
        // which matched the same form, or a section created from the same header.
        ReadAt(file.Get(), layout.PixelOffset, bits, static_cast<std::size_t>(layout.ImageBytes));
        GdiFlush();
    };
    if (void* bits = spare.BitsOf(form)) {
        // No GDI call may still be drawing from it when its pixels are overwritten.
        GdiFlush();
        readPixels(bits);
        return std::move(spare);
    }

    // Value-initialising the struct zeroes the unused palette entries and the header fields not
    // set below.
    DibInfo dib{};
    dib.header.biSize = sizeof(BITMAPINFOHEADER);
    dib.header.biWidth = layout.Width;
    dib.header.biHeight = layout.Height;
    dib.header.biPlanes = 1;
    dib.header.biBitCount = layout.BitCount;
    dib.header.biCompression = layout.Compression;
    dib.header.biClrUsed = layout.ColoursUsed;
    std::memcpy(dib.colours, layout.Colours.data(), layout.Colours.size());

    void* bits = nullptr;
    // With no file mapping, the system allocates the pixel memory. UniqueBitmap owns it, so the
    // section is released if the pixel read throws.
    UniqueBitmap bitmap(CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&dib),
                                         DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr) {
        throw Error("Out of system resources");
    }
    readPixels(bits);
    // The header keeps Height as the file gives it, while the picture takes its row count from
    // Rows.
    return Picture(std::move(bitmap), layout.Width, layout.Rows, bits, form);
}

} // namespace tov::win32
