/*
 * Composes an animation's decoded frames into full canvases stored one after another in a single
 * block, and turns GIF fields into playback values. ComposeFrames keeps the leading whole frames
 * and bounds the canvas and total size. It then takes over a spare block or allocates one. Each
 * frame starts as a copy of the canvas before it, gets the previous frame's disposal on that
 * frame's clipped rectangle, saves the area it covers when it will be restored, and is drawn
 * source-over. NextFrame then steps through the composed frames for the chosen number of plays.
 */
#include "core/image/frame_composer.h"

#include "core/image/bitmap_header.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tov {

namespace {

// A frame's rectangle clipped to the canvas; empty when it lies wholly outside.
struct Clip {
    std::uint32_t Left = 0;
    std::uint32_t Top = 0;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
};

Clip ClipToCanvas(const SourceFrame& frame, CanvasSize canvas) {
    // A frame starting at or past either edge yields the empty clip. Otherwise Left and Top are
    // inside the canvas, so the subtractions below cannot wrap, and only the right and bottom are
    // trimmed.
    if (frame.Left >= canvas.Width || frame.Top >= canvas.Height) {
        return {};
    }
    return {frame.Left, frame.Top, std::min(frame.Width, canvas.Width - frame.Left),
            std::min(frame.Height, canvas.Height - frame.Top)};
}

bool Whole(const SourceFrame& frame) {
    // Dividing counts the complete rows present without multiplying Width by Height, so nothing
    // can overflow. For example, Width 10, Height 3 and 116 bytes give 116 / 4 / 10 = 2 rows,
    // which is fewer than 3, so the frame is broken. A frame of width 0 has nothing to read and
    // counts as whole.
    return frame.Width == 0 || frame.Pixels.size() / 4 / frame.Width >= frame.Height;
}

// Straight alpha, source over destination, rounded.
void DrawPixel(const std::uint8_t* in, std::uint8_t* out) {
    const std::uint32_t alpha = in[3];
    if (alpha == 255 || out[3] == 0) {
        std::memcpy(out, in, 4);
        return;
    }
    if (alpha == 0) {
        return;
    }
    // under is the destination's alpha times what the source lets through, in units of 1/255. For
    // alpha 128 over alpha 255: under = 255 * 127 = 32385, and total = 32640 + 32385 = 65025 = 255
    // * 255, so the result is opaque.
    const std::uint32_t under = std::uint32_t{out[3]} * (255 - alpha);
    const std::uint32_t total = alpha * 255 + under; // the result's alpha times 255
    for (int c = 0; c < 3; ++c) {
        // Each colour is the average of source and destination weighted by alpha * 255 and under,
        // rounded by adding half the divisor. The largest product, 255 * 255 * 255, fits in 32
        // bits.
        out[c] =
            static_cast<std::uint8_t>((in[c] * alpha * 255 + out[c] * under + total / 2) / total);
    }
    out[3] = static_cast<std::uint8_t>((total + 127) / 255);
}

void Draw(const SourceFrame& frame, const Clip& clip, std::uint32_t canvasWidth,
          std::uint8_t* canvas) {
    for (std::uint32_t y = 0; y < clip.Height; ++y) {
        // The clip starts at the frame's own top-left corner, so source rows begin at offset 0 and
        // keep the frame's full stride even when the clip is narrower.
        const std::uint8_t* in = frame.Pixels.data() + std::size_t{y} * frame.Width * 4;
        std::uint8_t* out = canvas + (std::size_t{clip.Top + y} * canvasWidth + clip.Left) * 4;
        for (std::uint32_t x = 0; x < clip.Width; ++x, in += 4, out += 4) {
            DrawPixel(in, out);
        }
    }
}

// Copies the clip's rows between a canvas and a buffer of just those rows, either way.
void CopyRect(const Clip& clip, std::uint32_t canvasWidth, std::uint8_t* canvas, std::uint8_t* rect,
              bool toCanvas) {
    if (clip.Width == 0) {
        return; // nothing was saved: rect may be null
    }
    const std::size_t rowBytes = std::size_t{clip.Width} * 4;
    for (std::uint32_t y = 0; y < clip.Height; ++y) {
        std::uint8_t* at = canvas + (std::size_t{clip.Top + y} * canvasWidth + clip.Left) * 4;
        // The saved buffer holds the clip's rows packed, with no gaps, each rowBytes long.
        std::uint8_t* saved = rect + y * rowBytes;
        if (toCanvas) {
            std::memcpy(at, saved, rowBytes);
        } else {
            std::memcpy(saved, at, rowBytes);
        }
    }
}

void ClearRect(const Clip& clip, std::uint32_t canvasWidth, std::uint8_t* canvas) {
    for (std::uint32_t y = 0; y < clip.Height; ++y) {
        std::memset(canvas + (std::size_t{clip.Top + y} * canvasWidth + clip.Left) * 4, 0,
                    std::size_t{clip.Width} * 4);
    }
}

} // namespace

FrameDisposal GifDisposal(std::uint32_t method) {
    switch (method) {
    case 2:
        return FrameDisposal::Clear;
    case 3:
        return FrameDisposal::Restore;
    default:
        return FrameDisposal::Keep;
    }
}

