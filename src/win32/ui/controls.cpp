/*
 * Paints a windowless picture box, recycles the displaced picture as the spare for the next bitmap
 * load, keeps a window timer that restarts only when its interval changes, and shows a popup menu
 * that returns the chosen command.
 */
#include "win32/ui/controls.h"

#include "core/text/error.h"
#include "win32/os/bitmap_file.h"
#include "win32/os/win_error.h"

#include <utility>

namespace tov::win32 {

void LoadBitmapFileInto(PictureBox& box, Picture& spare, const std::string& path) {
    // The box is touched only after the load has returned, so a load that raises leaves both the
    // box and the spare unchanged.
    Picture loaded = LoadBitmapFile(path, spare);
    spare = box.ExchangePicture(std::move(loaded));
}

void PictureBox::Paint(HDC dc) const {
    const Picture& shown = Shown();
    if (shown.Empty()) {
        return;
    }
    UniqueMemoryDc memory(CreateCompatibleDC(dc));
    if (!memory) {
        return;
    }
    SelectGuard select(memory.Get(), shown.Handle());
    // The copy is clipped to the box, never stretched: a 200×100 picture in a 150×120 box copies
    // 150×100 from its top-left.
    const int w = shown.Width() < Width ? shown.Width() : Width;
    const int h = shown.Height() < Height ? shown.Height() : Height;
    BitBlt(dc, Left, Top, w, h, memory.Get(), 0, 0, SRCCOPY);
}

Timer::Timer(HWND owner, UINT_PTR id, UINT interval) : owner_(owner), id_(id), interval_(interval) {
    Update();
}

Timer::~Timer() {
    if (running_) {
        KillTimer(owner_, id_);
    }
}

void Timer::SetInterval(UINT interval) {
    if (interval != interval_) {
        interval_ = interval;
        Update();
    }
}

// Kills before setting, so a changed interval starts counting afresh; running_ becomes true only
// after SetTimer succeeds, so the destructor kills only a timer that exists.
void Timer::Update() {
    if (running_) {
        KillTimer(owner_, id_);
        running_ = false;
    }
    if (interval_ != 0) {
        if (!SetTimer(owner_, id_, interval_, nullptr)) {
            throw Error("Not enough timers available");
        }
        running_ = true;
    }
}

PopupMenu::PopupMenu() : menu_(CreatePopupMenu()) {
    if (!menu_) {
        ThrowLastError();
    }
}

void PopupMenu::AddItem(UINT id, const std::string& caption) {
    AppendMenuA(menu_.Get(), MF_STRING, id, caption.c_str());
}

void PopupMenu::AddSeparator() {
    AppendMenuA(menu_.Get(), MF_SEPARATOR, 0, nullptr);
}

UINT PopupMenu::Popup(HWND owner, int x, int y) const {
    // The owner must be foreground for the menu to close when clicked away.
    SetForegroundWindow(owner);
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when dismissed, instead of sending
    // WM_COMMAND.
    UINT id = static_cast<UINT>(TrackPopupMenu(
        menu_.Get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
        x, y, 0, owner, nullptr));
    PostMessageA(owner, WM_NULL, 0, 0);
    return id;
}

} // namespace tov::win32
