#include "setup/self_removal.h"

#include "win32/os/handles.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace tov::win32 {

namespace {

// What the helper is started with: the uninstaller's process handle (inherited) and its id.
constexpr const char* kHelperSwitch = " /remove-running-copy ";

std::string TempFolder() {
    char temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(sizeof temp, temp);
    return n > 0 && n < sizeof temp ? std::string(temp, n) : std::string();
}

// The copy's name carries only the uninstaller's id: the helper deletes nothing else.
std::string CopyPath(unsigned long pid) {
    const std::string temp = TempFolder();
    return temp.empty() ? temp : temp + "TovSetup-" + std::to_string(pid) + ".tmp";
}

} // namespace

std::string RunningCopyPath() {
    return CopyPath(GetCurrentProcessId());
}

void RemoveRunningCopyOnExit() {
    const std::string copy = RunningCopyPath();
    if (copy.empty() || GetFileAttributesA(copy.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return; // this program did not move its file there
    }
    const std::string helper =
        TempFolder() + "TovSetup-" + std::to_string(GetCurrentProcessId()) + "-helper.tmp";
    if (!CopyFileA(copy.c_str(), helper.c_str(), FALSE)) {
        return;
    }
    // Deleted when its last handle closes: the helper's own, inherited, at its end.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const UniqueHandle own(CreateFileA(helper.c_str(), DELETE | GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit, OPEN_EXISTING,
                                       FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (own.Get() == INVALID_HANDLE_VALUE) {
        DeleteFileA(helper.c_str());
        return;
    }
    HANDLE self_process = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(),
                         &self_process, SYNCHRONIZE, TRUE, 0)) {
        return;
    }
    const UniqueHandle process(self_process);
    std::string line = "\"" + helper + "\"" + kHelperSwitch +
                       std::to_string(reinterpret_cast<ULONG_PTR>(self_process)) + " " +
                       std::to_string(GetCurrentProcessId());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    const std::string temp = TempFolder();
    if (CreateProcessA(helper.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       nullptr, temp.c_str(), &startup, &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

bool RunRemovalHelper(const std::string& commandLine) {
    const std::size_t at = commandLine.find(kHelperSwitch);
    if (at == std::string::npos) {
        return false;
    }
    unsigned long long handle = 0;
    unsigned long pid = 0;
    if (std::sscanf(commandLine.c_str() + at + std::char_traits<char>::length(kHelperSwitch),
                    "%llu %lu", &handle, &pid) != 2) {
        return true; // the helper's line, damaged: nothing to do
    }
    const HANDLE uninstaller = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(handle));
    // Bounded: an uninstaller that never ends leaves its copy where it is.
    if (WaitForSingleObject(uninstaller, 10 * 60 * 1000) == WAIT_OBJECT_0) {
        DeleteFileA(CopyPath(pid).c_str());
    }
    return true;
}

} // namespace tov::win32
