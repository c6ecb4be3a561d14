#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tov {

// The zoom steps a notch of the wheel moves through, in percent.
inline constexpr std::array<int, 17> kZoomSteps = {25,  33,  50,  67,  75,  80,  90,  100, 110,
                                                   125, 150, 175, 200, 250, 300, 400, 500};

struct PixelSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const PixelSize&) const = default;
};

// A scale as an exact ratio: a step is percent / 100, a fitted scale an area's side over the
// picture's.
struct Scale {
    std::int64_t Numerator = 1;
    std::int64_t Denominator = 1;
};

Scale StepScale(int percent);

// Each side times the scale, rounded to the nearest pixel, at least 1.
PixelSize ScaledSize(PixelSize picture, Scale scale);

// Whether a picture of that size is within what the converter and the bitmap loader accept.
bool WithinPictureLimits(PixelSize size);

// 1:1 for a picture that fits inside the area; otherwise the largest scale at which it fits,
// the same for both sides.
Scale FitScale(PixelSize picture, PixelSize area);

// The step that notches of the wheel lead to from scale (a step or a fitted scale): the next
// step above it for each notch away from the user (notches > 0), below it for each towards.
// Stops at the first and last step, and below the first step whose picture would exceed
// WithinPictureLimits; nullopt when that leaves the picture where it is.
std::optional<int> NextZoomStep(PixelSize picture, Scale scale, int notches);

// The scale a picture is shown at: its kept step, lowered to the largest step within the
// limits for a picture too large for it; else, with fit, the fitted scale for the area; else
// 1:1.
Scale ShownScale(PixelSize picture, std::optional<int> keptStep, bool fit, PixelSize area);

// The kept zoom as stored: a step's percent in decimal, any number of digits. A number that is
// no step today (kept under other steps) is the nearest step; anything else is no kept zoom.
std::optional<int> KeptZoomStep(const std::string& text);
std::string KeptZoomText(int percent);

} // namespace tov
