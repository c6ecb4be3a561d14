/*
 * Runs the add window: a small topmost form that takes a picture offered by a drop or the
 * clipboard, checks its address on a worker thread and starts a desktop widget for it. Drops
 * arrive through AddDropTarget and go on to Drop; the Paste button, Ctrl+V and Shift+Insert go
 * through Paste. Both paths reach Add, which reads the offer into pending_ and either starts the
 * widget at once or launches checker_. The worker stores its answer in checked_ and posts
 * kCheckedMessage, and the handler joins the thread before reading that answer. Each status change
 * goes through SetStatus, which re-runs LayOut so the window fits the wrapped text and the
 * optional Add anyway button.
 */
#include "add/add_window.h"

#include "add/offer_reader.h"
#include "core/host/host_message.h"
#include "core/host/picture_offer.h"
#include "core/image/zoom.h"
#include "core/text/ascii.h"
#include "core/text/error.h"
#include "core/widget/placement.h"
#include "win32/ui/application.h"

#include <wrl/client.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace tov::win32 {

namespace {

constexpr int kPasteId = 101;
constexpr int kStatusId = 102;
constexpr int kAddAnywayId = 103;
// Posted by the checker thread when checked_ holds its answer. WM_APP + 1 keeps it clear of system
// messages.
constexpr UINT kCheckedMessage = WM_APP + 1;
// The size a widget is placed for when its picture could not be read beforehand.
constexpr std::int32_t kUnknownSide = 200;

// The layout at 96 dpi.
constexpr int kClientWidth = 300;
constexpr int kMargin = 10;
constexpr int kGap = 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
// Added to a button's text width so the caption never touches the button's edges.
constexpr int kButtonTextPadding = 16;
// An address may be thousands of characters: the status shows its start and says so.
constexpr std::size_t kMaxShownAddress = 600;

constexpr const char* kInstruction =
    "Drag a picture from your browser onto this window, or copy a picture (or its address) "
    "in the browser and paste it here with Ctrl+V. Each picture opens on the desktop as a "
    "Tov widget.";
constexpr const char* kNothingYet = "Nothing added yet.";

// The height of text wrapped at width in font, as a static control draws it.
int WrappedHeight(HWND wnd, HFONT font, const std::string& text, int width) {
    // DT_CALCRECT keeps the width fixed and only extends the bottom, so nothing is drawn. Without
    // a device context the height is 0.
    WindowDc dc(wnd);
    if (!dc.Get()) {
        return 0;
    }
    SelectGuard select(dc.Get(), font);
    RECT r = {0, 0, width, 0};
    DrawTextA(dc.Get(), text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
    return r.bottom - r.top;
}

int LineHeight(HWND wnd, HFONT font) {
    WindowDc dc(wnd);
    TEXTMETRICA metrics = {};
    if (!dc.Get()) {
        // Used as the line height when no device context can be had.
        return 13;
    }
    SelectGuard select(dc.Get(), font);
    GetTextMetricsA(dc.Get(), &metrics);
    return metrics.tmHeight;
}

// Each line of a status at most kMaxShownAddress characters, a longer one ending in "...".
std::string Shortened(const std::string& text) {
    std::string out;
    std::size_t lineStart = 0;
    // The <= lets a text that ends in "\n" finish with an empty last line. For example, "a\n"
    // becomes "a\r\n", and "" stays "".
    while (lineStart <= text.size()) {
        std::size_t end = text.find('\n', lineStart);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(lineStart, end - lineStart);
        out += line.size() > kMaxShownAddress ? line.substr(0, kMaxShownAddress) + "..." : line;
        if (end < text.size()) {
            // Each "\n" becomes "\r\n" in the text the static control is given.
            out += "\r\n";
        }
        lineStart = end + 1;
    }
    return out;
}

} // namespace

HRESULT STDMETHODCALLTYPE AddDropTarget::QueryInterface(REFIID iid, void** object) {
    if (!object) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

namespace {

// Copy where the source allows it; browsers also offer a link, never a move worth taking.
DWORD TakenEffect(DWORD allowed) {
    if (allowed & DROPEFFECT_COPY) {
        return DROPEFFECT_COPY;
    }
    // With no copy allowed, only the link bit survives; anything else gives DROPEFFECT_NONE.
    return allowed & DROPEFFECT_LINK;
}

} // namespace

HRESULT STDMETHODCALLTYPE AddDropTarget::DragEnter(IDataObject* data, DWORD, POINTL,
                                                   DWORD* effect) {
    // OffersAnything may throw, and an exception must not cross back into COM. Any failure just
    // refuses the drag.
    try {
        taken_ = data && OffersAnything(data);
    } catch (...) {
        taken_ = false;
    }
    if (effect) {
        *effect = taken_ ? TakenEffect(*effect) : DROPEFFECT_NONE;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AddDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
    if (effect) {
        *effect = taken_ ? TakenEffect(*effect) : DROPEFFECT_NONE;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AddDropTarget::DragLeave() {
    taken_ = false;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AddDropTarget::Drop(IDataObject* data, DWORD, POINTL point,
                                              DWORD* effect) {
    // Called by COM: nothing may escape.
    const DWORD allowed = effect ? *effect : DROPEFFECT_COPY;
    taken_ = false;
    try {
        if (data) {
            window_.Drop(data, POINT{point.x, point.y});
        }
    } catch (const std::exception& e) {
        window_.App().ShowException(e);
    } catch (...) {
        window_.App().ShowException(std::string("Unknown error"));
    }
    if (effect) {
        *effect = TakenEffect(allowed);
    }
    return S_OK;
}

void WrappedLabel::Create(HWND parent, const std::string& text, const Bounds& bounds, int id,
                          HFONT font) {
    // SS_EDITCONTROL wraps the text the same way as DT_EDITCONTROL in WrappedHeight, so the
    // measured height matches what the control draws.
    CreateControl(parent, "STATIC", text, SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 0, bounds, id,
                  font);
}

AddWindow::AddWindow(Application& app, tov::WidgetLauncher& launcher, tov::HostSettings& settings)
    : Form(app), launcher_(launcher), settings_(settings), status_(kNothingYet) {
    // Near the work area's top-right corner, out of the way of the browser's page.
    RECT work = {0, 0, 800, 600};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // Created at a placeholder size near the top-left corner. The controls' bounds are also
    // placeholders until LayOut computes the real ones.
    CreateHandle(FormStyle{kAddWindowClass, kAddWindowCaption,
                           WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                           WS_EX_TOPMOST | WS_EX_APPWINDOW, work.left + 40, work.top + 40,
                           kClientWidth, 120, 0});
    font_ = CreateDialogFont();
    HWND parent = Handle();
    instruction_.Create(parent, kInstruction, Bounds{kMargin, kMargin, 100, 20}, -1, font_.Get());
    paste_.Create(parent, "&Paste", Bounds{kMargin, 40, kButtonWidth, kButtonHeight}, kPasteId,
                  font_.Get());
    statusText_.Create(parent, status_, Bounds{kMargin, 70, 100, 20}, kStatusId, font_.Get());
    addAnyway_.Create(parent, "&Add anyway", Bounds{kMargin, 100, kButtonWidth, kButtonHeight},
                      kAddAnywayId, font_.Get());
    ShowWindow(addAnyway_.Handle(), SW_HIDE);
    LayOut(WindowDpi(Handle()));
    icon_.Apply(Handle(), WindowDpi(Handle()));

    const RECT placed = [this] {
        RECT r = {};
        GetWindowRect(Handle(), &r);
        return r;
    }();
    const int width = placed.right - placed.left;
    // Moved only after LayOut has set the real width, so that the window's right edge sits 40
    // pixels inside the work area. For example, a work area ending at 1920 and a width of 320 give
    // x = 1560; a narrow screen clamps x to the work area's left edge.
    SetWindowPos(Handle(), nullptr, std::max<int>(work.left, work.right - width - 40),
                 work.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    dropRegistered_ = SUCCEEDED(RegisterDragDrop(Handle(), &dropTarget_));
    SetFocus(paste_.Handle());
}

AddWindow::~AddWindow() {
    // The check is bounded in time; its result is no longer wanted.
    if (checker_.joinable()) {
        // The thread captures this, so it must finish before any member it writes is destroyed.
        checker_.join();
    }
    if (dropRegistered_ && Handle()) {
        RevokeDragDrop(Handle());
    }
}

void AddWindow::LayOut(int dpi) {
    if (dpi <= 0) {
        dpi = kDesignDpi;
    }
    UniqueFont font = CreateDialogFont(dpi);
    // Converts design units to the given dpi. For example, at twice kDesignDpi, kMargin 10 becomes
    // 20.
    const auto scaled = [dpi](int value) { return MulDiv(value, dpi, kDesignDpi); };
    const int margin = scaled(kMargin);
    const int gap = scaled(kGap);

    const auto buttonWidthOf = [&](const Button& button) {
        return std::max(scaled(kButtonWidth), static_cast<int>(button.TextExtent(font.Get()).cx) +
                                                  scaled(kButtonTextPadding));
    };
    const int buttonWidth = buttonWidthOf(paste_);
    const int clientWidth = std::max(scaled(kClientWidth), buttonWidth + 2 * margin);
    const int textWidth = clientWidth - 2 * margin;

    for (Control* control :
         {static_cast<Control*>(&instruction_), static_cast<Control*>(&paste_),
          static_cast<Control*>(&statusText_), static_cast<Control*>(&addAnyway_)}) {
        // Every control gets the new font before it is measured and placed.
        control->SetFont(font.Get());
    }
    int top = margin;
    const int lineHeight = LineHeight(Handle(), font.Get());
    const int instructionHeight = WrappedHeight(Handle(), font.Get(), kInstruction, textWidth);
    instruction_.Place(Bounds{margin, top, textWidth, instructionHeight});
    top += instructionHeight + gap;
    paste_.Place(Bounds{margin, top, buttonWidth, scaled(kButtonHeight)});
    top += scaled(kButtonHeight) + gap;

    // At least one line high, so an empty status still keeps its row.
    const int statusHeight =
        std::max(lineHeight, WrappedHeight(Handle(), font.Get(), statusText_.Text(), textWidth));
    statusText_.Place(Bounds{margin, top, textWidth, statusHeight});
    top += statusHeight + margin;
    if (offerAnyway_) {
        // top already includes a margin below the status, so the button starts a gap below the
        // status instead. The next line leaves top at the button's bottom plus one margin.
        addAnyway_.Place(
            Bounds{margin, top - margin + gap, buttonWidthOf(addAnyway_), scaled(kButtonHeight)});
        top += gap - margin + scaled(kButtonHeight) + margin;
    }

    // The old font is released only here, after every control has switched to the new one.
    font_ = std::move(font);
    // The final top is the client height, which is converted to a window size for the current dpi.
    const SIZE size = WindowSizeForClient(Handle(), clientWidth, top, WindowDpi(Handle()));
    SetWindowPos(Handle(), nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    InvalidateRect(Handle(), nullptr, TRUE);
}

void AddWindow::SetStatus(const std::string& text, bool offerAnyway) {
    // status_ keeps the full text; the control shows the shortened copy.
    status_ = text;
    statusText_.SetText(Shortened(text));
    offerAnyway_ = offerAnyway;
    ShowWindow(addAnyway_.Handle(), offerAnyway ? SW_SHOWNA : SW_HIDE);
    LayOut(WindowDpi(Handle()));
}

void AddWindow::Add(IDataObject* data, POINT at, bool dropped) {
    // Only one check runs at a time: a second offer is refused and pending_ is left untouched.
    if (checker_.joinable()) {
        SetStatus("Wait a moment: the last address is still being checked (" +
                  pending_.Picture.ImageUrl + ").");
        return;
    }
    try {
        pending_ = Pending{tov::FindOfferedPicture(ReadOffer(data)), at, dropped,
                           dropped ? tov::kDropPassThroughArg : tov::kPastePassThroughArg};
    } catch (const tov::Error& e) {
        SetStatus(tov::ErrorBoxText(e.what()));
        return;
    }
    CheckSettings settings = ReadCheckSettings();
    fit_ = settings.Fit;
    const std::string& url = pending_.Picture.ImageUrl;
    // Compares the first six characters without regard to case. Such an address is not checked at
    // all and is started at the fallback size.
    if (!settings.Https && url.size() >= 6 && AsciiEqualsNoCase(url.substr(0, 6), "https:")) {
        // Not to be fetched until https is on: added as before, with the notice.
        Start(kUnknownSide, kUnknownSide);
        return;
    }
    SetStatus("Checking " + url + " ...");
    const HWND window = Handle();
    // The URL and settings are copied into the thread, so the thread never reads pending_.
    checker_ = std::thread([this, window, url, settings = std::move(settings)] {
        // Each thread initializes COM on its own. It uninitializes only when this call succeeded.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        tov::PictureCheck check;
        try {
            check = CheckPicture(url, settings);
        } catch (const std::exception& e) {
            // A failed check is reported as no answer, which is the one outcome that offers Add
            // anyway.
            check.What = tov::PictureCheck::Kind::NoAnswer;
            check.Detail = e.what();
        }
        if (SUCCEEDED(com)) {
            CoUninitialize();
        }
        checked_ = std::move(check);
        PostMessageA(window, kCheckedMessage, 0, 0);
    });
}

void AddWindow::Checked() {
    // A stray message with no running check is ignored.
    if (!checker_.joinable()) {
        return;
    }
    // Joining here makes checked_, written by the worker, visible to this thread.
    checker_.join();
    if (checked_.What == tov::PictureCheck::Kind::Picture) {
        Start(checked_.Width, checked_.Height);
        return;
    }
    SetStatus(tov::CheckRefusal(checked_), checked_.What == tov::PictureCheck::Kind::NoAnswer);
}

POINT AddWindow::PlaceFor(std::int32_t width, std::int32_t height) {
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    // A drop is placed on the monitor under the drop point; a paste is placed on the add window's
    // monitor.
    const HMONITOR monitor = pending_.Dropped
                                 ? MonitorFromPoint(pending_.At, MONITOR_DEFAULTTONEAREST)
                                 : MonitorFromWindow(Handle(), MONITOR_DEFAULTTONEAREST);
    if (!GetMonitorInfoA(monitor, &info)) {
        // Without monitor information the widget goes to the offer's point unchanged.
        return pending_.At;
    }
    const tov::ScreenRect work{info.rcWork.left, info.rcWork.top, info.rcWork.right,
                               info.rcWork.bottom};
    // As the widget will show it: a new widget has no kept zoom.
    const tov::PixelSize picture{width, height};
    const tov::PixelSize shown =
        tov::ScaledSize(picture, tov::ShownScale(picture, std::nullopt, fit_,
                                                 tov::PixelSize{work.Width(), work.Height()}));
    tov::ScreenPoint place;
    if (pending_.Dropped) {
        place = tov::DroppedWidgetPlace(tov::ScreenPoint{pending_.At.x, pending_.At.y}, shown.Width,
                                        shown.Height, work);
    } else {
        RECT r = {};
        GetWindowRect(Handle(), &r);
        // besideCount_ offsets each pasted widget from the ones placed before it.
        place = tov::AddedWidgetPlace(shown.Width, shown.Height,
                                      tov::ScreenRect{r.left, r.top, r.right, r.bottom}, work,
                                      besideCount_);
    }
    return POINT{place.x, place.y};
}

void AddWindow::Start(std::int32_t width, std::int32_t height) {
    const POINT at = PlaceFor(width, height);
    std::string status;
    try {
        status = tov::StartOfferedPicture(pending_.Picture, at.x, at.y, pending_.PassThrough,
                                          launcher_, settings_);
        // Only pasted widgets that start successfully move the next pasted one along.
        besideCount_ += pending_.Dropped ? 0 : 1;
    } catch (const tov::Error& e) {
        // The launcher's messages end without a full stop.
        status = tov::ErrorBoxText(e.what());
    }
    SetStatus(status);
}

void AddWindow::Drop(IDataObject* data, POINT screenPoint) {
    Add(data, screenPoint, true);
}

void AddWindow::Paste() {
    Microsoft::WRL::ComPtr<IDataObject> data;
    if (FAILED(OleGetClipboard(data.GetAddressOf())) || !data) {
        SetStatus("The clipboard cannot be read now; try again.");
        return;
    }
    RECT r = {};
    GetWindowRect(Handle(), &r);
    // A paste uses the window's top-left corner as its point; PlaceFor still places it beside the
    // window.
    Add(data.Get(), POINT{r.left, r.top}, false);
}

bool AddWindow::PreTranslate(MSG& msg) {
    // Only keys aimed at this window or one of its controls are handled here.
    if (!Handle() || (msg.hwnd != Handle() && !IsChild(Handle(), msg.hwnd))) {
        return false;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
        PostMessageA(Handle(), WM_CLOSE, 0, 0);
        return true;
    }
    // The high bit of GetKeyState means Ctrl is held down now.
    if (msg.message == WM_KEYDOWN && msg.wParam == 'V' && (GetKeyState(VK_CONTROL) & 0x8000)) {
        Paste();
        return true;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_INSERT && (GetKeyState(VK_SHIFT) & 0x8000)) {
        Paste();
        return true;
    }
    // Gives the controls dialog keyboard handling, such as Tab between controls and the &
    // mnemonics of the buttons.
    return IsDialogMessageA(Handle(), &msg) != FALSE;
}

void AddWindow::OnDpiChanged(int dpi, const RECT& suggested) {
    LayOut(dpi);
    icon_.Apply(Handle(), dpi);
    // LayOut has already set the size, so only the suggested top-left corner is applied.
    SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT AddWindow::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wParam) == kPasteId && HIWORD(wParam) == BN_CLICKED) {
            Paste();
            return 0;
        }
        // Acts only while the button is offered, so a stale click cannot start a widget.
        if (LOWORD(wParam) == kAddAnywayId && HIWORD(wParam) == BN_CLICKED && offerAnyway_) {
            Start(kUnknownSide, kUnknownSide);
            return 0;
        }
        break;
    case kCheckedMessage:
        Checked();
        return 0;
    case WM_DESTROY:
        // Revoked while the handle still exists. Clearing the flag keeps the destructor from
        // revoking it a second time.
        if (dropRegistered_) {
            RevokeDragDrop(Handle());
            dropRegistered_ = false;
        }
        // Closing this window ends the message loop.
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return Default(msg, wParam, lParam);
}

} // namespace tov::win32
