#pragma once

#include "core/host/host_protocol.h"
#include "core/setup/setup_layout.h"
#include "win32/os/handles.h"
#include "win32/ui/dialog_controls.h"
#include "win32/ui/form.h"

#include <windows.h>
#include <ole2.h>

#include <string>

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
    void Add(IDataObject* data, POINT at, const char* passThrough);
    void SetStatus(const std::string& text);
    void LayOut(int dpi);

    tov::WidgetLauncher& launcher_;
    tov::HostSettings& settings_;
    AddDropTarget dropTarget_{*this};
    bool dropRegistered_ = false;
    UniqueFont font_;
    WrappedLabel instruction_;
    Button paste_;
    WrappedLabel statusText_;
    std::string status_;
};

} // namespace tov::win32
