/*
 * Shows the widget's picture in a PictureBox. A converted bitmap is loaded, optionally cut to a
 * part, scaled by the kept zoom, fit and the work area, and painted. When animation or
 * transparency is on, frames read from the download take its place and are drawn by painting or,
 * with per-pixel alpha, straight into the layered window. rescale_ marks that the shown picture
 * must be rebuilt, and SizeToPicture rebuilds it when marked, reports the shown size to the owner
 * and redraws. The window's layered style follows three states: none, constant alpha for an
 * opacity under 100, or per-pixel for layered frames.
 */
#include "win32/ui/picture_presenter.h"

#include "core/image/stale_badge.h"
#include "core/text/error.h"
#include "win32/os/files.h"
#include "win32/os/mcl_def.h"
#include "win32/os/scaled_picture.h"
#include "win32/ui/form.h"
#include "win32/ui/layered_opacity.h"
#include "win32/ui/placeholder.h"
#include "win32/ui/stale_mark.h"

#include <algorithm>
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

// The rectangle of the picture as a picture of its own.
Picture CroppedPicture(const Picture& source, const PictureRect& rect) {
    const int width = rect.Width();
    const int height = rect.Height();
    const BITMAPINFO info = TopDownBitmapInfo(width, height);
    void* bits = nullptr;
    // The crop goes into a new DIB section; if it, its bits or either memory DC cannot be made,
    // the call throws.
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    const UniqueMemoryDc from(CreateCompatibleDC(nullptr));
    const UniqueMemoryDc to(CreateCompatibleDC(nullptr));
    if (!bitmap || bits == nullptr || !from || !to) {
        throw Error("Out of system resources");
    }
    {
        // The selections end with this block, before GdiFlush and before the bitmap is handed to
        // the Picture.
        const SelectGuard fromSource(from.Get(), source.Handle());
        const SelectGuard toBitmap(to.Get(), bitmap.Get());
        BitBlt(to.Get(), 0, 0, width, height, from.Get(), rect.left, rect.top, SRCCOPY);
    }
    // GdiFlush makes sure the BitBlt has written into bits before the Picture reads them.
    GdiFlush();
    DibForm form;
    form.Width = width;
    // A negative height marks the rows as top-down, as in a BITMAPINFOHEADER.
    form.Height = -height;
    form.BitCount = 32;
    form.Compression = BI_RGB;
    return Picture(std::move(bitmap), width, height, bits, form);
}

// The box's picture cut to the part and shown at shown.
void ShowPart(PictureBox& box, const PictureRect& part, PixelSize shown) {
    Picture cropped = CroppedPicture(box.GetPicture(), part);
    // The old scaled picture is taken out of the box so that ScalePicture can reuse its memory.
    Picture reuse = box.ExchangeScaled(Picture());
    // At its exact size, the crop itself is shown with no scaling pass.
    if (shown == PixelSize{cropped.Width(), cropped.Height()}) {
        box.ExchangeScaled(std::move(cropped));
    } else {
        box.ExchangeScaled(win32::ScalePicture(cropped, shown.Width, shown.Height, reuse));
    }
}

} // namespace

std::int32_t ConvertPicture(const std::string& convertedPath, const std::string& downloadPath) {
    // The fixed arguments are passed unchanged, and the library's return code is given back as it
    // is.
    return MclQuickConvert(convertedPath.c_str(), downloadPath.c_str(), kConvertArgument3,
                           kConvertArgument4, kConvertArgument5, kConvertArgument6,
                           kConvertArgument7);
}

void ShowScaled(PictureBox& box, PixelSize shown) {
    const Picture& picture = box.GetPicture();
    Picture reuse = box.ExchangeScaled(Picture());
    // When the shown size equals the picture's own, the scaled slot is left empty.
    if (shown != PixelSize{picture.Width(), picture.Height()}) {
        box.ExchangeScaled(win32::ScalePicture(picture, shown.Width, shown.Height, reuse));
    }
}

PicturePresenter::PicturePresenter(HWND window, UINT_PTR frameTimerId, PresenterWindow& owner)
    : window_(window), owner_(owner), frames_(window, frameTimerId) {
    // Until a picture loads, the box has the placeholder's size.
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
    // A part that no longer fits inside the new picture is dropped, and the owner is told.
    if (part_ && !PartForPicture(part_, LoadedSize())) {
        part_.reset(); // the server changed its layout
        owner_.PartForgotten();
    }
}

