/*
 * Tests ComposeFrames, which turns source frames placed on a canvas into full-canvas BGRA frames.
 * It also tests the helpers that size the canvas, map GIF disposal methods and step through plays.
 * Frames are written as rows of letters and read back the same way through PixelOf, LetterOf and
 * Rows, so each expectation is a small picture. The cases cover offsets and clipping, disposal by
 * keeping, clearing or restoring, and alpha blending. They also cover broken or oversize input,
 * reuse of a spare animation's memory, the shown delay and the loop count.
 */
#include "core/image/frame_composer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using tov::AnimationCanvas;
using tov::CanvasSize;
using tov::ComposeFrames;
using tov::FrameDisposal;
using tov::NextFrame;
using tov::PlayPosition;
using tov::SourceFrame;

using Pixel = std::array<std::uint8_t, 4>; // B, G, R, A

// One letter a pixel: transparent, opaque red, green, blue, white, and red at half alpha.
Pixel PixelOf(char letter) {
    // Any letter not listed, '.' included, maps to the fully transparent pixel.
    switch (letter) {
    case 'R':
        return {0, 0, 255, 255};
    case 'G':
        return {0, 255, 0, 255};
    case 'B':
        return {255, 0, 0, 255};
    case 'W':
        return {255, 255, 255, 255};
    case 'h':
        return {0, 0, 255, 128};
    default:
        return {0, 0, 0, 0};
    }
}

char LetterOf(const std::uint8_t* p) {
    // A pixel that matches none of the letters, such as a blended one, reads back as '?'.
    for (char letter : std::string(".RGBWh")) {
        const Pixel want = PixelOf(letter);
        if (std::equal(want.begin(), want.end(), p)) {
            return letter;
        }
    }
    return '?';
}

// Frames drawn as rows of letters; copies share the pixels that the frames point at.
class Frames {
public:
    Frames& Add(std::uint32_t left, std::uint32_t top, const std::vector<std::string>& rows,
                FrameDisposal disposal = FrameDisposal::Keep, std::uint32_t delayMs = 100) {
        // Each frame's pixels live in their own shared vector. The outer vector may reallocate,
        // but the pixel buffers never move, so the views held in frames_ stay valid, in copies of
        // Frames as well.
        std::vector<std::uint8_t>& pixels =
            *pixels_.emplace_back(std::make_shared<std::vector<std::uint8_t>>());
        for (const std::string& row : rows) {
            for (char letter : row) {
                const Pixel p = PixelOf(letter);
                pixels.insert(pixels.end(), p.begin(), p.end());
            }
        }
        // Width comes from the first row, so all rows must have the same length. No rows give a 0
        // by 0 frame with no pixels.
        const auto width = static_cast<std::uint32_t>(rows.empty() ? 0 : rows[0].size());
        frames_.push_back(SourceFrame{left, top, width, static_cast<std::uint32_t>(rows.size()),
                                      delayMs, disposal, pixels});
        return *this;
    }
    std::vector<SourceFrame>& All() { return frames_; }

private:
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> pixels_;
    std::vector<SourceFrame> frames_;
};

std::vector<std::string> Rows(const tov::Animation& animation, std::size_t frame) {
    std::vector<std::string> rows;
    // Reads row by row from the top left, four bytes a pixel.
    const std::uint8_t* p = animation.Frame(frame).data();
    for (std::uint32_t y = 0; y < animation.Height(); ++y) {
        std::string& row = rows.emplace_back();
        for (std::uint32_t x = 0; x < animation.Width(); ++x, p += 4) {
            row += LetterOf(p);
        }
    }
    return rows;
}

struct ComposeCase {
    std::string what;
    CanvasSize canvas;
    Frames frames;
    std::vector<std::vector<std::string>> expected; // each composed frame
};

