#pragma once

#include "win32/os/handles.h"
#include "win32/os/picture.h"

#include <windows.h>

#include <utility>

#include <string>
#include <vector>

namespace tov::win32 {

// A windowless picture control painted by its form: the picture at its own
// size from the top-left corner, never stretched or centred; or, when it has one, the
// picture's scaled copy in its place.
class PictureBox {
public:
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    const Picture& GetPicture() const { return picture_; }
    // What is painted: the scaled copy, else the picture.
    const Picture& Shown() const { return scaled_.Empty() ? picture_ : scaled_; }
    // Takes the new picture whole; the old one is dropped only now.
    void SetPicture(Picture picture) { picture_ = std::move(picture); }
    // Shows the new picture and hands back the old one.
    Picture ExchangePicture(Picture picture) {
        std::swap(picture_, picture);
        return picture;
    }
    // Shows a scaled copy of the picture in its place (none: the picture itself) and hands
    // back the copy shown until now.
    Picture ExchangeScaled(Picture scaled) {
        std::swap(scaled_, scaled);
        return scaled;
    }
    bool Contains(int x, int y) const {
        return x >= Left && y >= Top && x < Left + Width && y < Top + Height;
    }
    void Paint(HDC dc) const;

private:
    Picture picture_;
    Picture scaled_;
};

// Loads a bitmap file into the box, into the spare's bitmap when it has the file's form; the
// picture shown until then becomes the spare. A failed load leaves both as they were.
void LoadBitmapFileInto(PictureBox& box, Picture& spare, const std::string& path);

// A timer on its owner window's message queue; WM_TIMER with Id.
class Timer {
public:
    Timer(HWND owner, UINT_PTR id, UINT interval);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    UINT_PTR Id() const { return id_; }
    UINT Interval() const { return interval_; }
    // A different interval restarts the count; the same one leaves it alone;
    // 0 stops the timer. Raises "Not enough timers available" when refused.
    void SetInterval(UINT interval);

private:
    void Update();

    HWND owner_;
    UINT_PTR id_;
    UINT interval_;
    bool running_ = false;
};

// A popup menu of plain items and separators.
class PopupMenu {
public:
    PopupMenu();
    void AddItem(UINT id, const std::string& caption);
    void AddSeparator();
    HMENU Handle() const { return menu_.Get(); }
    // Shows the menu at screen x, y and returns the chosen item's id, or 0.
    UINT Popup(HWND owner, int x, int y) const;

private:
    UniqueMenu menu_;
};

} // namespace tov::win32
