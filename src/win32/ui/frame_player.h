#pragma once

#include "core/image/frame_composer.h"
#include "win32/os/handles.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct MclFrames;

namespace tov::win32 {

// The shown picture's frames with their alpha, as the conversion library reads them: an
// animation that plays on a timer of its own, or a still picture with transparent parts that
// a layered window shows. Everything is composed, made ready for drawing (premultiplied, or
// composed over the button-face colour) and scaled once; a frame is then drawn straight from
// memory. No timer runs while nothing plays.
class FramePlayer {
public:
    FramePlayer(HWND owner, UINT_PTR timerId) : owner_(owner), timerId_(timerId) {}
    FramePlayer(const FramePlayer&) = delete;
    FramePlayer& operator=(const FramePlayer&) = delete;
    ~FramePlayer() { StopTimer(); }

    // Takes over what MclReadFrames gave (and frees it): an animation of several frames when
    // animate is on, or, when transparent is on, a picture with transparent parts. False, with
    // nothing taken, for anything else; the widget then shows the converter's picture.
    bool Take(MclFrames* frames, bool animate, bool transparent);
    // Drops the frames; their memory stays for the next ones.
    void Drop();

    bool Active() const { return animation_.has_value(); }
    // Drawn with per-pixel alpha through UpdateLayeredWindow rather than painted.
    bool Layered() const { return Active() && layered_; }
    bool Playing() const { return Active() && animation_->FrameCount() > 1; }
    int CanvasWidth() const { return Active() ? static_cast<int>(animation_->Width()) : 0; }
    int CanvasHeight() const { return Active() ? static_cast<int>(animation_->Height()) : 0; }
    int ShownWidth() const { return shownWidth_; }
    int ShownHeight() const { return shownHeight_; }

    // Scales every frame once to width x height (the canvas's own size keeps the frames as
    // they are). False when the scaled frames would be over the animations' bound.
    bool SetShownSize(int width, int height);
    // The layered frames composed over the button-face colour in place, to be painted.
    void Flatten();
    // Stops on the first frame, which stays shown.
    void StopOnFirstFrame();
    // Starts the frame timer for the shown frame.
    void Start();
    // The frame timer went off: the next frame is shown and its timer set, or, after the last
    // play, the timer stops. True when the shown frame changed.
    bool OnTimer();

    // Paints the shown frame at left, top of dc.
    void Paint(HDC dc, int left, int top) const;
    // What is drawn over a frame in the layered window's surface (top-down, premultiplied
    // BGRA of the shown size), never into the frame itself.
    using DrawOver = std::function<void(std::uint8_t* bits, int width, int height)>;
    // Draws the shown frame into the layered window at its place, its alpha times alpha / 255.
    void UpdateLayered(HWND window, const DrawOver& drawOver = nullptr, BYTE alpha = 255);

private:
    const std::uint8_t* ShownFrame() const;
    void StopTimer();

    HWND owner_;
    UINT_PTR timerId_;
    std::optional<Animation> animation_;
    // The last animation's memory, for the next one.
    Animation spare_;
    bool layered_ = false;
    int shownWidth_ = 0;
    int shownHeight_ = 0;
    // The frames at the shown size when that is not the canvas's; empty otherwise.
    std::vector<std::uint8_t> scaled_;
    PlayPosition position_;
    bool timerRunning_ = false;
    // The layered window's drawing surface, of the shown size.
    UniqueBitmap surface_;
    void* surfaceBits_ = nullptr;
    int surfaceWidth_ = 0;
    int surfaceHeight_ = 0;
};

} // namespace tov::win32