TEST(ComposeFrames, ComposesOffsetsDisposalAndTransparencyAsBrowsersDo) {
    using enum FrameDisposal;
    std::vector<ComposeCase> cases;
    // Each frame is composed onto what earlier frames and their disposal left, so the second
    // picture adds G at (2, 2) over the kept red.
    cases.push_back({"offsets, kept; the canvas starts transparent",
                     {4, 3},
                     Frames().Add(0, 0, {"RR", "RR"}).Add(2, 2, {"GG"}),
                     {{"RR..", "RR..", "...."}, {"RR..", "RR..", "..GG"}}});
    // Frame 1's Clear takes effect after it is shown. Frame 2 then finds that cell transparent and
    // adds B at (0, 1).
    cases.push_back({"restore to background clears to transparent",
                     {3, 2},
                     Frames().Add(0, 0, {"RRR", "RRR"}).Add(1, 0, {"G"}, Clear).Add(0, 1, {"B"}),
                     {{"RRR", "RRR"}, {"RGR", "RRR"}, {"R.R", "BRR"}}});
    // Frame 1 is shown with GG over red, then its area goes back to red before frame 2 draws.
    cases.push_back({"restore to previous",
                     {3, 2},
                     Frames().Add(0, 0, {"RRR", "RRR"}).Add(0, 0, {"GG"}, Restore).Add(2, 1, {"B"}),
                     {{"RRR", "RRR"}, {"GGR", "RRR"}, {"RRR", "RRB"}}});
    // What the frame covered before it was drawn, not the frame before it as shown.
    cases.push_back(
        {"restore to previous after a clear",
         {3, 2},
         Frames().Add(0, 0, {"RRR", "RRR"}, Clear).Add(0, 0, {"G"}, Restore).Add(2, 0, {"B"}),
         {{"RRR", "RRR"}, {"G..", "..."}, {"..B", "..."}}});
    // The first frame restores to the transparent canvas it started on.
    cases.push_back({"restore to previous of the first frame",
                     {2, 1},
                     Frames().Add(0, 0, {"RR"}, Restore).Add(1, 0, {"G"}),
                     {{"RR"}, {".G"}}});
    // Each restore returns only its own area to white, so G and then B appear over WWW again.
    cases.push_back({"restored frames in a row",
                     {3, 1},
                     Frames()
                         .Add(0, 0, {"WWW"})
                         .Add(0, 0, {"RR"}, Restore)
                         .Add(1, 0, {"GG"}, Restore)
                         .Add(2, 0, {"B"}),
                     {{"WWW"}, {"RRW"}, {"WGG"}, {"WWB"}}});
    // A transparent source pixel leaves the pixel below it unchanged.
    cases.push_back({"transparent pixels keep what lies below",
                     {3, 1},
                     Frames().Add(0, 0, {"RRR"}).Add(0, 0, {"G.B"}),
                     {{"RRR"}, {"GRB"}}});
    cases.push_back({"clear, then transparent pixels over the cleared part",
                     {2, 1},
                     Frames().Add(0, 0, {"RR"}, Clear).Add(0, 0, {".G"}),
                     {{"RR"}, {".G"}}});
    // The 2 by 2 frame at (1, 1) keeps only R, and the 3-wide row at the origin keeps its first
    // two pixels.
    cases.push_back({"a frame reaching beyond the canvas is clipped",
                     {2, 2},
                     Frames().Add(1, 1, {"RG", "BW"}).Add(0, 0, {"GGG"}),
                     {{"..", ".R"}, {"GG", ".R"}}});
    // Frames that fall wholly off the canvas still count as frames and repeat the picture before
    // them.
    cases.push_back({"a frame wholly outside draws nothing and still shows",
                     {2, 1},
                     Frames().Add(0, 0, {"RR"}).Add(5, 0, {"G"}).Add(0, 7, {"B"}),
                     {{"RR"}, {"RR"}, {"RR"}}});
    cases.push_back(
        {"an empty frame", {2, 1}, Frames().Add(0, 0, {"R."}).Add(0, 0, {}), {{"R."}, {"R."}}});

    for (ComposeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<tov::Animation> animation =
            ComposeFrames(c.canvas, c.frames.All(), tov::kPlayForever);
        ASSERT_TRUE(animation.has_value());
        // There is one composed frame for each source frame, each the size of the canvas.
        ASSERT_EQ(animation->FrameCount(), c.expected.size());
        EXPECT_EQ(animation->Width(), c.canvas.Width);
        EXPECT_EQ(animation->Height(), c.canvas.Height);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(Rows(*animation, i), c.expected[i]) << "frame " << i;
        }
    }
}

TEST(ComposeFrames, BlendsPartialAlphaOverWhatLiesBelow) {
    // Red at alpha 128 over opaque green, over nothing, and over itself.
    Frames frames;
    frames.Add(0, 0, {"G.h"}).Add(0, 0, {"hhh"});
    const auto animation = ComposeFrames({3, 1}, frames.All(), 1);
    ASSERT_TRUE(animation.has_value());
    const std::span<const std::uint8_t> p = animation->Frame(1);
    // Over opaque: 255 * 128/255 red, 255 * 127/255 green, opaque.
    EXPECT_EQ(std::vector<int>(p.begin(), p.begin() + 4), (std::vector<int>{0, 127, 128, 255}));
    // Over a transparent pixel, the half-alpha red is kept exactly.
    EXPECT_EQ(std::vector<int>(p.begin() + 4, p.begin() + 8), (std::vector<int>{0, 0, 255, 128}));
    // Alpha 128 + 128 * 127/255 = 191.75; the colour stays red.
    EXPECT_EQ(std::vector<int>(p.begin() + 8, p.end()), (std::vector<int>{0, 0, 255, 192}));
}

