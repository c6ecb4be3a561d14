#include "setup/widget_cleanup.h"

#include "core/text/error.h"
#include "core/setup/setup_layout.h"
#include "setup/setup_files.h"
#include "win32/os/handles.h"
#include "win32/os/text.h"
#include "win32/os/win_error.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <vector>

namespace tov::win32 {

namespace {

constexpr DWORD kEndWaitMs = 5000;

bool NameStartsWithWidget(const char* exeName) {
    const std::string name(exeName);
    const std::string widget(kWidgetExeName);
    return name.size() >= widget.size() && SamePath(name.substr(0, widget.size()), widget);
}

std::string ImagePath(HANDLE process) {
    char path[MAX_PATH * 4] = {};
    DWORD size = sizeof path;
    if (!QueryFullProcessImageNameA(process, 0, path, &size)) {
        return std::string();
    }
    return std::string(path, size);
}

// The target of a link as stored, or empty text when it is no link we can read.
std::string LinkTarget(const std::string& linkPath) {
    ComPtr<IShellLinkA> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                link.PutVoid())) ||
        !link) {
        return std::string();
    }
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.PutVoid())) || !file) {
        return std::string();
    }
    const std::wstring wide = AnsiToWide(linkPath);
    if (FAILED(file->Load(wide.c_str(), STGM_READ))) {
        return std::string();
    }
    char target[MAX_PATH * 2] = {};
    if (FAILED(link->GetPath(target, sizeof target, nullptr, SLGP_RAWPATH))) {
        return std::string();
    }
    return target;
}

} // namespace

int EndWidgets(const std::string& folder) {
    std::vector<DWORD> pids;
    {
        UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot || snapshot.Get() == INVALID_HANDLE_VALUE) {
            snapshot.Release();
            return 0;
        }
        PROCESSENTRY32 entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL ok = Process32First(snapshot.Get(), &entry); ok;
             ok = Process32Next(snapshot.Get(), &entry)) {
            if (entry.th32ProcessID != GetCurrentProcessId() &&
                NameStartsWithWidget(entry.szExeFile)) {
                pids.push_back(entry.th32ProcessID);
            }
        }
    }
    std::vector<UniqueHandle> ending;
    for (DWORD pid : pids) {
        UniqueHandle process(OpenProcess(
            PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (process && IsWidgetImage(ImagePath(process.Get()), folder) &&
            TerminateProcess(process.Get(), 1)) {
            ending.push_back(std::move(process));
        }
    }
    // Their files can go only once they are gone.
    for (const UniqueHandle& process : ending) {
        WaitForSingleObject(process.Get(), kEndWaitMs);
    }
    return static_cast<int>(ending.size());
}

int RemoveLinksTo(const std::string& startupFolder, const std::string& widgetExe) {
    if (startupFolder.empty()) {
        return 0;
    }
    ComInit com;
    const std::string wanted = FullPath(widgetExe);
    int removed = 0;
    for (const std::string& name : FilesIn(startupFolder)) {
        if (name.size() < 4 || !SamePath(name.substr(name.size() - 4), ".lnk")) {
            continue;
        }
        const std::string path = JoinPath(startupFolder, name);
        const std::string target = LinkTarget(path);
        if (target.empty()) {
            continue;
        }
        bool ours = false;
        try {
            ours = SamePath(FullPath(target), wanted);
        } catch (const Error&) {
            ours = false; // a target no path can be made of is not ours
        }
        if (ours && DeleteFileA(path.c_str())) {
            ++removed;
        }
    }
    return removed;
}

} // namespace tov::win32
