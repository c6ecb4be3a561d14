#pragma once

#include "win32/os/picture.h"

namespace tov::win32 {

// A copy of the picture at width x height, scaled by the portable scaler (averaging where it
// shrinks, linear where it grows), as a top-down DIB section of the source's 24 or 32 bits a
// pixel (32 for other sources). Into the reuse's bitmap when it is one made here of that size
// and form: it is then moved into the result; otherwise a new one is made and reuse is left
// alone. Raises tov::Error when no bitmap can be made.
Picture ScalePicture(const Picture& source, int width, int height, Picture& reuse);

} // namespace tov::win32