TEST(ComposeFrames, ABrokenFrameEndsTheFramesAtTheOneBefore) {
    Frames frames;
    frames.Add(0, 0, {"RR"}).Add(0, 0, {"GG"}).Add(0, 0, {"BB"}).Add(0, 0, {"WW"});
    std::vector<SourceFrame>& all = frames.All();
    // Frame 2 loses one of its eight bytes. Composition stops before it, keeping only frames 0 and
    // 1.
    all[2].Pixels = all[2].Pixels.first(7); // a byte short
    const auto animation = ComposeFrames({2, 1}, all, 1);
    ASSERT_TRUE(animation.has_value());
    EXPECT_EQ(animation->FrameCount(), 2u);
    EXPECT_EQ(Rows(*animation, 1), std::vector<std::string>{"GG"});

    // With the first frame broken no frame is left, so the result is nullopt.
    all[0].Pixels = {};
    EXPECT_FALSE(ComposeFrames({2, 1}, all, 1).has_value());
}

TEST(ComposeFrames, RefusesWhatIsBeyondTheBounds) {
    const std::vector<std::uint8_t> pixel(4, 255);
    const SourceFrame one{0, 0, 1, 1, 100, FrameDisposal::Keep, pixel};
    // Exactly kMaxAnimationFrames frames are accepted, and one more is refused.
    const std::vector<SourceFrame> most(tov::kMaxAnimationFrames, one);
    const auto animation = ComposeFrames({1, 1}, most, 1);
    ASSERT_TRUE(animation.has_value());
    EXPECT_EQ(animation->FrameCount(), tov::kMaxAnimationFrames);

    const std::vector<SourceFrame> tooMany(tov::kMaxAnimationFrames + 1, one);
    EXPECT_FALSE(ComposeFrames({1, 1}, tooMany, 1).has_value());
    // 4096 x 4096 canvases are 64 MiB each: four make the limit, five are over it.
    const std::vector<SourceFrame> five(5, one);
    EXPECT_FALSE(ComposeFrames({4096, 4096}, five, 1).has_value());
    // A zero side is refused.
    EXPECT_FALSE(ComposeFrames({0, 5}, five, 1).has_value());
    // Sides whose product times four wraps in 64 bits to 4 bytes: one pixel's block for a
    // canvas of rows two billion pixels long.
    EXPECT_FALSE(ComposeFrames({2147418113, 2147549185}, std::vector{one}, 1).has_value());
    // A side of 32769 is refused even with a single row.
    EXPECT_FALSE(ComposeFrames({32769, 1}, std::vector{one}, 1).has_value());
    // An empty frame list is refused.
    EXPECT_FALSE(ComposeFrames({1, 1}, {}, 1).has_value());
}

TEST(ComposeFrames, TakesOverTheMemoryOfASpareWithRoom) {
    Frames big;
    big.Add(0, 0, {"WWW", "WWW"}).Add(0, 0, {"WWW", "WWW"});
    std::optional<tov::Animation> spare = ComposeFrames({3, 2}, big.All(), 1);
    ASSERT_TRUE(spare.has_value());
    // The address of the spare's first frame, used to show that its memory is taken over.
    const std::uint8_t* memory = spare->Frame(0).data();

    // Smaller: composed whole into the spare's memory, nothing of the white left in it.
    Frames small;
    small.Add(0, 0, {"R."}).Add(1, 0, {"G"}, FrameDisposal::Clear).Add(0, 0, {".B"});
    // The spare's memory is large enough, so the result takes it over and the spare is left with
    // no frames.
    const auto animation = ComposeFrames({2, 1}, small.All(), 1, &*spare);
    ASSERT_TRUE(animation.has_value());
    EXPECT_EQ(animation->Frame(0).data(), memory);
    EXPECT_EQ(spare->FrameCount(), 0u);
    EXPECT_EQ(Rows(*animation, 0), std::vector<std::string>{"R."});
    EXPECT_EQ(Rows(*animation, 1), std::vector<std::string>{"RG"});
    EXPECT_EQ(Rows(*animation, 2), std::vector<std::string>{"RB"});

    // Larger than the spare: fresh memory, the spare kept.
    tov::Animation tooSmall = std::move(*ComposeFrames({2, 1}, small.All(), 1));
    // A 3 by 2 result does not fit in the memory of a 2 by 1 spare, so fresh memory is used and
    // the spare keeps its three frames.
    const auto larger = ComposeFrames({3, 2}, big.All(), 1, &tooSmall);
    ASSERT_TRUE(larger.has_value());
    EXPECT_EQ(tooSmall.FrameCount(), 3u);
    EXPECT_EQ(Rows(*larger, 1), (std::vector<std::string>{"WWW", "WWW"}));
}

