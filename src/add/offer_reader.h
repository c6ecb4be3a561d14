#pragma once

#include "core/host/picture_offer.h"

#include <windows.h>
#include <objidl.h>

namespace tov::win32 {

// The formats a browser puts into a drag or onto the clipboard, read from its data object:
// each read from memory or a stream to at most its limit and one unit more, and cut at its
// first NUL.
tov::OfferedData ReadOffer(IDataObject* data);

// Whether the data object holds any of those formats (or files), so that a drag over the
// window is taken; the drop then says why it is refused.
bool OffersAnything(IDataObject* data);

} // namespace tov::win32
