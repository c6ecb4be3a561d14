#pragma once

#include "win32/os/handles.h"

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace tov::win32 {

// Left, top within the parent's client area; width, height.
struct Bounds {
    int left;
    int top;
    int width;
    int height;

    // The same size, moved by the origin of a container drawn on the same parent.
    Bounds Within(const Bounds& container) const {
        return Bounds{container.left + left, container.top + top, width, height};
    }
};

// The layout is designed for 96 dpi; on other monitors every bound scales with the DPI.
inline constexpr int kDesignDpi = 96;
Bounds ScaleBounds(const Bounds& bounds, int dpi);

// Which way a control grows where its text does not fit: to the right, or to the left with
// its right edge kept (a label right-aligned to its field).
enum class Grow { right, left };

// Widened where the text (text) plus what the control draws beside it (padding) would not
// fit, and made taller about its middle where the text is taller; otherwise unchanged.
Bounds FitToText(const Bounds& bounds, SIZE text, int padding, Grow grow);

// "MS Sans Serif", 11 pixels high at 96 dpi, in proportion at others; the system picks its
// substitute where the face is missing.
UniqueFont CreateDialogFont(int dpi = kDesignDpi);

// What a control draws beside its text, at a DPI: nothing (labels), a radio button's circle
// or a check box's square and its gap, a group box's frame on both sides of its caption.
enum class TextBeside { none, radio, checkBox, groupCaption };
int TextPadding(TextBeside beside, int dpi);

// A child window of a system control class. It belongs to its parent, which destroys it;
// the object only names it.
class Control {
public:
    Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    HWND Handle() const { return handle_; }
    int Id() const { return GetDlgCtrlID(handle_); }
    std::string Text() const;
    void SetText(const std::string& text);
    // The extent of the control's text in the font it is given.
    SIZE TextExtent(HFONT font) const;
    void Place(const Bounds& bounds);
    Bounds Placed() const;
    void SetFont(HFONT font);

protected:
    void CreateControl(HWND parent, const char* className, const std::string& text, DWORD style,
                       DWORD exStyle, const Bounds& bounds, int id, HFONT font);

private:
    HWND handle_ = nullptr;
};

// Controls that begin a group for the dialog manager (arrow keys, automatic radio buttons)
// are created with startsGroup.
class GroupBox : public Control {
public:
    void Create(HWND parent, const std::string& caption, const Bounds& bounds, HFONT font,
                bool startsGroup);
};

class Label : public Control {
public:
    void Create(HWND parent, const std::string& caption, const Bounds& bounds, HFONT font);
};

class EditBox : public Control {
public:
    // A password edit shows every character as passwordChar.
    void Create(HWND parent, const Bounds& bounds, int id, HFONT font, char passwordChar = 0);
};

// A radio button that checks itself when clicked and unchecks the others of its group.
class RadioButton : public Control {
public:
    void Create(HWND parent, const std::string& caption, const Bounds& bounds, int id, HFONT font,
                bool startsGroup);
    bool Checked() const;
    void SetChecked(bool checked);
};

// A check box that turns itself on or off when clicked.
class CheckBox : public Control {
public:
    void Create(HWND parent, const std::string& caption, const Bounds& bounds, int id, HFONT font);
    bool Checked() const;
    void SetChecked(bool checked);
};

class Button : public Control {
public:
    void Create(HWND parent, const std::string& caption, const Bounds& bounds, int id, HFONT font);
};

// A hint (tooltip) over one tool: a whole control, or a rectangle of a window's client area
// such as a windowless picture. Shown also while its window is inactive; empty text shows
// nothing. The text can be changed at any time. Attach once; a tooltip that the system
// refuses leaves the window without a hint and raises nothing.
class Tooltip {
public:
    Tooltip() = default;
    Tooltip(const Tooltip&) = delete;
    Tooltip& operator=(const Tooltip&) = delete;
    ~Tooltip();

    // A tool over `area` of owner's client area.
    void Attach(HWND owner, const RECT& area);
    // A tool over the whole of `control`.
    void AttachControl(HWND control);
    // Moves the tool of Attach, e.g. when the picture changes size.
    void SetArea(const RECT& area);
    void SetText(const std::string& text);

    const std::string& Text() const { return text_; }
    HWND Handle() const { return tip_; }

private:
    void CreateTip(HWND owner);
    TTTOOLINFOA ToolInfo() const;

    HWND tip_ = nullptr;
    HWND window_ = nullptr; // the owner of Attach, the control of AttachControl
    bool wholeWindow_ = false;
    std::string text_;
};

} // namespace tov::win32
