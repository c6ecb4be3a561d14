#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tov {

// What becomes of a frame's rectangle before the next frame is drawn.
enum class FrameDisposal {
    Keep,    // left as drawn
    Clear,   // "restore to background": cleared to transparent, as browsers do
    Restore, // "restore to previous": back to what it was before the frame was drawn
};

// A GIF disposal method: 2 clears, 3 restores; 0 (unspecified), 1 and the reserved 4 to 7 keep.
FrameDisposal GifDisposal(std::uint32_t method);

// One frame as the decoder gives it: straight-alpha BGRA, top-down rows of Width * 4 bytes,
// placed at Left, Top on the canvas (what lies outside the canvas is not drawn).
struct SourceFrame {
    std::uint32_t Left = 0;
    std::uint32_t Top = 0;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t DelayMs = 0; // as the file gives it
    FrameDisposal Disposal = FrameDisposal::Keep;
    std::span<const std::uint8_t> Pixels;
};

// Beyond these the first frame shows still.
inline constexpr std::size_t kMaxAnimationFrames = 1000;
inline constexpr std::uint64_t kMaxAnimationBytes = std::uint64_t{256} << 20;

// How long a frame shows: browsers show delays of 10 ms or less (GIF's 0 and 1 hundredth) as
// 100 ms.
std::uint32_t ShownDelayMs(std::uint32_t delayMs);

// Plays of 0: the animation loops forever.
inline constexpr std::uint32_t kPlayForever = 0;

// How many times the frames play for a NETSCAPE2.0 loop count: without one once, a count of 0
// forever, a count of n once and n times again.
std::uint32_t PlaysForLoopCount(std::optional<std::uint16_t> loopCount);

struct CanvasSize {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
};

// The logical screen, grown where the first frame reaches beyond it (as browsers do; also what
// a screen of 0 x 0 becomes).
CanvasSize AnimationCanvas(std::uint32_t screenWidth, std::uint32_t screenHeight,
                           const SourceFrame& first);

// The composed frames, each a whole canvas of straight-alpha BGRA, stored once in one block.
class Animation {
public:
    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    std::size_t FrameCount() const { return delaysMs_.size(); }
    std::size_t FrameBytes() const { return std::size_t{width_} * height_ * 4; }
    // kPlayForever or the number of plays.
    std::uint32_t Plays() const { return plays_; }
    // The delay as shown (ShownDelayMs).
    std::uint32_t DelayMs(std::size_t frame) const { return delaysMs_[frame]; }
    std::span<const std::uint8_t> Frame(std::size_t frame) const {
        return {pixels_.get() + frame * FrameBytes(), FrameBytes()};
    }
    // Every frame's pixels, for premultiplying or flattening them once in place.
    std::span<std::uint8_t> Pixels() { return {pixels_.get(), FrameBytes() * FrameCount()}; }

private:
    friend std::optional<Animation> ComposeFrames(CanvasSize, std::span<const SourceFrame>,
                                                  std::uint32_t, Animation*);

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t plays_ = 1;
    std::vector<std::uint32_t> delaysMs_;
    std::unique_ptr<std::uint8_t[]> pixels_;
    std::size_t capacity_ = 0; // bytes at pixels_
};

// Composes the frames in order on a canvas that starts transparent. A frame whose pixels are
// fewer than its size needs is broken: the frames end at the one before it. Nothing when no
// frame is left, the canvas is empty or over kMaxBitmapSide a side, or the frames are over
// kMaxAnimationFrames or their canvases together over kMaxAnimationBytes (or that memory
// cannot be had). The pixels of a spare animation that has room for them are taken over (and
// the spare left empty): fresh memory costs more than composing into it.
std::optional<Animation> ComposeFrames(CanvasSize canvas, std::span<const SourceFrame> frames,
                                       std::uint32_t plays, Animation* spare = nullptr);

// Where a playing animation stands: the frame on show, and how many plays have ended.
struct PlayPosition {
    std::size_t Frame = 0;
    std::uint32_t PlaysDone = 0;
    bool operator==(const PlayPosition&) const = default;
};

// The frame to show after this one's delay; nothing once the last play has reached its last
// frame, which then stays (and so at once for a single frame).
std::optional<PlayPosition> NextFrame(const PlayPosition& now, std::size_t frameCount,
                                      std::uint32_t plays);

} // namespace tov
