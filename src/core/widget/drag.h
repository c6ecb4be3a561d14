#pragma once

#include "core/widget/screen_rescue.h"

namespace tov {

// Where a widget being dragged goes: the point of the picture that the press grabbed comes to
// lie under the pointer. The pointer and the grabbed point are in the picture's coordinates
// at the window's place now; the window's place and the result are in screen pixels.
inline ScreenPoint DraggedPosition(ScreenPoint window, ScreenPoint pointer, ScreenPoint grabbed) {
    return ScreenPoint{window.x + pointer.x - grabbed.x, window.y + pointer.y - grabbed.y};
}

} // namespace tov
