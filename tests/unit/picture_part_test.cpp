/*
 * Checks how a drag over the shown picture becomes a picture part, how the window moves so the
 * part's top-left corner keeps its screen pixel, and when a stored part still fits a picture. The
 * PartFromDrag cases divide screen points by the scale, widen the result to whole picture pixels
 * and clip it to the picture. PartWindowPosition and WholeWindowPosition are checked as a round
 * trip at several scales. PartSize feeds the same ShownScale and ScaledSize that zoom and fit use.
 */
#include "core/widget/picture_part.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using tov::PartForPicture;
using tov::PartFromDrag;
using tov::PartSize;
using tov::PartWindowPosition;
using tov::PicturePart;
using tov::PictureRect;
using tov::PixelSize;
using tov::Scale;
using tov::ScreenPoint;
using tov::WholeWindowPosition;

// Every case uses this 800 x 600 picture, so clipping happens at x 800 and y 600.
const PixelSize kPicture{800, 600};
const Scale kOneToOne{1, 1};
const Scale kHalf{50, 100};
const Scale kTwice{200, 100};
const Scale kThird{33, 100};
const Scale kQuarter{25, 100};
const Scale kFiveTimes{500, 100};
// A fitted scale: an area 400 wide over the picture's 800.
const Scale kFitted{400, 800};

// Builds an expected part of kPicture. Width is right minus left, as PartSize(Part(100, 100, 700,
// 400)) = 600 x 300 shows below.
PicturePart Part(int left, int top, int right, int bottom) {
    return PicturePart{PictureRect{left, top, right, bottom}, kPicture};
}

struct DragCase {
    std::string what;
    ScreenPoint press;
    ScreenPoint release;
    Scale scale;
    std::optional<PicturePart> expected;
};

TEST(PartFromDrag, TakesThePicturePixelsTheDraggedRectangleTouches) {
    const std::vector<DragCase> cases = {
        {"down and right", {10, 20}, {110, 70}, kOneToOne, Part(10, 20, 110, 70)},
        {"up and left", {110, 70}, {10, 20}, kOneToOne, Part(10, 20, 110, 70)},
        {"down and left", {110, 20}, {10, 70}, kOneToOne, Part(10, 20, 110, 70)},
        {"up and right", {10, 70}, {110, 20}, kOneToOne, Part(10, 20, 110, 70)},
        {"two pixels each way", {10, 20}, {12, 22}, kOneToOne, Part(10, 20, 12, 22)},
        {"at 50 %", {10, 20}, {110, 70}, kHalf, Part(20, 40, 220, 140)},
        {"fitted to half", {110, 70}, {10, 20}, kFitted, Part(20, 40, 220, 140)},
        {"at 200 %, half pixels widen", {11, 21}, {111, 71}, kTwice, Part(5, 10, 56, 36)},
        {"at 33 %", {10, 10}, {40, 40}, kThird, Part(30, 30, 122, 122)},
        {"at 500 %, one picture pixel", {0, 0}, {2, 2}, kFiveTimes, Part(0, 0, 1, 1)},
        {"past the right and bottom", {700, 500}, {900, 700}, kOneToOne, Part(700, 500, 800, 600)},
        {"past the top and left", {100, 100}, {-50, -50}, kOneToOne, Part(0, 0, 100, 100)},
        {"past the shown edge at 25 %", {150, 100}, {260, 200}, kQuarter, Part(600, 400, 800, 600)},
        {"across the picture", {-5, 100}, {805, 300}, kOneToOne, Part(0, 100, 800, 300)},
        {"a click", {10, 10}, {10, 10}, kOneToOne, std::nullopt},
        {"one pixel across", {10, 10}, {11, 60}, kOneToOne, std::nullopt},
        {"one pixel down", {10, 10}, {60, 11}, kOneToOne, std::nullopt},
        {"a line", {10, 10}, {300, 10}, kOneToOne, std::nullopt},
        {"wholly beside the picture", {810, 10}, {950, 60}, kOneToOne, std::nullopt},
        {"wholly above the picture", {10, -80}, {50, -2}, kOneToOne, std::nullopt},
        {"over the whole picture", {-10, -10}, {900, 700}, kOneToOne, std::nullopt},
        {"the whole picture at 50 %", {0, 0}, {400, 300}, kHalf, std::nullopt},
    };
    for (const DragCase& c : cases) {
        EXPECT_EQ(PartFromDrag(c.press, c.release, kPicture, c.scale), c.expected) << c.what;
    }
}

