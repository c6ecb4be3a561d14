#pragma once

#include "add/picture_check.h"
#include "core/host/host_protocol.h"
#include "core/host/picture_offer.h"
#include "core/setup/setup_layout.h"
#include "win32/os/handles.h"
#include "win32/ui/dialog_controls.h"
#include "win32/ui/form.h"
#include "win32/ui/program_icon.h"

#include <windows.h>
#include <ole2.h>

#include <string>
#include <thread>

namespace tov::win32 {

inline constexpr const char* kAddWindowCaption = "Add a picture - Tov";

class AddWindow;

// The window's drop target. It lives as long as the window, which revokes it before it goes,
// so the count of references only serves COM's rules.
class AddDropTarget : public IDropTarget {
public:
    explicit AddDropTarget(AddWindow& window) : window_(window) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point,
                                        DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point,
                                   DWORD* effect) override;

private:
    AddWindow& window_;
    ULONG references_ = 1;
    bool taken_ = false; // the drag in progress offers something
};

// Text that wraps at the control's width, between words and, for a long address, inside one.
class WrappedLabel : public Control {
public:
    void Create(HWND parent, const std::string& text, const Bounds& bounds, int id, HFONT font);
};

// "Add a picture - Tov": one small window, always on top, that takes a picture dragged onto
// it or pasted into it (Ctrl+V, or its Paste button) and starts a widget for it.
class AddWindow : public Form {
public:
    AddWindow(Application& app, tov::WidgetLauncher& launcher, tov::HostSettings& settings);
    ~AddWindow() override;

    // Keys for the whole window: Esc ends it, Ctrl+V pastes, the rest is the dialog manager's.
    bool PreTranslate(MSG& msg);

    void Paste();
    void Drop(IDataObject* data, POINT screenPoint);

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Laid out anew, at the place the system suggests and the size its contents take.
    void OnDpiChanged(int dpi, const RECT& suggested) override;

private:
    // A picture found in a drop or a paste, while its address is checked and after.
    struct Pending {
        tov::OfferedPicture Picture;
        POINT At{}; // the drop point, or the window's corner for a paste
        bool Dropped = false;
        const char* PassThrough = "";
    };

    void Add(IDataObject* data, POINT at, bool dropped);
    void Checked();
    // Starts the pending picture's widget, its shown size known or not.
    void Start(std::int32_t width, std::int32_t height);
    POINT PlaceFor(std::int32_t width, std::int32_t height);
    void SetStatus(const std::string& text, bool offerAnyway = false);
    void LayOut(int dpi);

    tov::WidgetLauncher& launcher_;
    tov::HostSettings& settings_;
    AddDropTarget dropTarget_{*this};
    bool dropRegistered_ = false;
    UniqueFont font_;
    WrappedLabel instruction_;
    Button paste_;
    WrappedLabel statusText_;
    Button addAnyway_;
    bool offerAnyway_ = false;
    std::string status_;

    Pending pending_;
    bool fit_ = false; // the fit switch when the check began
    // The check of pending_'s address, off this thread; it posts kCheckedMessage when done
    // and writes checked_ before.
    std::thread checker_;
    tov::PictureCheck checked_;
    // The widgets started beside this window, for the cascade.
    int besideCount_ = 0;
    ProgramIcon icon_;
};

} // namespace tov::win32
