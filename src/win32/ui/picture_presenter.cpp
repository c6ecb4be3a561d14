#include "win32/ui/picture_presenter.h"

#include "core/text/error.h"
#include "win32/os/files.h"
#include "win32/os/handles.h"
#include "win32/os/mcl_def.h"
#include "win32/os/picture.h"
#include "win32/os/scaled_picture.h"
#include "win32/ui/form.h"
#include "win32/ui/placeholder.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace tov::win32 {

namespace {

// The conversion library's third to seventh arguments, always these.
constexpr std::uint32_t kConvertArgument3 = 0;
constexpr std::uint32_t kConvertArgument4 = 0xAF100D7C;
constexpr std::uint32_t kConvertArgument5 = 0xAF100D7C;
constexpr std::uint32_t kConvertArgument6 = 0xA1000000;
constexpr std::uint32_t kConvertArgument7 = 0xC1D43BFC;

// The placeholder's box as designed.
constexpr int kPlaceholderWidth = 81;
constexpr int kPlaceholderHeight = 37;

// The mark's side and its distance from the picture's top-right corner at 96 dpi.
constexpr int kMarkSide = 16;
constexpr int kMarkInset = 3;
// A mark smaller than this no longer reads as one: a picture too small for it goes without.
constexpr int kSmallestMark = 6;

struct MarkPlace {
    int left = 0; // in the picture as shown
    int top = 0;
    int side = 0;
};

// Scaled with the monitor's DPI, and never more than a small part of the picture.
std::optional<MarkPlace> PlaceMark(int width, int height, int dpi) {
    const int inset = MulDiv(kMarkInset, dpi, 96);
    const int side = std::min(MulDiv(kMarkSide, dpi, 96), std::min(width, height) / 3);
    if (side < kSmallestMark) {
        return std::nullopt;
    }
    return MarkPlace{width - inset - side, inset, side};
}

// A clock face: an amber disc with dark hands, a light ring inside a dark outline so that it
// reads on light and on dark pictures. Opaque; only its round edge blends with what is under
// it. bits is the square's top-left pixel, premultiplied BGRA, stride bytes a row.
void DrawMark(std::uint8_t* bits, int stride, int side) {
    const double radius = side / 2.0;
    const double outline = std::max(1.0, side / 12.0);
    const double ring = std::max(1.0, side / 10.0);
    const double hand = std::max(1.0, side / 9.0) / 2;
    const double face = radius - outline - ring;
    for (int y = 0; y < side; ++y) {
        std::uint8_t* row = bits + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < side; ++x) {
            const double dx = x + 0.5 - radius;
            const double dy = y + 0.5 - radius;
            const double distance = std::hypot(dx, dy);
            const double cover = std::clamp(radius - distance, 0.0, 1.0);
            if (cover <= 0) {
                continue;
            }
            const bool onHand = (std::abs(dx) <= hand && dy <= hand && dy >= -face * 0.75) ||
                                (std::abs(dy) <= hand && dx >= -hand && dx <= face * 0.55);
            // Blue, green, red.
            std::uint8_t colour[3] = {0x20, 0xA8, 0xF0};
            if (distance > radius - outline || onHand) {
                colour[0] = colour[1] = colour[2] = 0x30;
            } else if (distance > face) {
                colour[0] = colour[1] = colour[2] = 0xF8;
            }
            std::uint8_t* pixel = row + static_cast<std::ptrdiff_t>(x) * 4;
            for (int c = 0; c < 4; ++c) {
                const double over = c < 3 ? colour[c] : 255.0;
                pixel[c] =
                    static_cast<std::uint8_t>(std::lround(over * cover + pixel[c] * (1 - cover)));
            }
        }
    }
}

} // namespace

std::int32_t ConvertPicture(const std::string& convertedPath, const std::string& downloadPath) {
    return MclQuickConvert(convertedPath.c_str(), downloadPath.c_str(), kConvertArgument3,
                           kConvertArgument4, kConvertArgument5, kConvertArgument6,
                           kConvertArgument7);
}

void ShowScaled(PictureBox& box, PixelSize shown) {
    const Picture& picture = box.GetPicture();
    Picture reuse = box.ExchangeScaled(Picture());
    if (shown != PixelSize{picture.Width(), picture.Height()}) {
        box.ExchangeScaled(win32::ScalePicture(picture, shown.Width, shown.Height, reuse));
    }
}