// A picture with no pixels, or one 100000 pixels wide, gives no part even for an ordinary drag.
TEST(PartFromDrag, NoPartOfAPictureBeyondTheLimits) {
    EXPECT_EQ(PartFromDrag({0, 0}, {10, 10}, PixelSize{0, 0}, kOneToOne), std::nullopt);
    EXPECT_EQ(PartFromDrag({0, 0}, {10, 10}, PixelSize{100000, 10}, kOneToOne), std::nullopt);
}

// The part's top-left corner stays on the same screen pixel when the window starts showing
// only the part, whatever the scale was, and comes back when it shows the whole again.
TEST(PartWindowPosition, KeepsThePartsCornerOnTheScreen) {
    // At 33 % the corner offset 30 x 40 becomes 9.9 x 13.2, which rounds to 10 x 13 and gives 110,
    // 213. At 200 % it becomes 60 x 80, which gives 160, 280.
    const PicturePart part = Part(30, 40, 130, 90);
    const struct {
        const char* what;
        Scale scale;
        ScreenPoint expected;
    } cases[] = {
        {"1:1", kOneToOne, {130, 240}},  {"50 %", kHalf, {115, 220}},
        {"200 %", kTwice, {160, 280}},   {"33 %, rounded", kThird, {110, 213}},
        {"fitted", kFitted, {115, 220}},
    };
    const ScreenPoint window{100, 200};
    for (const auto& c : cases) {
        const ScreenPoint shown = PartWindowPosition(window, part, c.scale);
        EXPECT_EQ(shown, c.expected) << c.what;
        // Going back must land on the starting window point, rounding included, at every scale
        // listed.
        EXPECT_EQ(WholeWindowPosition(shown, part, c.scale), window) << c.what;
    }
    // Negative window coordinates are offset the same way: -500 + 30 and -20 + 40.
    EXPECT_EQ(PartWindowPosition({-500, -20}, part, kOneToOne), (ScreenPoint{-470, 20}));
}

// Zoom and fit apply to the part: the scale comes from its own size.
TEST(PartSize, IsWhatZoomAndFitScale) {
    const PicturePart part = Part(100, 100, 700, 400);
    EXPECT_EQ(PartSize(part), (PixelSize{600, 300}));
    const PixelSize area{300, 1000};
    // With no zoom and fit on, the 600 x 300 part is fitted to the 300-wide area as 300 x 150. The
    // unqualified ScaledSize and ShownScale are found through their tov argument types.
    EXPECT_EQ(ScaledSize(PartSize(part), ShownScale(PartSize(part), std::nullopt, true, area)),
              (PixelSize{300, 150}));
    // A zoom of 150 wins over fit: 600 x 300 becomes 900 x 450, though the area is only 300 wide.
    EXPECT_EQ(ScaledSize(PartSize(part), ShownScale(PartSize(part), 150, true, area)),
              (PixelSize{900, 450}));
}

TEST(PartForPicture, KeepsThePartOnlyForAPictureOfItsSize) {
    const std::optional<PicturePart> part = Part(10, 20, 110, 70);
    EXPECT_EQ(PartForPicture(part, kPicture), part);
    // A picture one row taller drops the part, and so does the same pixel count turned on its
    // side.
    EXPECT_EQ(PartForPicture(part, PixelSize{800, 601}), std::nullopt);
    EXPECT_EQ(PartForPicture(part, PixelSize{600, 800}), std::nullopt);
    EXPECT_EQ(PartForPicture(std::nullopt, kPicture), std::nullopt);
}

} // namespace
