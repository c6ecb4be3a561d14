#include "core/widget/picture_part.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tov {

namespace {

// Window pixels to picture pixels along one side: [low, high) of the shown side, clipped to
// it, to the picture pixels it touches. Empty when nothing of it is on the picture.
struct Span {
    int low = 0;
    int high = 0;
};

Span PictureSpan(int a, int b, int pictureSide, int shownSide, Scale scale) {
    const std::int64_t low = std::clamp<std::int64_t>(std::min(a, b), 0, shownSide);
    const std::int64_t high = std::clamp<std::int64_t>(std::max(a, b), 0, shownSide);
    if (high <= low) {
        return {};
    }
    // x shown is x * n / d of the picture: a shown pixel p covers picture [p * d / n, ...).
    const std::int64_t n = scale.Numerator;
    const std::int64_t d = scale.Denominator;
    const std::int64_t first = std::min<std::int64_t>(low * d / n, pictureSide);
    const std::int64_t last = std::min<std::int64_t>((high * d + n - 1) / n, pictureSide);
    return Span{static_cast<int>(first), static_cast<int>(last)};
}

// Where a picture pixel's edge lies on the shown picture, rounded to the nearest pixel.
int ShownOffset(int pictureOffset, Scale scale) {
    return static_cast<int>(
        (2 * static_cast<std::int64_t>(pictureOffset) * scale.Numerator + scale.Denominator) /
        (2 * scale.Denominator));
}

} // namespace

bool IsPicturePart(const PicturePart& part) {
    const PictureRect& r = part.rect;
    return WithinPictureLimits(part.picture) && r.left >= 0 && r.top >= 0 && r.left < r.right &&
           r.top < r.bottom && r.right <= part.picture.Width && r.bottom <= part.picture.Height &&
           !(r.Width() == part.picture.Width && r.Height() == part.picture.Height);
}

std::optional<PicturePart> PartFromDrag(ScreenPoint press, ScreenPoint release, PixelSize picture,
                                        Scale scale) {
    const std::int64_t dx = std::llabs(static_cast<std::int64_t>(release.x) - press.x);
    const std::int64_t dy = std::llabs(static_cast<std::int64_t>(release.y) - press.y);
    if (dx < 2 || dy < 2 || !WithinPictureLimits(picture) || scale.Numerator < 1 ||
        scale.Denominator < 1) {
        return std::nullopt;
    }
    const PixelSize shown = ScaledSize(picture, scale);
    const Span x = PictureSpan(press.x, release.x, picture.Width, shown.Width, scale);
    const Span y = PictureSpan(press.y, release.y, picture.Height, shown.Height, scale);
    const PicturePart part{PictureRect{x.low, y.low, x.high, y.high}, picture};
    if (!IsPicturePart(part)) {
        return std::nullopt;
    }
    return part;
}

PixelSize PartSize(const PicturePart& part) {
    return PixelSize{part.rect.Width(), part.rect.Height()};
}

ScreenPoint PartWindowPosition(ScreenPoint window, const PicturePart& part, Scale scale) {
    return ScreenPoint{window.x + ShownOffset(part.rect.left, scale),
                       window.y + ShownOffset(part.rect.top, scale)};
}

ScreenPoint WholeWindowPosition(ScreenPoint window, const PicturePart& part, Scale scale) {
    return ScreenPoint{window.x - ShownOffset(part.rect.left, scale),
                       window.y - ShownOffset(part.rect.top, scale)};
}

std::optional<PicturePart> PartForPicture(const std::optional<PicturePart>& kept,
                                          PixelSize picture) {
    if (kept && kept->picture == picture) {
        return kept;
    }
    return std::nullopt;
}

} // namespace tov
