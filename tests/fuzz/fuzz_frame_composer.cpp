// The frame composer (core/image) over frames whose places, sizes and disposals come from a
// file: offsets past the canvas, frames larger than it, frames cut short.
//
// Input: the canvas's sides (a byte each, or, when the first byte's top bit is set, four bytes
// each after it: sides up to 2^32 - 1), then per frame six bytes (left, top, width, height,
// disposal, how many of its pixels are cut off) and its pixels' bytes, taken in turn from the
// rest. A canvas over the bitmap limit is refused; each composed frame shows its frame's opaque
// pixels where they land on the canvas; the first is transparent outside its frame.

#include "core/image/bitmap_header.h"
#include "core/image/frame_composer.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    tov::CanvasSize canvas{bytes[0] % 24u, bytes[1] % 24u};
    std::size_t at = 2;
    if ((bytes[0] & 0x80) != 0) {
        if (size < 9) {
            return 0;
        }
        const auto side = [&](std::size_t from) {
            return std::uint32_t{bytes[from]} | std::uint32_t{bytes[from + 1]} << 8 |
                   std::uint32_t{bytes[from + 2]} << 16 | std::uint32_t{bytes[from + 3]} << 24;
        };
        canvas = {side(1), side(5)};
        at = 9;
    }
    std::vector<std::vector<std::uint8_t>> pixels;
    std::vector<tov::SourceFrame> frames;
    while (at + 6 <= size && frames.size() < 12) {
        tov::SourceFrame frame;
        frame.Left = bytes[at] % 32u;
        frame.Top = bytes[at + 1] % 32u;
        frame.Width = bytes[at + 2] % 32u;
        frame.Height = bytes[at + 3] % 32u;
        frame.Disposal = tov::GifDisposal(bytes[at + 4] % 8u);
        const std::size_t cut = bytes[at + 5] % 4u == 0 ? bytes[at + 5] / 4u : 0;
        at += 6;
        std::vector<std::uint8_t>& p = pixels.emplace_back(
            std::size_t{frame.Width} * frame.Height * 4 -
            std::min<std::size_t>(cut, std::size_t{frame.Width} * frame.Height * 4));
        for (std::uint8_t& byte : p) {
            byte = at < size ? bytes[at++] : 0;
        }
        frames.push_back(frame);
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].Pixels = pixels[i];
    }

    const std::optional<tov::Animation> animation =
        tov::ComposeFrames(canvas, frames, tov::kPlayForever);
    if (!animation) {
        return 0;
    }
    TOV_FUZZ_CHECK(canvas.Width <= tov::kMaxBitmapSide && canvas.Height <= tov::kMaxBitmapSide);
    TOV_FUZZ_CHECK(animation->FrameCount() >= 1 && animation->FrameCount() <= frames.size());
    TOV_FUZZ_CHECK(animation->Width() == canvas.Width && animation->Height() == canvas.Height);
    TOV_FUZZ_CHECK(animation->FrameBytes() == std::uint64_t{canvas.Width} * canvas.Height * 4);
    // A large canvas is composed (its writes are what the sanitizers watch) but not read back
    // pixel by pixel: that would take the fuzzer's whole time.
    if (std::uint64_t{canvas.Width} * canvas.Height > 4096) {
        return 0;
    }
    for (std::size_t i = 0; i < animation->FrameCount(); ++i) {
        const tov::SourceFrame& frame = frames[i];
        const std::uint8_t* out = animation->Frame(i).data();
        for (std::uint32_t y = 0; y < canvas.Height; ++y) {
            for (std::uint32_t x = 0; x < canvas.Width; ++x) {
                const std::uint8_t* got = out + (std::size_t{y} * canvas.Width + x) * 4;
                const bool inside = x >= frame.Left && x - frame.Left < frame.Width &&
                                    y >= frame.Top && y - frame.Top < frame.Height;
                if (!inside) {
                    if (i == 0) {
                        TOV_FUZZ_CHECK(got[0] == 0 && got[1] == 0 && got[2] == 0 && got[3] == 0);
                    }
                    continue;
                }
                const std::uint8_t* in =
                    frame.Pixels.data() +
                    (std::size_t{y - frame.Top} * frame.Width + (x - frame.Left)) * 4;
                if (in[3] == 255) {
                    TOV_FUZZ_CHECK(std::memcmp(got, in, 4) == 0);
                }
            }
        }
    }
    return 0;
}
