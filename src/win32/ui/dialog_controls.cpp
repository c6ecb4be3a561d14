/*
 * Builds dialog controls from design-pixel bounds that are scaled by the monitor's DPI. Each
 * control is a child window created through CreateControl with the dialog font, then placed,
 * measured or read back as a child of its parent. FitToText widens or heightens bounds so that a
 * caption measured with TextExtent fits, with TextPadding reserving room for a radio circle, check
 * square or group frame. Tooltip creates one tip window lazily and registers a single tool, which
 * covers either an area of its owner or a whole control.
 */
#include "win32/ui/dialog_controls.h"

#include "win32/os/late_binding.h"
#include "win32/os/win_error.h"

#include <vector>

namespace tov::win32 {

// MulDiv multiplies before dividing and rounds, so scaling to twice kDesignDpi doubles every field
// without truncation error.
Bounds ScaleBounds(const Bounds& bounds, int dpi) {
    return Bounds{MulDiv(bounds.left, dpi, kDesignDpi), MulDiv(bounds.top, dpi, kDesignDpi),
                  MulDiv(bounds.width, dpi, kDesignDpi), MulDiv(bounds.height, dpi, kDesignDpi)};
}

// Example: width 50, text 60 and padding 19 widen it to 79; with Grow::left, left moves 29 to the
// left so the right edge stays put.
Bounds FitToText(const Bounds& bounds, SIZE text, int padding, Grow grow) {
    Bounds fitted = bounds;
    if (text.cx + padding > fitted.width) {
        if (grow == Grow::left) {
            fitted.left -= text.cx + padding - fitted.width;
        }
        fitted.width = text.cx + padding;
    }
    if (text.cy > fitted.height) {
        // Height grows about the centre, with integer halving: a 13-high box and 15-high text move
        // top up by 1 and set height 15.
        fitted.top -= (text.cy - fitted.height) / 2;
        fitted.height = text.cy;
    }
    return fitted;
}

int TextPadding(TextBeside beside, int dpi) {
    switch (beside) {
    case TextBeside::radio:
    case TextBeside::checkBox:
        // The 13-pixel circle or square, the gap after it and a pixel of the focus frame each
        // side.
        return MulDiv(13 + 4 + 2, dpi, kDesignDpi);
    case TextBeside::groupCaption:
        // The caption starts 8 pixels in, with a blank either side, and the frame goes on
        // after it.
        return MulDiv(2 * 8 + 4, dpi, kDesignDpi);
    case TextBeside::none:
        break;
    }
    return 0;
}

UniqueFont CreateDialogFont(int dpi) {
    // A negative height asks for the character height without internal leading, the way
    // the dialog was laid out.
    UniqueFont font(CreateFontA(-MulDiv(11, dpi, kDesignDpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif"));
    if (!font) {
        ThrowLastError();
    }
    return font;
}

std::string Control::Text() const {
    const int length = GetWindowTextLengthA(handle_);
    // Zero or a failed query gives an empty string without touching the window again.
    if (length <= 0) {
        return std::string();
    }
    // One extra char for the terminator; the string is then cut at the count actually copied,
    // which can be less than the length reported.
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    const int got = GetWindowTextA(handle_, buffer.data(), length + 1);
    return std::string(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

void Control::SetText(const std::string& text) {
    SetWindowTextA(handle_, text.c_str());
}

// Measures the current text with the given font on the control's own DC; an empty SIZE means the
// DC or the measuring failed, which FitToText treats as text that needs no room.
SIZE Control::TextExtent(HFONT font) const {
    const std::string text = Text();
    SIZE extent = {};
    WindowDc dc(handle_);
    if (!dc.Get()) {
        return extent;
    }
    SelectGuard select(dc.Get(), font);
    if (!GetTextExtentPoint32A(dc.Get(), text.c_str(), static_cast<int>(text.size()), &extent)) {
        return SIZE{};
    }
    return extent;
}

void Control::Place(const Bounds& bounds) {
    SetWindowPos(handle_, nullptr, bounds.left, bounds.top, bounds.width, bounds.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

Bounds Control::Placed() const {
    RECT r = {};
    GetWindowRect(handle_, &r);
    // The window rect comes in screen coordinates; mapping its two corner points into the parent's
    // client area gives bounds comparable with those passed to Place.
    MapWindowPoints(nullptr, GetParent(handle_), reinterpret_cast<POINT*>(&r), 2);
    return Bounds{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void Control::SetFont(HFONT font) {
    // TRUE redraws the control now; CreateControl passes FALSE because the control is newly
    // created.
    SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void Control::CreateControl(HWND parent, const char* className, const std::string& text,
                            DWORD style, DWORD exStyle, const Bounds& bounds, int id, HFONT font) {
    // The id travels in the menu argument, as child windows require, and the instance is the
    // parent's; any failure raises through ThrowLastError.
    handle_ = CreateWindowExA(
        exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, bounds.left, bounds.top,
        bounds.width, bounds.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE)), nullptr);
    if (!handle_) {
        ThrowLastError();
    }
    SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void GroupBox::Create(HWND parent, const std::string& caption, const Bounds& bounds, HFONT font,
                      bool startsGroup) {
    // Group boxes and labels get id -1 because they send no commands anyone handles.
    CreateControl(parent, "BUTTON", caption, BS_GROUPBOX | (startsGroup ? WS_GROUP : 0), 0, bounds,
                  -1, font);
}

void Label::Create(HWND parent, const std::string& caption, const Bounds& bounds, HFONT font) {
    CreateControl(parent, "STATIC", caption, SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, bounds, -1, font);
}

// A zero passwordChar gives a plain edit; otherwise ES_PASSWORD is set and the character is cast
// to unsigned char so one above 127 is not sign-extended.
void EditBox::Create(HWND parent, const Bounds& bounds, int id, HFONT font, char passwordChar) {
    CreateControl(parent, "EDIT", "",
                  WS_TABSTOP | ES_AUTOHSCROLL | (passwordChar ? ES_PASSWORD : 0), WS_EX_CLIENTEDGE,
                  bounds, id, font);
    if (passwordChar) {
        SendMessageA(Handle(), EM_SETPASSWORDCHAR, static_cast<unsigned char>(passwordChar), 0);
    }
}

void RadioButton::Create(HWND parent, const std::string& caption, const Bounds& bounds, int id,
                         HFONT font, bool startsGroup) {
    // WS_GROUP on the first radio button bounds the set that auto radio buttons uncheck among.
    CreateControl(parent, "BUTTON", caption,
                  BS_AUTORADIOBUTTON | WS_TABSTOP | (startsGroup ? WS_GROUP : 0), 0, bounds, id,
                  font);
}

bool RadioButton::Checked() const {
    return SendMessageA(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void RadioButton::SetChecked(bool checked) {
    SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CheckBox::Create(HWND parent, const std::string& caption, const Bounds& bounds, int id,
                      HFONT font) {
    CreateControl(parent, "BUTTON", caption, BS_AUTOCHECKBOX | WS_TABSTOP, 0, bounds, id, font);
}

bool CheckBox::Checked() const {
    return SendMessageA(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CheckBox::SetChecked(bool checked) {
    SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Button::Create(HWND parent, const std::string& caption, const Bounds& bounds, int id,
                    HFONT font) {
    CreateControl(parent, "BUTTON", caption, BS_PUSHBUTTON | WS_TABSTOP, 0, bounds, id, font);
}

Tooltip::~Tooltip() {
    // The tip is owned by its window and may already be gone with it, hence the IsWindow check.
    if (tip_ && IsWindow(tip_)) {
        DestroyWindow(tip_);
    }
}

void Tooltip::CreateTip(HWND owner) {
    // Only the first owner creates the tip; later calls reuse it whatever owner they pass.
    if (tip_) {
        return;
    }
    // A hint is no reason to fail the window it belongs to: without the common controls it
    // is simply not shown.
    // Loaded at the first hint, from the system folder only: attaching the library registers
    // every common control's class, which a start-up would otherwise wait for.
    using InitControls = decltype(&::InitCommonControlsEx);
    static const InitControls initControls =
        LateBound<InitControls>(SystemLibrary("comctl32.dll"), "InitCommonControlsEx");
    if (!initControls) {
        return;
    }
    // Registers the tooltip class before the window below is created from it.
    INITCOMMONCONTROLSEX init = {sizeof(init), ICC_WIN95_CLASSES};
    initControls(&init);
    // Always shown, also over an inactive window: the widget is hardly ever active.
    tip_ = CreateWindowExA(
        WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE)), nullptr);
    if (!tip_) {
        return;
    }
    window_ = owner;
    // Long texts (the hint carries a URL) wrap at the screen's width instead of running off.
    SendMessageA(tip_, TTM_SETMAXTIPWIDTH, 0, GetSystemMetrics(SM_CXSCREEN));
}

// Every message must name the same tool: a whole-control tool is keyed by the control's handle
// under its parent, an area tool by id 1 on the owner.
TTTOOLINFOA Tooltip::ToolInfo() const {
    TTTOOLINFOA info = {};
    // The size that every version of the common controls accepts.
    info.cbSize = TTTOOLINFOA_V2_SIZE;
    info.uFlags = TTF_SUBCLASS | (wholeWindow_ ? TTF_IDISHWND : 0);
    info.hwnd = wholeWindow_ ? GetParent(window_) : window_;
    info.uId = wholeWindow_ ? reinterpret_cast<UINT_PTR>(window_) : 1;
    // The tip reads the text from text_, so ToolInfo must be rebuilt after text_ changes.
    info.lpszText = const_cast<char*>(text_.c_str());
    return info;
}

void Tooltip::Attach(HWND owner, const RECT& area) {
    CreateTip(owner);
    if (!tip_) {
        return;
    }
    // Set before ToolInfo because it chooses the tool's key fields.
    wholeWindow_ = false;
    TTTOOLINFOA info = ToolInfo();
    info.rect = area;
    SendMessageA(tip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
}

void Tooltip::AttachControl(HWND control) {
    CreateTip(control);
    if (!tip_) {
        return;
    }
    wholeWindow_ = true;
    TTTOOLINFOA info = ToolInfo();
    SendMessageA(tip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
}

void Tooltip::SetArea(const RECT& area) {
    // A whole-control tool follows its control, so it has no area to move.
    if (!tip_ || wholeWindow_) {
        return;
    }
    TTTOOLINFOA info = ToolInfo();
    info.rect = area;
    SendMessageA(tip_, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&info));
}

void Tooltip::SetText(const std::string& text) {
    // Kept even without a tip, so a later Attach shows this text.
    text_ = text;
    if (!tip_) {
        return;
    }
    TTTOOLINFOA info = ToolInfo();
    SendMessageA(tip_, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&info));
}

} // namespace tov::win32