PicturePresenter::PicturePresenter(HWND window, UINT_PTR frameTimerId, PresenterWindow& owner)
    : window_(window), owner_(owner), frames_(window, frameTimerId) {
    box_.Width = kPlaceholderWidth;
    box_.Height = kPlaceholderHeight;
    box_.SetPicture(MakePlaceholderPicture());
}

void PicturePresenter::Loaded(const std::string& bitmapPath) {
    LoadBitmapFileInto(box_, spare_, bitmapPath);
    pictureLoaded_ = true;
    rescale_ = true;
    // A new picture replaces the frames of the one before.
    DropFrames();
}

void PicturePresenter::ReadFrames(const std::string& downloadPath) {
    MclFrames* frames = nullptr;
    std::int32_t result = kMclFailed;
    if (pictureLoaded_ && (animate_ || transparent_)) {
        result = MclReadFrames(downloadPath.c_str(), animate_ ? 0 : kMclFirstFrameOnly, &frames);
    }
    try {
        DeleteWholeFile(downloadPath);
    } catch (const Error&) {
        // As the refresh leaves a work file it cannot delete: the next one replaces it.
    }
    if (result != kMclOk) {
        MclFreeFrames(frames);
        return;
    }
    try {
        if (!frames_.Take(frames, animate_, transparent_)) {
            return;
        }
        rescale_ = true;
        SizeToPicture();
        frames_.Start();
    } catch (const std::exception&) {
        // Out of memory for the frames: the still picture stays.
        ShowConvertedPicture();
    }
}

void PicturePresenter::SetFit(bool on) {
    if (on == fit_) {
        return;
    }
    fit_ = on;
    if (pictureLoaded_ && !keptZoom_) {
        rescale_ = true;
        SizeToPicture();
    }
}

void PicturePresenter::SetAnimate(bool on) {
    if (on == animate_) {
        return;
    }
    animate_ = on;
    if (!on && frames_.Playing()) {
        FramesLose(Lost::play);
    }
}

void PicturePresenter::SetTransparent(bool on) {
    if (on == transparent_) {
        return;
    }
    transparent_ = on;
    if (!on && frames_.Layered()) {
        FramesLose(Lost::alpha);
    }
}

void PicturePresenter::FramesLose(Lost lost) {
    const bool keepsTheOther = lost == Lost::play ? frames_.Layered() : frames_.Playing();
    if (!keepsTheOther) {
        ShowConvertedPicture();
        return;
    }
    if (lost == Lost::play) {
        frames_.StopOnFirstFrame();
    } else {
        frames_.Flatten();
    }
    ShowFrames();
}

std::optional<int> PicturePresenter::ZoomByNotches(int notches) {
    if (!pictureLoaded_) {
        return std::nullopt;
    }
    const std::optional<int> step = NextZoomStep(LoadedSize(), scale_, notches);
    if (!step) {
        return std::nullopt;
    }
    keptZoom_ = step;
    rescale_ = true;
    SizeToPicture();
    return step;
}

PixelSize PicturePresenter::LoadedSize() const {
    if (frames_.Active()) {
        return PixelSize{frames_.CanvasWidth(), frames_.CanvasHeight()};
    }
    return PixelSize{box_.GetPicture().Width(), box_.GetPicture().Height()};
}

void PicturePresenter::ScalePicture() {
    rescale_ = false;
    if (!pictureLoaded_) {
        return;
    }
    if (frames_.Active()) {
        const PixelSize canvas = LoadedSize();
        scale_ = tov::ShownScale(canvas, keptZoom_, fit_, owner_.WorkArea());
        const PixelSize shown = ScaledSize(canvas, scale_);
        if (frames_.SetShownSize(shown.Width, shown.Height)) {
            return;
        }
        DropFrames(); // scaled, the frames would be over their bound
        rescale_ = false;
    }
    const PixelSize loaded = LoadedSize();
    scale_ = tov::ShownScale(loaded, keptZoom_, fit_, owner_.WorkArea());
    ShowScaled(box_, ScaledSize(loaded, scale_));
}

