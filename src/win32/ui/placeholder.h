#pragma once

#include "win32/ui/controls.h"

namespace tov::win32 {

// The picture shown until a refresh loads one: 80 x 32, 24 bits, the words
// "Error Reading" in red on #6699CC.
Picture MakePlaceholderPicture();

} // namespace tov::win32