TEST(ComposeFrames, KeepsEachFramesShownDelayAndThePlays) {
    const std::vector<std::uint8_t> pixel(4, 255);
    std::vector<SourceFrame> frames;
    const std::uint32_t delays[] = {0, 10, 11, 20, 300};
    for (std::uint32_t delay : delays) {
        frames.push_back({0, 0, 1, 1, delay, FrameDisposal::Keep, pixel});
    }
    const auto animation = ComposeFrames({1, 1}, frames, 3);
    ASSERT_TRUE(animation.has_value());
    // Delays of 0 and 10 are shown as 100, while 11, 20 and 300 stay as given.
    const std::uint32_t shown[] = {100, 100, 11, 20, 300};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(animation->DelayMs(i), shown[i]) << "delay " << delays[i];
    }
    // Plays gives back the play count that was passed in.
    EXPECT_EQ(animation->Plays(), 3u);
}

TEST(GifDisposal, MapsTheMethods) {
    const FrameDisposal expected[] = {
        FrameDisposal::Keep, FrameDisposal::Keep, FrameDisposal::Clear, FrameDisposal::Restore,
        FrameDisposal::Keep, FrameDisposal::Keep, FrameDisposal::Keep,  FrameDisposal::Keep};
    // Methods 0 and 1 keep, 2 clears, 3 restores, and 4 to 7 keep as well.
    for (std::uint32_t method = 0; method < 8; ++method) {
        EXPECT_EQ(tov::GifDisposal(method), expected[method]) << method;
    }
}

SourceFrame Placed(std::uint32_t left, std::uint32_t top, std::uint32_t width,
                   std::uint32_t height) {
    // Only the placement is set; delay, disposal and pixels keep their defaults.
    SourceFrame frame;
    frame.Left = left;
    frame.Top = top;
    frame.Width = width;
    frame.Height = height;
    return frame;
}

TEST(AnimationCanvas, IsTheScreenGrownToTheFirstFrame) {
    struct Case {
        const char* what;
        std::uint32_t screenWidth, screenHeight;
        SourceFrame first;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {"inside", 10, 8, Placed(2, 2, 4, 4), 10, 8},
        {"beyond", 4, 4, Placed(3, 1, 2, 5), 5, 6},
        {"no screen", 0, 0, Placed(1, 2, 3, 4), 4, 6},
        {"far out", 1, 1, Placed(UINT32_MAX, 0, 2, 1), UINT32_MAX, 1},
    };
    for (const Case& c : cases) {
        // Each side is the larger of the screen side and the first frame's far edge: "beyond"
        // gives 3 + 2 = 5 and 1 + 5 = 6. In "far out", UINT32_MAX + 2 is held at UINT32_MAX
        // instead of wrapping.
        const CanvasSize canvas = AnimationCanvas(c.screenWidth, c.screenHeight, c.first);
        EXPECT_EQ(canvas.Width, c.width) << c.what;
        EXPECT_EQ(canvas.Height, c.height) << c.what;
    }
}

// The frames shown, from the first, until the animation stops or limit frames have shown.
std::vector<std::size_t> Shown(std::size_t frameCount, std::uint32_t plays, std::size_t limit) {
    // Frame 0 counts as shown before the first NextFrame call.
    std::vector<std::size_t> shown{0};
    PlayPosition at;
    while (shown.size() < limit) {
        // NextFrame gives nullopt once the last play ends.
        const std::optional<PlayPosition> next = NextFrame(at, frameCount, plays);
        if (!next) {
            break;
        }
        at = *next;
        shown.push_back(at.Frame);
    }
    return shown;
}

TEST(NextFrame, LoopsAsTheLoopCountSays) {
    using Seq = std::vector<std::size_t>;
    const std::uint32_t once = tov::PlaysForLoopCount(std::nullopt);
    const std::uint32_t forever = tov::PlaysForLoopCount(0);
    const std::uint32_t thrice = tov::PlaysForLoopCount(2);
    // No loop count plays once, 0 plays forever, and a count of n plays n + 1 times, so 65535
    // gives 65536.
    EXPECT_EQ(once, 1u);
    EXPECT_EQ(forever, tov::kPlayForever);
    EXPECT_EQ(thrice, 3u);
    EXPECT_EQ(tov::PlaysForLoopCount(65535), 65536u);

    EXPECT_EQ(Shown(3, once, 100), (Seq{0, 1, 2}));
    EXPECT_EQ(Shown(3, thrice, 100), (Seq{0, 1, 2, 0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(Shown(2, forever, 7), (Seq{0, 1, 0, 1, 0, 1, 0}));
    // A single frame shows once and stops, even when set to play forever or three times.
    EXPECT_EQ(Shown(1, forever, 100), (Seq{0}));
    EXPECT_EQ(Shown(1, thrice, 100), (Seq{0}));
    // Forever does not count its plays towards an end.
    EXPECT_EQ(NextFrame({1, 0}, 2, forever), (PlayPosition{0, 0}));
}

} // namespace
