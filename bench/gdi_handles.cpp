#include "gdi_handles.h"

#include <winternl.h>

#include <cstddef>
#include <vector>

namespace tov::bench {

// Wine keeps the table as Windows does, at PEB->GdiSharedHandleTable: 24-byte entries whose
// type byte (offset 14) is 0 when free. Counts the live ones of this process id where the
// table says so.
long CountGdiHandles(HANDLE process, DWORD pid) {
    PROCESS_BASIC_INFORMATION basic{};
    ULONG length = 0;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof(basic),
                                  &length) != 0 ||
        basic.PebBaseAddress == nullptr) {
        return -1;
    }
    constexpr std::size_t kTableOffset = sizeof(void*) == 8 ? 0xF8 : 0x94;
    void* table = nullptr;
    SIZE_T read = 0;
    if (!ReadProcessMemory(process,
                           reinterpret_cast<const BYTE*>(basic.PebBaseAddress) + kTableOffset,
                           &table, sizeof(table), &read) ||
        table == nullptr) {
        return -1;
    }
    constexpr std::size_t kEntries = 0x10000;
    constexpr std::size_t kEntrySize = 24;
    std::vector<BYTE> entries(kEntries * kEntrySize);
    if (!ReadProcessMemory(process, table, entries.data(), entries.size(), &read)) {
        return -1;
    }
    long count = 0;
    for (std::size_t i = 0; i < read / kEntrySize; ++i) {
        const BYTE* entry = entries.data() + i * kEntrySize;
        const unsigned owner = entry[8] | entry[9] << 8;
        if (entry[14] != 0 && (owner == 0 || owner == (pid & 0xFFFF))) {
            ++count;
        }
    }
    return count;
}

} // namespace tov::bench
