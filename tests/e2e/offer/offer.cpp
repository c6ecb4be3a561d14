// tov_offer: offers data in named clipboard formats, as a browser does, for the end-to-end
// tests of TovAdd.exe.
//
//   drag <file> <x> <y>   shows a small window at x, y; a press of the left button on it starts
//                         a real OLE drag (DoDragDrop) of the data; prints the drop's effect
//   clip <file>           puts the data on the clipboard (OleSetClipboard, then
//                         OleFlushClipboard so that it stays once this program ends)
//   formats               what the clipboard's data object offers: JSON, one entry a format
//                         with its name, size and text (UTF-8 of the narrow, UTF-16 of the
//                         wide text formats)
//   catch <x> <y>         shows a drop target window at x, y and prints the same of the first
//                         data object dropped onto it, then ends
//
// <file> holds records: a line with the format's name ("CF_UNICODETEXT", "CF_TEXT",
// "CF_HDROP" or a registered name such as "HTML Format") and the byte count, then exactly
// those bytes and a line break. The bytes are given as they are, terminating NULs included.
#include <windows.h>

#include <ole2.h>
#include <shlobj.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Offered {
    CLIPFORMAT format;
    std::string bytes;
};

// Reads records in file order. The name is everything before the last space, so registered names
// with spaces keep them: "HTML Format 12" gives the name "HTML Format" and the count 12. After the
// raw bytes are read, the next getline consumes the line break that follows them as an empty line,
// which is skipped.
std::vector<Offered> ReadRecords(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<Offered> records;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        const std::size_t blank = line.rfind(' ');
        const std::string name = line.substr(0, blank);
        const std::size_t count = std::stoul(line.substr(blank + 1));
        // The buffer starts as count NULs, so if the file ends early the unread part stays zero.
        std::string bytes(count, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(count));
        CLIPFORMAT format = 0;
        if (name == "CF_UNICODETEXT") {
            format = CF_UNICODETEXT;
        } else if (name == "CF_TEXT") {
            format = CF_TEXT;
        } else if (name == "CF_HDROP") {
            format = CF_HDROP;
        } else {
            // Any other name is registered, which yields the same id for the same name in every
            // process, so a receiver sees the format under that name.
            format = static_cast<CLIPFORMAT>(RegisterClipboardFormatA(name.c_str()));
        }
        // Records with the same name are all kept, but Find serves only the first of them.
        records.push_back(Offered{format, bytes});
    }
    return records;
}