std::uint32_t ShownDelayMs(std::uint32_t delayMs) {
    return delayMs <= 10 ? 100 : delayMs;
}

std::uint32_t PlaysForLoopCount(std::optional<std::uint16_t> loopCount) {
    if (!loopCount) {
        return 1;
    }
    return *loopCount == 0 ? kPlayForever : std::uint32_t{*loopCount} + 1;
}

CanvasSize AnimationCanvas(std::uint32_t screenWidth, std::uint32_t screenHeight,
                           const SourceFrame& first) {
    // The frame's far edge, saturated at UINT32_MAX so that Left + Width cannot wrap to a small
    // size. A canvas that large is then refused by ComposeFrames through kMaxBitmapSide.
    const auto reach = [](std::uint32_t at, std::uint32_t size) {
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{at} + size, UINT32_MAX));
    };
    return {std::max(screenWidth, reach(first.Left, first.Width)),
            std::max(screenHeight, reach(first.Top, first.Height))};
}

std::optional<Animation> ComposeFrames(CanvasSize canvas, std::span<const SourceFrame> frames,
                                       std::uint32_t plays, Animation* spare) {
    std::size_t count = 0;
    // Counting stops at the first broken frame, so whole frames after it are dropped as well.
    while (count < frames.size() && Whole(frames[count])) {
        ++count;
    }
    // Sides are bounded first: two sides near 2^31 multiply past 64 bits to a small size.
    if (canvas.Width > kMaxBitmapSide || canvas.Height > kMaxBitmapSide) {
        return std::nullopt;
    }
    const std::uint64_t frameBytes = std::uint64_t{canvas.Width} * canvas.Height * 4;
    // The frame count is checked before the product is formed, so the product never involves more
    // than kMaxAnimationFrames frames.
    if (count == 0 || frameBytes == 0 || count > kMaxAnimationFrames ||
        frameBytes * count > kMaxAnimationBytes) {
        return std::nullopt;
    }

    Animation animation;
    animation.width_ = canvas.Width;
    animation.height_ = canvas.Height;
    animation.plays_ = plays;
    // Only the frame being restored keeps a copy of what it covers, the size of its rectangle.
    std::vector<std::uint8_t> saved;
    try {
        animation.delaysMs_.reserve(count);
        // The spare's capacity_ is carried over as it stands and may exceed what these frames use.
        if (spare != nullptr && spare->capacity_ >= frameBytes * count) {
            animation.pixels_ = std::move(spare->pixels_);
            animation.capacity_ = spare->capacity_;
            *spare = Animation();
        } else {
            // Not zeroed: every frame is written whole below.
            animation.pixels_.reset(new std::uint8_t[frameBytes * count]);
            animation.capacity_ = frameBytes * count;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    std::uint8_t* previous = nullptr;
    Clip previousClip;
    FrameDisposal previousDisposal = FrameDisposal::Keep;
    for (std::size_t i = 0; i < count; ++i) {
        const SourceFrame& frame = frames[i];
        std::uint8_t* now = animation.pixels_.get() + i * frameBytes;
        if (previous == nullptr) {
            std::memset(now, 0, frameBytes);
        } else {
            std::memcpy(now, previous, frameBytes);
            if (previousDisposal == FrameDisposal::Clear) {
                ClearRect(previousClip, canvas.Width, now);
            } else if (previousDisposal == FrameDisposal::Restore) {
                // saved still holds exactly previousClip's area, captured before the previous
                // frame drew. It must be written back here, before this frame's own save below
                // overwrites saved.
                CopyRect(previousClip, canvas.Width, now, saved.data(), true);
            }
        }
        const Clip clip = ClipToCanvas(frame, canvas);
        if (frame.Disposal == FrameDisposal::Restore) {
            try {
                saved.resize(std::size_t{clip.Width} * clip.Height * 4);
            } catch (const std::bad_alloc&) {
                return std::nullopt;
            }
            // The save happens before Draw, so saved holds what lay under the frame.
            CopyRect(clip, canvas.Width, now, saved.data(), false);
        }
        Draw(frame, clip, canvas.Width, now);
        animation.delaysMs_.push_back(ShownDelayMs(frame.DelayMs));
        previous = now;
        previousClip = clip;
        // The last frame's disposal is never applied. Looping back shows frame 0's own stored
        // canvas.
        previousDisposal = frame.Disposal;
    }
    return animation;
}

std::optional<PlayPosition> NextFrame(const PlayPosition& now, std::size_t frameCount,
                                      std::uint32_t plays) {
    if (now.Frame + 1 < frameCount) {
        return PlayPosition{now.Frame + 1, now.PlaysDone};
    }
    // With 0 or 1 frames there is nothing to step to, so a single frame stays on show.
    if (frameCount < 2) {
        return std::nullopt;
    }
    // The last frame of a play has been reached. For example, with plays 2: PlaysDone 0 becomes 1
    // and playback returns to frame 0; the next time, done reaches 2 and nothing is returned.
    const std::uint32_t done = now.PlaysDone + 1;
    if (plays != kPlayForever && done >= plays) {
        return std::nullopt;
    }
    // Counted up to where the count no longer matters.
    return PlayPosition{0, plays == kPlayForever ? 0 : done};
}

} // namespace tov
