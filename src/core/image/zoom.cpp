/*
 * Turns zoom state into exact scale ratios and back. FitScale, the zoom steps of kZoomSteps and a
 * step kept as text all become a Scale, and Scaled rounds a side by it. StepFits keeps any step
 * the wheel moves to within the bitmap limits, and ShownScale lowers a kept step the same way. All
 * ratio work is done in 64-bit integers, so sides and products cannot overflow an int.
 */
#include "core/image/zoom.h"

#include "core/image/bitmap_header.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tov {

namespace {

// a / b < c / d for positive denominators.
bool Below(Scale a, Scale b) {
    // Cross-multiplying keeps the comparison exact, with no division. It relies on both
    // denominators being positive.
    return a.Numerator * b.Denominator < b.Numerator * a.Denominator;
}

std::int64_t Scaled(int side, Scale scale) {
    // Rounds side * scale to the nearest whole pixel, halves up, without floating point:
    // (2·side·num + den) / (2·den). Side 3 at 50/100 gives (300 + 100) / 200 = 2.
    const std::int64_t twice = 2 * static_cast<std::int64_t>(side) * scale.Numerator;
    return std::max<std::int64_t>(1, (twice + scale.Denominator) / (2 * scale.Denominator));
}

bool StepFits(PixelSize picture, int percent) {
    const Scale scale = StepScale(percent);
    const std::int64_t w = Scaled(picture.Width, scale);
    const std::int64_t h = Scaled(picture.Height, scale);
    // Each side and the area are checked against the same limits as WithinPictureLimits, using the
    // unclamped 64-bit sides.
    return w <= kMaxBitmapSide && h <= kMaxBitmapSide && w * h <= kMaxBitmapPixels;
}

} // namespace

Scale StepScale(int percent) {
    return Scale{percent, 100};
}

PixelSize ScaledSize(PixelSize picture, Scale scale) {
    // Callers keep to WithinPictureLimits, so both sides fit an int.
    return PixelSize{
        static_cast<int>(std::min<std::int64_t>(Scaled(picture.Width, scale), INT32_MAX)),
        static_cast<int>(std::min<std::int64_t>(Scaled(picture.Height, scale), INT32_MAX))};
}

bool WithinPictureLimits(PixelSize size) {
    return size.Width >= 1 && size.Height >= 1 && size.Width <= kMaxBitmapSide &&
           size.Height <= kMaxBitmapSide &&
           static_cast<std::int64_t>(size.Width) * size.Height <= kMaxBitmapPixels;
}

// An empty picture or area also gets 1:1, the same as a picture that already fits.
Scale FitScale(PixelSize picture, PixelSize area) {
    if (picture.Width < 1 || picture.Height < 1 || area.Width < 1 || area.Height < 1 ||
        (picture.Width <= area.Width && picture.Height <= area.Height)) {
        return Scale{};
    }
    // area.Width / picture.Width against area.Height / picture.Height: the smaller one.
    if (static_cast<std::int64_t>(area.Width) * picture.Height <=
        static_cast<std::int64_t>(area.Height) * picture.Width) {
        return Scale{area.Width, picture.Width};
    }
    return Scale{area.Height, picture.Height};
}

std::optional<int> NextZoomStep(PixelSize picture, Scale scale, int notches) {
    std::optional<int> step;
    Scale at = scale;
    // Each notch looks for the first step strictly above the current scale, so a fitted 40/100
    // goes up to 50. A step that would be too large stops the climb and keeps the last step that
    // fit.
    for (; notches > 0; --notches) {
        const auto next = std::find_if(kZoomSteps.begin(), kZoomSteps.end(),
                                       [&](int p) { return Below(at, StepScale(p)); });
        if (next == kZoomSteps.end() || !StepFits(picture, *next)) {
            break;
        }
        step = *next;
        at = StepScale(*next);
    }
    // Going down takes the largest step strictly below, so 40/100 goes to 33. No limit check is
    // made on the way down.
    for (; notches < 0; ++notches) {
        const auto next = std::find_if(kZoomSteps.rbegin(), kZoomSteps.rend(),
                                       [&](int p) { return Below(StepScale(p), at); });
        if (next == kZoomSteps.rend()) {
            break;
        }
        step = *next;
        at = StepScale(*next);
    }
    return step;
}

Scale ShownScale(PixelSize picture, std::optional<int> keptStep, bool fit, PixelSize area) {
    if (keptStep) {
        // Walks from the largest step down and takes the first one that is at most the kept step
        // and fits the limits.
        for (auto p = kZoomSteps.rbegin(); p != kZoomSteps.rend(); ++p) {
            if (*p <= *keptStep && StepFits(picture, *p)) {
                return StepScale(*p);
            }
        }
        // When no step fits, the smallest step is returned anyway.
        return StepScale(kZoomSteps.front());
    }
    return fit ? FitScale(picture, area) : Scale{};
}

std::optional<int> KeptZoomStep(const std::string& text) {
    // A leading zero, an empty text or any non-digit means no kept zoom.
    if (text.empty() || text.front() == '0' ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Kept under other steps than today's: the nearest of today's, the lower one between two.
    // Past nine digits every number is nearest the last step.
    const std::int64_t percent = text.size() > 9 ? INT32_MAX : std::stoll(text);
    int nearest = kZoomSteps.front();
    // The steps ascend and only a strictly nearer one replaces the current choice, so a tie keeps
    // the lower step. "29" gives 25 rather than 33, and "60" gives 67.
    for (const int step : kZoomSteps) {
        if (std::llabs(step - percent) < std::llabs(nearest - percent)) {
            nearest = step;
        }
    }
    return nearest;
}

std::string KeptZoomText(int percent) {
    return std::to_string(percent);
}

} // namespace tov