// COM data object that serves each record as a fresh HGLOBAL copy. It starts with one reference
// held by its creator.
class DataObject final : public IDataObject {
public:
    explicit DataObject(std::vector<Offered> offered) : offered_(std::move(offered)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *object = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1 for the creator, and the Release that brings it to zero deletes the
    // object.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    // Each call allocates a new block, and pUnkForRelease is null, so the caller owns the block
    // and frees it through ReleaseStgMedium.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* etc, STGMEDIUM* medium) override {
        const Offered* found = Find(etc);
        if (!found) {
            return DV_E_FORMATETC;
        }
        // An empty record still gets a one-byte block so that a real handle is returned; nothing
        // is copied into it.
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, found->bytes.size() ? found->bytes.size() : 1);
        if (!memory) {
            return E_OUTOFMEMORY;
        }
        void* locked = GlobalLock(memory);
        memcpy(locked, found->bytes.data(), found->bytes.size());
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* etc) override {
        return Find(etc) ? S_OK : DV_E_FORMATETC;
    }
    // Clears out->ptd before reporting not implemented, so the caller never reads a stale device
    // pointer.
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    // Only the get direction is enumerated, with one FORMATETC per record in file order: content
    // aspect, lindex -1 and HGLOBAL only.
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (direction != DATADIR_GET) {
            return E_NOTIMPL;
        }
        std::vector<FORMATETC> etcs;
        for (const Offered& o : offered_) {
            etcs.push_back(FORMATETC{o.format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
        }
        return SHCreateStdEnumFmtEtc(static_cast<UINT>(etcs.size()), etcs.data(), out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }

private:
    // A request matches only when it is non-null, allows HGLOBAL among its media and asks for the
    // content aspect. The first record with an equal format id is then returned; lindex and ptd
    // are not checked.
    const Offered* Find(const FORMATETC* etc) const {
        if (!etc || !(etc->tymed & TYMED_HGLOBAL) || etc->dwAspect != DVASPECT_CONTENT) {
            return nullptr;
        }
        for (const Offered& o : offered_) {
            if (o.format == etc->cfFormat) {
                return &o;
            }
        }
        return nullptr;
    }

    std::vector<Offered> offered_;
    ULONG references_ = 1;
};

// Drop source with fixed reference counts. It lives on SourceProc's stack for the duration of
// DoDragDrop, so AddRef and Release do nothing.
class DropSource : public IDropSource {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource)) {
            *object = static_cast<IDropSource*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // Escape cancels the drag, releasing the left button drops, and otherwise the drag goes on.
    // For example, keys without MK_LBUTTON return DRAGDROP_S_DROP.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
        if (escape) {
            return DRAGDROP_S_CANCEL;
        }
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// Created by main before any window exists, used by SourceProc for DoDragDrop, and released by
// main at the end.
DataObject* offeredData = nullptr;

// Predefined ids map to their constant names, registered ids to their registered names, and
// anything else to "#" followed by the decimal id.
std::string FormatName(CLIPFORMAT format) {
    switch (format) {
    case CF_TEXT:
        return "CF_TEXT";
    case CF_UNICODETEXT:
        return "CF_UNICODETEXT";
    case CF_HDROP:
        return "CF_HDROP";
    case CF_DIB:
        return "CF_DIB";
    case CF_DIBV5:
        return "CF_DIBV5";
    case CF_BITMAP:
        return "CF_BITMAP";
    case CF_LOCALE:
        return "CF_LOCALE";
    case CF_OEMTEXT:
        return "CF_OEMTEXT";
    default:
        break;
    }
    char name[256] = {};
    if (GetClipboardFormatNameA(format, name, sizeof name) > 0) {
        return name;
    }
    return "#" + std::to_string(format);
}

std::string JsonText(const std::wstring& text) {
    std::string out = "\"";
    for (const wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            // wchar_t is 16 bits on Windows, so four hex digits always fit, and a surrogate pair
            // comes out as two escapes.
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out + "\"";
}

// What a data object offers, each format with up to 4 KiB of its content shown as text.
std::string DescribeData(IDataObject* data) {
    // If the formats can't be enumerated, the result is an empty list.
    IEnumFORMATETC* formats = nullptr;
    if (FAILED(data->EnumFormatEtc(DATADIR_GET, &formats)) || !formats) {
        return "[]";
    }
    std::string out = "[";
    FORMATETC etc;
    ULONG got = 0;
    while (formats->Next(1, &etc, &got) == S_OK && got == 1) {
        const std::string name = FormatName(etc.cfFormat);
        // The narrow name is widened byte by byte before it is escaped.
        std::string entry = "{\"name\": " + JsonText(std::wstring(name.begin(), name.end())) +
                            ", \"tymed\": " + std::to_string(etc.tymed);
        // HGLOBAL content is requested whatever the enumerator advertised. A format that can't
        // supply it gets an entry with only its name and tymed.
        FORMATETC want = {etc.cfFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium = {};
        // CF_BITMAP is never requested, so its entry also has only a name and tymed.
        if (etc.cfFormat != CF_BITMAP && SUCCEEDED(data->GetData(&want, &medium)) &&
            medium.tymed == TYMED_HGLOBAL) {
            // The reported size is the whole block, which can exceed the data, while the text
            // covers at most 4096 bytes. A 10000-byte block gives size 10000 and text from its
            // first 4096 bytes, which is 2048 units for a wide format.
            const SIZE_T size = GlobalSize(medium.hGlobal);
            const char* bytes = static_cast<const char*>(GlobalLock(medium.hGlobal));
            std::wstring text;
            const SIZE_T shown = size < 4096 ? size : 4096;
            const bool wide = name == "CF_UNICODETEXT" || name == "UniformResourceLocatorW" ||
                              name == "text/x-moz-url" || name == "FileGroupDescriptorW" ||
                              name == "FileNameW";
            if (bytes && wide) {
                text.assign(reinterpret_cast<const wchar_t*>(bytes), shown / 2);
            } else if (bytes) {
                for (SIZE_T i = 0; i < shown; ++i) {
                    text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
                }
            }
            GlobalUnlock(medium.hGlobal);
            ReleaseStgMedium(&medium);
            entry += ", \"size\": " + std::to_string(size) + ", \"text\": " + JsonText(text);
        }
        // The enumerator may return a target device allocated with the task allocator; it is freed
        // here.
        if (etc.ptd) {
            CoTaskMemFree(etc.ptd);
        }
        // out is still "[" until the first entry is added, so a comma goes only between entries.
        if (out.size() > 1) {
            out += ", ";
        }
        out += entry;
        out += "}";
    }
    formats->Release();
    return out + "]";
}

// Drop target for the catch command. It lives on main's stack, so its reference counts are fixed.
class CatchTarget final : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
            *object = static_cast<IDropTarget*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // Only copy and link are accepted. A source that offers only move ends up with no effect.
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        *effect &= DROPEFFECT_COPY | DROPEFFECT_LINK;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect &= DROPEFFECT_COPY | DROPEFFECT_LINK;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    // Prints the drop point and the description, then flushes so a reader sees the line before the
    // process exits. PostQuitMessage then ends main's loop, so only the first drop is reported.
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
        std::printf("{\"x\": %ld, \"y\": %ld, \"formats\": %s}\n", point.x, point.y,
                    DescribeData(data).c_str());
        std::fflush(stdout);
        *effect &= DROPEFFECT_COPY | DROPEFFECT_LINK;
        PostQuitMessage(0);
        return S_OK;
    }
};

LRESULT CALLBACK SourceProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_LBUTTONDOWN) {
        // DoDragDrop runs its own modal loop and returns only when the drag ends, so a stack
        // DropSource outlives every call made on it.
        DropSource source;
        DWORD effect = DROPEFFECT_NONE;
        const HRESULT hr = DoDragDrop(offeredData, &source,
                                      DROPEFFECT_COPY | DROPEFFECT_LINK | DROPEFFECT_MOVE, &effect);
        // result is the HRESULT as a signed number (such as DRAGDROP_S_DROP or DRAGDROP_S_CANCEL),
        // and effect is what the target chose.
        std::printf("{\"result\": %ld, \"effect\": %lu}\n", static_cast<long>(hr), effect);
        std::fflush(stdout);
        // Destroying the window leads to WM_DESTROY, whose PostQuitMessage ends main's loop, so
        // each run performs one drag.
        DestroyWindow(wnd);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

} // namespace

