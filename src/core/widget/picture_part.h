#pragma once

#include "core/image/zoom.h"
#include "core/widget/screen_rescue.h"

#include <optional>

namespace tov {

// A rectangle in a picture's own pixels, of the same form as one on the screen.
using PictureRect = ScreenRect;

// The part of its picture that a widget shows, and the size of the picture it was cut from:
// the server may change its layout, so a part means nothing for a picture of another size.
struct PicturePart {
    PictureRect rect;
    PixelSize picture;
    bool operator==(const PicturePart&) const = default;
};

// Whether the part lies inside its picture, covers at least one pixel and not all of it (a
// part that is the whole picture is no part).
bool IsPicturePart(const PicturePart& part);

// The part that a drag over the whole picture marks. The press and the release are in the
// window's pixels, where the picture is shown at scale from the client origin, in any
// direction; the rectangle between them takes every picture pixel it touches and is clipped
// to the picture. No part for a drag that moved less than two pixels either way (a click),
// one wholly beside the picture, or one that takes the whole picture.
std::optional<PicturePart> PartFromDrag(ScreenPoint press, ScreenPoint release, PixelSize picture,
                                        Scale scale);

// The part's own size, which zoom and fit apply to in place of the picture's.
PixelSize PartSize(const PicturePart& part);

// Where the window goes when it starts showing the part, so that the part's top-left corner
// stays where it was on the screen: window is the window's place while it shows the whole
// picture at scale.
ScreenPoint PartWindowPosition(ScreenPoint window, const PicturePart& part, Scale scale);

// The way back: where the window goes when it shows the whole picture again at scale, so that
// the part's top-left corner stays where the window's is now.
ScreenPoint WholeWindowPosition(ScreenPoint window, const PicturePart& part, Scale scale);

// The kept part for a newly loaded picture: kept while the picture has the part's size,
// nothing for another size (the part is then forgotten).
std::optional<PicturePart> PartForPicture(const std::optional<PicturePart>& kept,
                                          PixelSize picture);

} // namespace tov