void PicturePresenter::SizeToPicture() {
    if (rescale_) {
        ScalePicture();
    }
    const bool frames = frames_.Active();
    box_.Width = frames ? frames_.ShownWidth() : box_.Shown().Width();
    box_.Height = frames ? frames_.ShownHeight() : box_.Shown().Height();
    owner_.TakeShownSize(PixelSize{box_.Width, box_.Height});
    if (frames) {
        ShowFrames();
    } else {
        InvalidateRect(window_, nullptr, TRUE);
    }
}

RECT PicturePresenter::Area() const {
    return RECT{box_.Left, box_.Top, box_.Left + box_.Width, box_.Top + box_.Height};
}

void PicturePresenter::DropFrames() {
    if (!frames_.Active()) {
        return;
    }
    frames_.Drop();
    SetLayered(false);
    // The converter's picture was not scaled while the frames showed.
    rescale_ = true;
}

void PicturePresenter::ShowConvertedPicture() {
    DropFrames();
    SizeToPicture();
}

void PicturePresenter::SetLayered(bool layered) {
    const LONG_PTR style = GetWindowLongPtrA(window_, GWL_EXSTYLE);
    const LONG_PTR wanted = layered ? style | WS_EX_LAYERED : style & ~LONG_PTR{WS_EX_LAYERED};
    if (wanted != style) {
        SetWindowLongPtrA(window_, GWL_EXSTYLE, wanted);
    }
}

void PicturePresenter::ShowFrames() {
    SetLayered(frames_.Layered());
    if (frames_.Layered()) {
        frames_.UpdateLayered(window_, [this](std::uint8_t* bits, int width, int height) {
            DrawOver(bits, width, height);
        });
    } else {
        InvalidateRect(window_, nullptr, FALSE);
    }
}

void PicturePresenter::Paint(HDC dc) const {
    if (frames_.Active() && !frames_.Layered()) {
        frames_.Paint(dc, box_.Left, box_.Top);
    } else {
        box_.Paint(dc);
    }
    if (MarkShows() && !frames_.Layered()) {
        PaintMark(dc);
    }
}

void PicturePresenter::SetStale(bool stale) {
    if (stale == stale_) {
        return;
    }
    stale_ = stale;
    if (!pictureLoaded_) {
        return;
    }
    if (frames_.Layered()) {
        ShowFrames();
        return;
    }
    const RECT mark = MarkRect();
    if (!IsRectEmpty(&mark)) {
        InvalidateRect(window_, &mark, FALSE);
    }
}

RECT PicturePresenter::MarkRect() const {
    const std::optional<MarkPlace> place = PlaceMark(box_.Width, box_.Height, WindowDpi(window_));
    if (!place) {
        return RECT{};
    }
    const int left = box_.Left + place->left;
    const int top = box_.Top + place->top;
    return RECT{left, top, left + place->side, top + place->side};
}

void PicturePresenter::DrawOver(std::uint8_t* bits, int width, int height) const {
    if (!MarkShows()) {
        return;
    }
    if (const std::optional<MarkPlace> place = PlaceMark(width, height, WindowDpi(window_))) {
        DrawMark(bits + (static_cast<std::ptrdiff_t>(place->top) * width + place->left) * 4,
                 width * 4, place->side);
    }
}

void PicturePresenter::PaintMark(HDC dc) const {
    const RECT mark = MarkRect();
    const int side = mark.right - mark.left;
    if (side <= 0) {
        return;
    }
    const BITMAPINFO info = TopDownBitmapInfo(side, side);
    void* bits = nullptr;
    const UniqueBitmap under(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    const UniqueMemoryDc memory(CreateCompatibleDC(dc));
    if (!under || !bits || !memory) {
        return;
    }
    const SelectGuard select(memory.Get(), under.Get());
    BitBlt(memory.Get(), 0, 0, side, side, dc, mark.left, mark.top, SRCCOPY);
    GdiFlush();
    DrawMark(static_cast<std::uint8_t*>(bits), side * 4, side);
    BitBlt(dc, mark.left, mark.top, side, side, memory.Get(), 0, 0, SRCCOPY);
}

void PicturePresenter::OnFrameTimer() {
    if (frames_.OnTimer()) {
        ShowFrames();
    }
}

} // namespace tov::win32
