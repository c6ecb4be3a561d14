/*
 * Lists running processes by image name from a Toolhelp snapshot, comparing only the part after
 * any folder.
 */
#include "process_list.h"

#include <tlhelp32.h>

namespace tov::bench {

namespace {

// Returns what follows the last slash or backslash. For example, "C:\x\tool.exe" gives "tool.exe",
// and a bare name comes back whole.
const char* BaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') {
            base = p + 1;
        }
    }
    return base;
}

} // namespace

std::optional<std::vector<RunningProcess>> ProcessesNamed(const std::string& image) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::vector<RunningProcess> found;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32First(snap, &entry); ok; ok = Process32Next(snap, &entry)) {
        // The comparison ignores case, so "TOOL.EXE" matches "tool.exe". Every match is kept, in
        // snapshot order.
        if (lstrcmpiA(BaseName(entry.szExeFile), image.c_str()) == 0) {
            found.push_back(RunningProcess{entry.th32ProcessID, entry.cntThreads});
        }
    }
    // An empty vector means no match, while nullopt means the snapshot failed.
    CloseHandle(snap);
    return found;
}

} // namespace tov::bench