void PicturePresenter::ReadFrames(const std::string& downloadPath) {
    MclFrames* frames = nullptr;
    std::int32_t result = kMclFailed;
    // Frames are read only for a loaded picture with no part shown and with animation or
    // transparency wanted; otherwise result stays kMclFailed and the still picture is used.
    if (pictureLoaded_ && !part_ && (animate_ || transparent_)) {
        result = MclReadFrames(downloadPath.c_str(), animate_ ? 0 : kMclFirstFrameOnly, &frames);
    }
    try {
        // The download is deleted whether or not frames were read.
        DeleteWholeFile(downloadPath);
    } catch (const Error&) {
        // As the refresh leaves a work file it cannot delete: the next one replaces it.
    }
    // On any failure the frames are freed and the still picture stays as it is.
    if (result != kMclOk) {
        MclFreeFrames(frames);
        return;
    }
    try {
        // When Take declines the frames, nothing about the display changes.
        if (!frames_.Take(frames, animate_, transparent_)) {
            return;
        }
        // The canvas now sets the size, so the frames are scaled and sized before their timer
        // starts.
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
    // The picture is rescaled at once only when no zoom is kept.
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
    // Turning animation off matters only while the frames are playing.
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
    // For Lost::play this asks whether the frames still need per-pixel alpha, and for Lost::alpha
    // whether they still play; if not, the frames have no use left and the converted still picture
    // is shown instead.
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
    // The next step is taken from the current scale by the wheel notches, measured on the part's
    // size while a part is shown.
    const std::optional<int> step =
        NextZoomStep(part_ ? PartSize(*part_) : LoadedSize(), scale_, notches);
    if (!step) {
        return std::nullopt;
    }
    // The step is kept, so every later rescale starts from it.
    keptZoom_ = step;
    rescale_ = true;
    SizeToPicture();
    return step;
}

PixelSize PicturePresenter::LoadedSize() const {
    // While frames are active, their canvas rather than the converted bitmap is the loaded size.
    if (frames_.Active()) {
        return PixelSize{frames_.CanvasWidth(), frames_.CanvasHeight()};
    }
    return PixelSize{box_.GetPicture().Width(), box_.GetPicture().Height()};
}

void PicturePresenter::ScalePicture() {
    // The flag is cleared first, so a call with nothing loaded leaves no rescale pending.
    rescale_ = false;
    if (!pictureLoaded_) {
        return;
    }
    if (part_) {
        // A part is always cut from the still picture, so any frames are dropped.
        DropFrames();
        // DropFrames marked a rescale again, but this call is the rescale, so the mark is cleared.
        rescale_ = false;
        const PixelSize source = PartSize(*part_);
        scale_ = tov::ShownScale(source, keptZoom_, fit_, owner_.WorkArea());
        ShowPart(box_, part_->rect, ScaledSize(source, scale_));
        return;
    }
    if (frames_.Active()) {
        const PixelSize canvas = LoadedSize();
        scale_ = tov::ShownScale(canvas, keptZoom_, fit_, owner_.WorkArea());
        const PixelSize shown = ScaledSize(canvas, scale_);
        // When the frames accept the shown size, they are done, and the box's still picture is
        // left unscaled.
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
    // The picture is rebuilt only when marked; the size is then taken from the frames or from the
    // box's shown picture.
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
        // TRUE also erases the background, as the picture may now cover less of the window.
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
    // Without frames, per-pixel layering ends; SetLayered still keeps constant alpha while the
    // opacity is under 100.
    SetLayered(false);
    // The converter's picture was not scaled while the frames showed.
    rescale_ = true;
}

void PicturePresenter::ShowConvertedPicture() {
    DropFrames();
    SizeToPicture();
}

void PicturePresenter::SetOpacity(int percent) {
    // Clamped to 1..100, so the window never becomes fully transparent: 0 becomes 1.
    percent = std::clamp(percent, 1, 100);
    if (percent == opacity_) {
        return;
    }
    opacity_ = percent;
    // ShowFrames reapplies the layering and the alpha for frames and for the still picture alike.
    ShowFrames();
}

void PicturePresenter::SetPart(const std::optional<PicturePart>& part) {
    if (part == part_) {
        return;
    }
    part_ = part;
    // Before a picture loads, the part is only stored; Loaded checks it against the picture later.
    if (!pictureLoaded_) {
        return;
    }
    if (part_ && !PartForPicture(part_, LoadedSize())) {
        part_.reset();
        owner_.PartForgotten();
    }
    rescale_ = true;
    SizeToPicture();
}

void PicturePresenter::SetLayered(bool perPixel) {
    // Per-pixel wins; otherwise an opacity of 80 gives constant alpha and 100 gives none.
    const Layering wanted = perPixel         ? Layering::perPixel
                            : opacity_ < 100 ? Layering::constant
                                             : Layering::none;
    LONG_PTR style = GetWindowLongPtrA(window_, GWL_EXSTYLE);
    bool changed = false;
    // When the kind of layering changes, the style is taken off first and put back below, so the
    // new kind starts from an unlayered window.
    if (wanted != layering_ && (style & WS_EX_LAYERED) != 0) {
        style &= ~LONG_PTR{WS_EX_LAYERED};
        SetWindowLongPtrA(window_, GWL_EXSTYLE, style);
        changed = true;
    }
    if (wanted != Layering::none && (style & WS_EX_LAYERED) == 0) {
        style |= WS_EX_LAYERED;
        SetWindowLongPtrA(window_, GWL_EXSTYLE, style);
        changed = true;
    }
    // Constant alpha is set on every call, not only on a change, so a new opacity takes effect.
    if (wanted == Layering::constant) {
        ApplyLayeredOpacity(window_, opacity_);
    }
    layering_ = wanted;
    // The owner hears only of changes to the style.
    if (changed) {
        owner_.LayeringChanged();
    }
}

void PicturePresenter::ShowFrames() {
    SetLayered(frames_.Layered());
    // Layered frames are pushed straight to the window, with DrawOver drawing the stale badge into
    // their pixels and the opacity as their alpha; other frames are repainted without erasing.
    if (frames_.Layered()) {
        frames_.UpdateLayered(
            window_,
            [this](std::uint8_t* bits, int width, int height) { DrawOver(bits, width, height); },
            OpacityAlpha(opacity_));
    } else {
        InvalidateRect(window_, nullptr, FALSE);
    }
}

void PicturePresenter::Paint(HDC dc) const {
    // Non-layered frames paint at the box's corner; otherwise the box paints. The mark is drawn
    // here only when the frames are not layered, as layered frames carry it in their pixels.
    if (frames_.Active() && !frames_.Layered()) {
        frames_.Paint(dc, box_.Left, box_.Top);
    } else {
        box_.Paint(dc);
    }
    if (MarkShows() && !frames_.Layered()) {
        DrawStaleMark(dc, Area(), WindowDpi(window_));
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
    // Layered frames carry the mark in their pixels and are redrawn whole; otherwise only the
    // mark's square is invalidated.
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
    // The badge's square comes in box coordinates at the window's DPI, with size 0 when no badge
    // is placed.
    const StaleBadgeBox place = PlaceStaleBadge(static_cast<std::uint32_t>(box_.Width),
                                                static_cast<std::uint32_t>(box_.Height),
                                                static_cast<std::uint32_t>(WindowDpi(window_)));
    if (place.size == 0) {
        return RECT{};
    }
    // The offset moves the square from box coordinates to window coordinates.
    const int left = box_.Left + static_cast<int>(place.x);
    const int top = box_.Top + static_cast<int>(place.y);
    const int side = static_cast<int>(place.size);
    return RECT{left, top, left + side, top + side};
}

void PicturePresenter::DrawOver(std::uint8_t* bits, int width, int height) const {
    if (MarkShows()) {
        // The frame's rows are taken as width * 4 bytes long, at 4 bytes per pixel.
        DrawStaleBadge({bits, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                        std::int64_t{width} * 4, 4},
                       static_cast<std::uint32_t>(WindowDpi(window_)));
    }
}

void PicturePresenter::OnFrameTimer() {
    // The frames are redrawn only when the timer moved them on.
    if (frames_.OnTimer()) {
        ShowFrames();
    }
}

} // namespace tov::win32
