#include "add/offer_reader.h"

#include "win32/os/text.h"

#include <string>

namespace tov::win32 {

namespace {

struct Formats {
    CLIPFORMAT html = static_cast<CLIPFORMAT>(RegisterClipboardFormatA("HTML Format"));
    CLIPFORMAT urlW = static_cast<CLIPFORMAT>(RegisterClipboardFormatA("UniformResourceLocatorW"));
    CLIPFORMAT url = static_cast<CLIPFORMAT>(RegisterClipboardFormatA("UniformResourceLocator"));
    CLIPFORMAT mozUrl = static_cast<CLIPFORMAT>(RegisterClipboardFormatA("text/x-moz-url"));
};

const Formats& OfferFormats() {
    static const Formats formats;
    return formats;
}

FORMATETC Etc(CLIPFORMAT format) {
    return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM};
}

bool Has(IDataObject* data, CLIPFORMAT format) {
    FORMATETC etc = Etc(format);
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
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
        const SIZE_T size = GlobalSize(medium.hGlobal);
        if (const void* locked = GlobalLock(medium.hGlobal)) {
            bytes.emplace(static_cast<const char*>(locked), size < maxBytes ? size : maxBytes);
            GlobalUnlock(medium.hGlobal);
        }
    } else if (medium.tymed == TYMED_ISTREAM && medium.pstm) {
        bytes.emplace();
        char buffer[4096];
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

} // namespace

tov::OfferedData ReadOffer(IDataObject* data) {
    const Formats& f = OfferFormats();
    tov::OfferedData offer;
    offer.Html = ReadNarrow(data, f.html, tov::kMaxOfferedHtmlBytes + 1);
    offer.UrlW = ReadWide(data, f.urlW);
    offer.Url = ReadAnsi(data, f.url);
    offer.MozUrl = ReadWide(data, f.mozUrl);
    offer.UnicodeText = ReadWide(data, CF_UNICODETEXT);
    offer.Text = ReadAnsi(data, CF_TEXT);
    offer.Files = Has(data, CF_HDROP);
    return offer;
}

bool OffersAnything(IDataObject* data) {
    const Formats& f = OfferFormats();
    for (const CLIPFORMAT format :
         {f.html, f.urlW, f.url, f.mozUrl, static_cast<CLIPFORMAT>(CF_UNICODETEXT),
          static_cast<CLIPFORMAT>(CF_TEXT), static_cast<CLIPFORMAT>(CF_HDROP)}) {
        if (Has(data, format)) {
            return true;
        }
    }
    return false;
}

} // namespace tov::win32
