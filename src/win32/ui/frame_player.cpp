/*
 * Turns the frames of the conversion library into one ready-to-draw Animation and plays it. Take
 * reads the decoded frames as SourceFrame views, composes them on a canvas, then either
 * premultiplies the result for a layered window or composes it over the button-face colour.
 * SetShownSize scales all frames once into scaled_. Paint and UpdateLayered both read the current
 * frame through ShownFrame. Start and OnTimer step position_ with NextFrame and rearm the frame
 * timer with each frame's delay. A dropped animation's memory moves to spare_, which the next
 * composition receives.
 */
#include "win32/ui/frame_player.h"

#include "core/image/alpha.h"
#include "core/image/scale.h"
#include "win32/os/mcl_def.h"
#include "win32/os/picture.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

namespace tov::win32 {

namespace {

// Lets Take free the library's frames on every return path.
struct FreeFrames {
    void operator()(MclFrames* frames) const { MclFreeFrames(frames); }
};

std::size_t FrameBytesAt(int width, int height) {
    // Four bytes per BGRA pixel, multiplied in size_t so large sizes do not overflow int: 1000 x
    // 1000 gives 4,000,000.
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

} // namespace

bool FramePlayer::Take(MclFrames* frames, bool animate, bool transparent) {
    std::unique_ptr<MclFrames, FreeFrames> owned(frames);
    // The old animation goes first, so a failed Take leaves nothing shown.
    Drop();
    if (!frames || frames->FrameCount == 0 || frames->Frames == nullptr) {
        return false;
    }
    // Without animate, or with one frame, only the first frame is read.
    const bool several = animate && frames->FrameCount > 1;
    const std::size_t count = several ? frames->FrameCount : 1;
    std::vector<SourceFrame> source(count);
    for (std::size_t i = 0; i < count; ++i) {
        const MclFrame& from = frames->Frames[i];
        SourceFrame& to = source[i];
        to.Left = from.Left;
        to.Top = from.Top;
        to.Width = from.Width;
        to.Height = from.Height;
        to.DelayMs = from.DelayMs;
        to.Disposal = GifDisposal(from.Disposal);
        if (from.Pixels != nullptr) {
            // The length is widened before multiplying: a 10 x 5 frame spans 200 bytes. A frame
            // without pixels keeps empty Pixels.
            to.Pixels = {from.Pixels, std::size_t{from.Width} * from.Height * 4};
        }
    }
    CanvasSize canvas{frames->CanvasWidth, frames->CanvasHeight};
    if (!several) {
        // A still picture at the first frame's own size, as the converter makes it.
        canvas = CanvasSize{source[0].Width, source[0].Height};
        source[0].Left = 0;
        source[0].Top = 0;
    }
    // A negative count maps to no count; larger counts are clamped, so 70000 becomes 65535.
    const std::optional<std::uint16_t> loopCount =
        frames->LoopCount < 0 ? std::nullopt
                              : std::optional<std::uint16_t>(static_cast<std::uint16_t>(
                                    std::min<std::int32_t>(frames->LoopCount, 0xFFFF)));
    std::optional<Animation> composed =
        ComposeFrames(canvas, source, PlaysForLoopCount(loopCount), &spare_);
    // The decoded frames are no longer needed: the composed ones replace them.
    source.clear();
    // The source views point into the library's frames, so they are cleared before the frames are
    // freed.
    owned.reset();
    if (!composed) {
        return false;
    }
    const bool transparentParts = transparent && HasTransparency(composed->Pixels());
    // One opaque frame needs no player: its memory goes back to spare_ and the widget shows the
    // converter's picture.
    if (composed->FrameCount() < 2 && !transparentParts) {
        spare_ = std::move(*composed);
        return false;
    }
    layered_ = transparentParts;
    if (layered_) {
        // Premultiplied as UpdateLayeredWindow expects with AC_SRC_ALPHA; the colour channels are
        // passed blue first to match the BGRA order.
        PremultiplyAlpha(composed->Pixels());
    } else {
        const COLORREF ground = GetSysColor(COLOR_BTNFACE);
        ComposeOverColour(composed->Pixels(), GetBValue(ground), GetGValue(ground),
                          GetRValue(ground));
    }
    animation_ = std::move(composed);
    // Playback starts at the first frame, shown at the canvas's size until SetShownSize.
    position_ = PlayPosition{};
    shownWidth_ = CanvasWidth();
    shownHeight_ = CanvasHeight();
    return true;
}

void FramePlayer::Drop() {
    StopTimer();
    if (animation_) {
        spare_ = std::move(*animation_);
        animation_.reset();
    }
    // A fresh vector releases the scaled frames' memory, which clear would keep.
    scaled_ = std::vector<std::uint8_t>();
    layered_ = false;
    shownWidth_ = 0;
    shownHeight_ = 0;
    surface_.Reset();
    surfaceBits_ = nullptr;
    surfaceWidth_ = 0;
    surfaceHeight_ = 0;
}

bool FramePlayer::SetShownSize(int width, int height) {
    if (!Active()) {
        return false;
    }
    if (width == CanvasWidth() && height == CanvasHeight()) {
        // Empty scaled_ makes ShownFrame read the composed frames directly.
        scaled_ = std::vector<std::uint8_t>();
    } else {
        const std::size_t frameBytes = FrameBytesAt(width, height);
        const std::size_t count = animation_->FrameCount();
        // Comparing against the bound divided by the frame count avoids overflowing frameBytes
        // times count: with 10 frames, one frame may take a tenth of the bound. On false, scaled_
        // and the shown size stay as they were.
        if (width <= 0 || height <= 0 || frameBytes > kMaxAnimationBytes / count) {
            return false;
        }
        // Drawing may not still read the frames being replaced.
        GdiFlush();
        scaled_.resize(frameBytes * count);
        const int canvasWidth = CanvasWidth();
        for (std::size_t i = 0; i < count; ++i) {
            ScalePixels(SourcePixels{animation_->Frame(i).data(), canvasWidth, CanvasHeight(),
                                     static_cast<std::ptrdiff_t>(canvasWidth) * 4},
                        TargetPixels{scaled_.data() + i * frameBytes, width, height,
                                     static_cast<std::ptrdiff_t>(width) * 4},
                        4);
        }
    }
    shownWidth_ = width;
    shownHeight_ = height;
    return true;
}

void FramePlayer::Flatten() {
    if (!Layered()) {
        return;
    }
    const COLORREF ground = GetSysColor(COLOR_BTNFACE);
    // Both the composed and the scaled frames are converted, so ShownFrame reads opaque pixels
    // whichever buffer it uses.
    ComposePremultipliedOverColour(animation_->Pixels(), GetBValue(ground), GetGValue(ground),
                                   GetRValue(ground));
    ComposePremultipliedOverColour(scaled_, GetBValue(ground), GetGValue(ground),
                                   GetRValue(ground));
    layered_ = false;
}

void FramePlayer::StopOnFirstFrame() {
    StopTimer();
    position_ = PlayPosition{};
}

void FramePlayer::Start() {
    if (!Playing()) {
        return;
    }
    // No next frame means the last frame of the last play is shown, so no timer is set.
    if (!NextFrame(position_, animation_->FrameCount(), animation_->Plays())) {
        StopTimer();
        return;
    }
    // SetTimer with the same id replaces the running timer, so its interval is the current frame's
    // delay.
    timerRunning_ = SetTimer(owner_, timerId_, animation_->DelayMs(position_.Frame), nullptr) != 0;
}

bool FramePlayer::OnTimer() {
    if (!Playing()) {
        StopTimer();
        return false;
    }
    const std::optional<PlayPosition> next =
        NextFrame(position_, animation_->FrameCount(), animation_->Plays());
    if (!next) {
        StopTimer();
        return false;
    }
    // Advanced before Start, which sets the timer for the new frame's delay.
    position_ = *next;
    // The same timer again, for this frame's delay; none after the last frame of the last play.
    Start();
    return true;
}

void FramePlayer::StopTimer() {
    if (timerRunning_) {
        KillTimer(owner_, timerId_);
        timerRunning_ = false;
    }
}

const std::uint8_t* FramePlayer::ShownFrame() const {
    if (scaled_.empty()) {
        return animation_->Frame(position_.Frame).data();
    }
    // Frames lie one after another: frame 2 at 100 x 50 starts 2 x 20000 = 40000 bytes in.
    return scaled_.data() + position_.Frame * FrameBytesAt(shownWidth_, shownHeight_);
}

void FramePlayer::Paint(HDC dc, int left, int top) const {
    if (!Active()) {
        return;
    }
    // A top-down bitmap, so rows are copied in memory order, all of them from scan 0.
    const BITMAPINFO info = TopDownBitmapInfo(shownWidth_, shownHeight_);
    SetDIBitsToDevice(dc, left, top, static_cast<DWORD>(shownWidth_),
                      static_cast<DWORD>(shownHeight_), 0, 0, 0, static_cast<UINT>(shownHeight_),
                      ShownFrame(), &info, DIB_RGB_COLORS);
}

void FramePlayer::UpdateLayered(HWND window, const DrawOver& drawOver, BYTE alpha) {
    if (!Layered()) {
        return;
    }
    // The surface is made anew only when the shown size changes; if creation fails the window is
    // not updated.
    if (!surface_ || surfaceWidth_ != shownWidth_ || surfaceHeight_ != shownHeight_) {
        surface_.Reset();
        const BITMAPINFO info = TopDownBitmapInfo(shownWidth_, shownHeight_);
        void* bits = nullptr;
        surface_.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!surface_ || bits == nullptr) {
            surface_.Reset();
            return;
        }
        surfaceBits_ = bits;
        surfaceWidth_ = shownWidth_;
        surfaceHeight_ = shownHeight_;
    }
    // GDI may still be reading the surface bits from the last update.
    GdiFlush();
    // Copying keeps drawOver's marks out of the frames themselves.
    std::memcpy(surfaceBits_, ShownFrame(), FrameBytesAt(shownWidth_, shownHeight_));
    if (drawOver) {
        drawOver(static_cast<std::uint8_t*>(surfaceBits_), shownWidth_, shownHeight_);
    }
    const UniqueMemoryDc memory(CreateCompatibleDC(nullptr));
    if (!memory) {
        return;
    }
    // The guard selects the surface into the memory DC and undoes that when the function returns.
    const SelectGuard select(memory.Get(), surface_.Get());
    SIZE size = {shownWidth_, shownHeight_};
    POINT from = {0, 0};
    // Per-pixel alpha times the constant alpha; the null position leaves the window where it is.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    UpdateLayeredWindow(window, nullptr, nullptr, &size, memory.Get(), &from, 0, &blend, ULW_ALPHA);
}

} // namespace tov::win32
