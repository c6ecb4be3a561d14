/*
 * Tests the zoom arithmetic: StepScale turns a percent into a Scale, FitScale picks the scale that
 * fits a picture inside an area, and ScaledSize applies either one to a PixelSize. NextZoomStep
 * moves a scale by mouse-wheel notches through kZoomSteps, and ShownScale chooses between a kept
 * step, the fit and the picture's own size. KeptZoomText and KeptZoomStep write a step as stored
 * text and read it back. WithinPictureLimits bounds every result to 32768 pixels a side and 100
 * megapixels.
 */
#include "core/image/zoom.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using tov::PixelSize;
using tov::Scale;

// Renders a size as "WxH" so that SCOPED_TRACE names the failing case.
std::string Text(PixelSize s) {
    return std::to_string(s.Width) + "x" + std::to_string(s.Height);
}

TEST(Zoom, StepsScaleEachSideRoundedAndNeverBelowOnePixel) {
    struct Case {
        PixelSize picture;
        int percent;
        PixelSize shown;
    };
    // Each side is rounded on its own and then raised to at least 1. For example, 640x480 at 33 %
    // gives 211.2 and 158.4, which become 211x158. A side of 1 at 25 % gives 0.25, which is raised
    // to 1, while 7 gives 1.75, which rounds to 2. At 110 %, 5.5 rounds up to 6.
    const Case cases[] = {
        {{640, 480}, 100, {640, 480}},
        {{640, 480}, 25, {160, 120}},
        {{640, 480}, 33, {211, 158}},
        {{640, 480}, 67, {429, 322}},
        {{640, 480}, 500, {3200, 2400}},
        {{3, 3}, 33, {1, 1}},
        {{1, 1}, 25, {1, 1}},
        {{1, 7}, 25, {1, 2}},
        {{5, 5}, 110, {6, 6}},
        {{32768, 3051}, 25, {8192, 763}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.picture) + " at " + std::to_string(c.percent));
        EXPECT_EQ(tov::ScaledSize(c.picture, tov::StepScale(c.percent)), c.shown);
    }
}

TEST(Zoom, FitIsTheLargestScaleInsideTheAreaKeepingProportionsAndNeverEnlarges) {
    struct Case {
        PixelSize picture;
        PixelSize area;
        PixelSize shown;
    };
    // The smaller of the two ratios wins. 4000x3000 in 1280x1024 has ratios 0.32 and about 0.341,
    // so the width decides and the result is 1280x960. 10x5000 takes 1024/5000, which gives a
    // width of 2.048 and so 2.
    const Case cases[] = {
        {{4000, 3000}, {1280, 1024}, {1280, 960}},  // width decides
        {{4000, 3000}, {1920, 1080}, {1440, 1080}}, // height decides
        {{1280, 720}, {1280, 1024}, {1280, 720}},   // fits exactly: as it is
        {{640, 480}, {1280, 1024}, {640, 480}},     // smaller: never enlarged
        {{1281, 10}, {1280, 1024}, {1280, 10}},
        {{10, 5000}, {1280, 1024}, {2, 1024}},
        {{3000, 3000}, {1280, 1024}, {1024, 1024}},
        {{32768, 3051}, {1280, 1024}, {1280, 119}}, // the largest the loader takes
        {{3051, 32768}, {1280, 1024}, {95, 1024}},
        {{100000, 1}, {1280, 1024}, {1280, 1}},
        {{4000, 3000}, {0, 0}, {4000, 3000}}, // no area known: as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.picture) + " in " + Text(c.area));
        const PixelSize shown = tov::ScaledSize(c.picture, tov::FitScale(c.picture, c.area));
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(Zoom, ANotchMovesOneStepAndFromAFittedScaleToTheNextStepUpOrDown) {
    struct Case {
        PixelSize picture;
        Scale from;
        int notches;
        std::optional<int> step;
    };
    const PixelSize vga{640, 480};
    // 1280/4000 is 32 %, which lies between two steps. The step above it is 33 and the step below
    // it is 25.
    const Scale fitted{1280, 4000}; // 32 %
    const Scale fittedOnStep{2000, 4000};
    // A move past either end of the list gives nullopt, and a run of many notches stops at the
    // end. A fitted scale that is itself a step, such as 2000/4000 = 50 %, moves to its neighbours
    // 67 and 33. A step whose result would break the limits is not offered.
    const Case cases[] = {
        {vga, tov::StepScale(100), 1, 110},
        {vga, tov::StepScale(100), -1, 90},
        {vga, tov::StepScale(25), 1, 33},
        {vga, tov::StepScale(25), -1, std::nullopt}, // the first step
        {vga, tov::StepScale(500), 1, std::nullopt}, // the last
        {vga, tov::StepScale(400), 1, 500},
        {vga, tov::StepScale(100), 3, 150},
        {vga, tov::StepScale(100), -20, 25},
        {vga, tov::StepScale(75), 20, 500},
        {{4000, 3000}, fitted, 1, 33},
        {{4000, 3000}, fitted, -1, 25},
        {{4000, 3000}, fittedOnStep, 1, 67},
        {{4000, 3000}, fittedOnStep, -1, 33},
        {{4000, 3000}, Scale{1279, 4000}, -1, 25},
        // The result stays within 32768 a side and 100 megapixels.
        {{4000, 3000}, tov::StepScale(200), 1, 250},
        {{4000, 3000}, tov::StepScale(250), 1, std::nullopt}, // 300 %: 108 megapixels
        {{4000, 3000}, tov::StepScale(100), 9, 250},
        {{32768, 3051}, tov::StepScale(100), 1, std::nullopt},
        {{32768, 3051}, tov::StepScale(100), -1, 90},
        {{10000, 10000}, tov::StepScale(90), 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.picture) + " from " + std::to_string(c.from.Numerator) + "/" +
                     std::to_string(c.from.Denominator) + " by " + std::to_string(c.notches));
        EXPECT_EQ(tov::NextZoomStep(c.picture, c.from, c.notches), c.step);
    }
}

TEST(Zoom, TheShownScaleIsTheKeptStepElseTheFitElseAsItIs) {
    struct Case {
        PixelSize picture;
        std::optional<int> kept;
        bool fit;
        PixelSize shown;
    };
    const PixelSize area{1280, 1024};
    // A kept step wins over the fit. A kept step that breaks the limits is lowered: 500 % of
    // 4000x3000 becomes 250 %, which is 10000x7500.
    const Case cases[] = {
        {{4000, 3000}, std::nullopt, false, {4000, 3000}},
        {{4000, 3000}, std::nullopt, true, {1280, 960}},
        {{4000, 3000}, 50, true, {2000, 1500}}, // a kept zoom wins over the fit
        {{4000, 3000}, 50, false, {2000, 1500}},
        {{4000, 3000}, 100, true, {4000, 3000}},
        {{640, 480}, std::nullopt, true, {640, 480}},
        {{640, 480}, 200, false, {1280, 960}},
        {{4000, 3000}, 500, false, {10000, 7500}}, // lowered to 250 %, within the limits
        {{32768, 3051}, 500, false, {32768, 3051}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.picture) + (c.fit ? " fit" : "") + " kept " +
                     (c.kept ? std::to_string(*c.kept) : "none"));
        const PixelSize shown =
            tov::ScaledSize(c.picture, tov::ShownScale(c.picture, c.kept, c.fit, area));
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(tov::WithinPictureLimits(shown));
    }
}

