#pragma once

#include <windows.h>

namespace tov::bench {

// The live GDI objects of another process, counted from its GDI handle table (where Wine's
// GetGuiResources gives nothing), or -1 when the table cannot be read. process needs
// PROCESS_QUERY_INFORMATION and PROCESS_VM_READ.
long CountGdiHandles(HANDLE process, DWORD pid);

} // namespace tov::bench