int main(int argc, char** argv) {
    // formats needs no file; it describes whatever OleGetClipboard returns.
    if (argc >= 2 && std::string(argv[1]) == "formats") {
        OleInitialize(nullptr);
        IDataObject* data = nullptr;
        if (FAILED(OleGetClipboard(&data)) || !data) {
            std::printf("{\"error\": \"OleGetClipboard failed\"}\n");
            return 1;
        }
        std::printf("{\"formats\": %s}\n", DescribeData(data).c_str());
        data->Release();
        OleUninitialize();
        return 0;
    }
    if (argc >= 4 && std::string(argv[1]) == "catch") {
        OleInitialize(nullptr);
        WNDCLASSA wc = {};
        // The window itself handles nothing. Drops reach the registered target, and Drop's
        // PostQuitMessage ends the loop below.
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = "TovOfferCatch";
        RegisterClassA(&wc);
        HWND wnd = CreateWindowExA(WS_EX_TOPMOST, "TovOfferCatch", "Catch", WS_POPUP | WS_VISIBLE,
                                   atoi(argv[2]), atoi(argv[3]), 200, 150, nullptr, nullptr,
                                   wc.hInstance, nullptr);
        CatchTarget target;
        // RegisterDragDrop needs OLE initialized on this thread, which is why OleInitialize comes
        // first.
        RegisterDragDrop(wnd, &target);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        RevokeDragDrop(wnd);
        DestroyWindow(wnd);
        OleUninitialize();
        return 0;
    }
    // The remaining commands all need a file argument.
    if (argc < 3) {
        std::fprintf(stderr, "usage: tov_offer drag <file> <x> <y> | clip <file> | formats | "
                             "catch <x> <y>\n");
        return 2;
    }
    if (FAILED(OleInitialize(nullptr))) {
        std::fprintf(stderr, "OleInitialize failed\n");
        return 1;
    }
    const std::string command = argv[1];
    // main holds the object's first reference. DoDragDrop and OleSetClipboard take their own
    // references while they use it.
    offeredData = new DataObject(ReadRecords(argv[2]));
    int rc = 0;
    if (command == "clip") {
        // OleFlushClipboard renders every format onto the clipboard and releases the data object,
        // so the data stays after this process exits.
        HRESULT hr = OleSetClipboard(offeredData);
        if (SUCCEEDED(hr)) {
            hr = OleFlushClipboard();
        }
        std::printf("{\"result\": %ld}\n", static_cast<long>(hr));
        rc = SUCCEEDED(hr) ? 0 : 1;
    } else if (command == "drag" && argc >= 5) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = SourceProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        wc.lpszClassName = "TovOfferSource";
        RegisterClassA(&wc);
        HWND wnd = CreateWindowExA(WS_EX_TOPMOST, "TovOfferSource", "Offer", WS_POPUP | WS_VISIBLE,
                                   atoi(argv[3]), atoi(argv[4]), 120, 80, nullptr, nullptr,
                                   wc.hInstance, nullptr);
        if (!wnd) {
            std::fprintf(stderr, "CreateWindowExA failed\n");
            rc = 1;
        } else {
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    } else {
        std::fprintf(stderr, "unknown command\n");
        rc = 2;
    }
    // Drops main's reference; by now the clipboard or the drag has released its own.
    offeredData->Release();
    OleUninitialize();
    return rc;
}