// Every step survives the trip through its text unchanged.
TEST(Zoom, TheKeptZoomIsAStepInDecimalOrTheNearestStep) {
    for (const int step : tov::kZoomSteps) {
        EXPECT_EQ(tov::KeptZoomStep(tov::KeptZoomText(step)), step);
    }
    // Zooms kept under other steps: none of them may be lost.
    const struct {
        const char* text;
        int step;
    } nearest[] = {
        {"1", 25},
        {"24", 25},
        {"29", 25},
        {"30", 33},
        {"99", 100},
        {"105", 100},
        {"106", 110},
        {"600", 500},
        {"1000", 500},
        {"2147483648", 500},
        {"99999999999999999999", 500},
    };
    // A stored value that is not a step maps to the nearest one, and a tie goes to the lower step:
    // 29 gives 25 and 105 gives 100. Values that overflow an int map to 500.
    for (const auto& c : nearest) {
        EXPECT_EQ(tov::KeptZoomStep(c.text), c.step) << c.text;
    }
    // Only plain decimal text is read. Empty text, zero, leading zeros, signs, spaces, exponents
    // and words are all rejected.
    for (const char* text : {"", "0", "050", "+50", "50 ", " 50", "5e1", "-25", "fit"}) {
        EXPECT_EQ(tov::KeptZoomStep(text), std::nullopt) << text;
    }
}

TEST(Zoom, PictureLimitsAreThoseOfTheLoader) {
    // 32768x3051 is 99,975,168 pixels, which is inside the limit. 32768x3052 is 100,007,936
    // pixels, which is over it.
    EXPECT_TRUE(tov::WithinPictureLimits({32768, 3051}));
    EXPECT_TRUE(tov::WithinPictureLimits({10000, 10000}));
    EXPECT_TRUE(tov::WithinPictureLimits({1, 1}));
    EXPECT_FALSE(tov::WithinPictureLimits({32769, 1}));
    EXPECT_FALSE(tov::WithinPictureLimits({1, 32769}));
    EXPECT_FALSE(tov::WithinPictureLimits({32768, 3052}));
    // A side of 0 is outside the limits as well.
    EXPECT_FALSE(tov::WithinPictureLimits({0, 5}));
}

} // namespace
