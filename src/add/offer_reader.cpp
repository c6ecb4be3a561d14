/*
 * Reads what a browser or image program puts into a drag or onto the clipboard into a
 * tov::OfferedData. kOfferFormats pairs each format with a reader, and FormatNumbers resolves
 * those rows to format numbers once, in the same order. ReadOffer then runs every row whose number
 * is not zero. Text formats go through ReadBytes, which copies from global memory or a stream up
 * to a byte cap; the result is cut at the first NUL and widened to UTF-16. Files and pixel formats
 * are only noted as present, and OffersAnything uses the same table as a quick test during a drag.
 */
#include "add/offer_reader.h"

#include "win32/os/text.h"

#include <iterator>
#include <string>
#include <vector>

namespace tov::win32 {

namespace {

// Asks for the content aspect of every item (lindex -1), in global memory or a stream; callers add
// other media where they need them.
FORMATETC Etc(CLIPFORMAT format) {
    return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM};
}

bool Has(IDataObject* data, CLIPFORMAT format) {
    FORMATETC etc = Etc(format);
    // CF_BITMAP comes only as a GDI handle, so without this flag its presence would not be seen. A
    // format number of zero gives false before QueryGetData is ever called.
    etc.tymed |= TYMED_GDI; // CF_BITMAP
    return format != 0 && data->QueryGetData(&etc) == S_OK;
}

// Up to maxBytes of a format's bytes, or nullopt when it is not there.
std::optional<std::string> ReadBytes(IDataObject* data, CLIPFORMAT format, std::size_t maxBytes) {
    if (format == 0) {
        return std::nullopt;
    }
    FORMATETC etc = Etc(format);
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&etc, &medium))) {
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    // GlobalSize can exceed what the source wrote, which is one reason the text readers cut at the
    // first NUL. With maxBytes 100 and a 4096-byte block, only 100 bytes are copied.
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
        const SIZE_T size = GlobalSize(medium.hGlobal);
        if (const void* locked = GlobalLock(medium.hGlobal)) {
            bytes.emplace(static_cast<const char*>(locked), size < maxBytes ? size : maxBytes);
            GlobalUnlock(medium.hGlobal);
        }
    } else if (medium.tymed == TYMED_ISTREAM && medium.pstm) {
        bytes.emplace();
        char buffer[4096];
        // Reads in pieces of at most 4096 bytes, each capped by what is left: for maxBytes 10000
        // the reads ask for 4096, 4096 and 1808. A failed read, or one that returns nothing, ends
        // the loop and keeps what came so far.
        while (bytes->size() < maxBytes) {
            ULONG got = 0;
            const ULONG want = static_cast<ULONG>(maxBytes - bytes->size() < sizeof buffer
                                                      ? maxBytes - bytes->size()
                                                      : sizeof buffer);
            if (FAILED(medium.pstm->Read(buffer, want, &got)) || got == 0) {
                break;
            }
            bytes->append(buffer, got);
        }
    }
    // Released on every path, including a medium that is neither memory nor stream; that case
    // leaves bytes as nullopt.
    ReleaseStgMedium(&medium);
    return bytes;
}

std::optional<std::string> ReadNarrow(IDataObject* data, CLIPFORMAT format, std::size_t maxBytes) {
    std::optional<std::string> bytes = ReadBytes(data, format, maxBytes);
    if (bytes) {
        bytes->resize(bytes->find('\0') == std::string::npos ? bytes->size() : bytes->find('\0'));
    }
    return bytes;
}

std::optional<std::u16string> ReadWide(IDataObject* data, CLIPFORMAT format) {
    const std::optional<std::string> bytes =
        ReadBytes(data, format, (tov::kMaxOfferedTextUnits + 1) * sizeof(char16_t));
    if (!bytes) {
        return std::nullopt;
    }
    std::u16string text;
    // Pairs the bytes little-endian into UTF-16 units. An odd last byte is dropped and the first
    // zero unit ends the text, so the bytes h,0,i,0,0,0 give u"hi".
    for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
        const char16_t unit =
            static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                                  static_cast<unsigned char>((*bytes)[i + 1]) << 8);
        if (unit == 0) {
            break;
        }
        text += unit;
    }
    return text;
}

