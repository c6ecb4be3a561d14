#pragma once

#include "core/unique.h"

#include <windows.h>

namespace tov::win32 {

// The program's own icon (its first icon group) on a window's caption and in the task switcher,
// drawn at the sizes the system wants for the window's DPI. The window uses the icons without
// owning them: they live as long as this object, which must outlive the window's use of them.
class ProgramIcon {
public:
    // Sets the big and small icon of wnd for that DPI; keeps the old ones when the program has
    // no icon.
    void Apply(HWND wnd, int dpi);

private:
    using UniqueIcon = Unique<HICON, ::DestroyIcon>;
    UniqueIcon big_;
    UniqueIcon small_;
};

} // namespace tov::win32