std::optional<std::u16string> ReadAnsi(IDataObject* data, CLIPFORMAT format) {
    const std::optional<std::string> text = ReadNarrow(data, format, tov::kMaxOfferedTextUnits + 1);
    if (!text) {
        return std::nullopt;
    }
    return AnsiToUtf16(*text);
}

// A picture's pixels without its address, as an image program or "Copy image" gives them.
void NotePixels(IDataObject* data, CLIPFORMAT format, tov::OfferedData& offer) {
    // Or-ed in, so any one of PNG, CF_DIB or CF_BITMAP sets it, and a later absent format does not
    // clear it.
    offer.Pixels = offer.Pixels || Has(data, format);
}

// The formats taken, each with where its content goes: read, or only its presence noted.
struct OfferFormat {
    const char* registered; // the registered name; null for a standard format
    CLIPFORMAT standard;
    void (*read)(IDataObject* data, CLIPFORMAT format, tov::OfferedData& offer);
};

// Rows run in this order. Text rows ask for one byte or unit more than their limit, and the
// remaining rows only record presence.
const OfferFormat kOfferFormats[] = {
    {"HTML Format", 0,
     [](IDataObject* d, CLIPFORMAT f, tov::OfferedData& o) {
         o.Html = ReadNarrow(d, f, tov::kMaxOfferedHtmlBytes + 1);
     }},
    {"UniformResourceLocatorW", 0,
     [](IDataObject* d, CLIPFORMAT f, tov::OfferedData& o) { o.UrlW = ReadWide(d, f); }},
    {"UniformResourceLocator", 0,
     [](IDataObject* d, CLIPFORMAT f, tov::OfferedData& o) { o.Url = ReadAnsi(d, f); }},
    {"text/x-moz-url", 0,
     [](IDataObject* d, CLIPFORMAT f, tov::OfferedData& o) { o.MozUrl = ReadWide(d, f); }},
    {nullptr, CF_UNICODETEXT,
     [](IDataObject* d, CLIPFORMAT f, tov::OfferedData& o) { o.UnicodeText = ReadWide(d, f); }},
    {nullptr, CF_TEXT,
     [](IDataObject* d, CLIPFORMAT f, tov::OfferedData& o) { o.Text = ReadAnsi(d, f); }},
    {nullptr, CF_HDROP,
     [](IDataObject* d, CLIPFORMAT f, tov::OfferedData& o) { o.Files = o.Files || Has(d, f); }},
    {"PNG", 0, NotePixels},
    {nullptr, CF_DIB, NotePixels},
    {nullptr, CF_BITMAP, NotePixels},
};

// Each row's format number, registered once.
const std::vector<CLIPFORMAT>& FormatNumbers() {
    // Built on the first call; a function-local static is initialised only once, even across
    // threads. Its indexes match the rows of kOfferFormats, which ReadOffer relies on.
    static const std::vector<CLIPFORMAT> numbers = [] {
        std::vector<CLIPFORMAT> out;
        for (const OfferFormat& row : kOfferFormats) {
            out.push_back(row.registered
                              ? static_cast<CLIPFORMAT>(RegisterClipboardFormatA(row.registered))
                              : row.standard);
        }
        return out;
    }();
    return numbers;
}

} // namespace

tov::OfferedData ReadOffer(IDataObject* data) {
    tov::OfferedData offer;
    for (std::size_t i = 0; i < std::size(kOfferFormats); ++i) {
        // Rows whose registration gave zero are skipped. Every other row runs its reader whether
        // or not the format is present, and an absent text format leaves its field as nullopt.
        if (FormatNumbers()[i] != 0) {
            kOfferFormats[i].read(data, FormatNumbers()[i], offer);
        }
    }
    return offer;
}

bool OffersAnything(IDataObject* data) {
    // Stops at the first format present, without reading any content.
    for (const CLIPFORMAT format : FormatNumbers()) {
        if (Has(data, format)) {
            return true;
        }
    }
    return false;
}

} // namespace tov::win32
