/*
 * Stops the running widget processes of one installation and removes the Startup-folder shortcuts
 * that launch its executable. StopWidgets picks candidates by executable name from a process
 * snapshot and keeps only those whose full image path IsWidgetImage accepts for the folder. It
 * posts WM_CLOSE to their widget windows, waits on all of them against one shared deadline, and
 * terminates those still running. RemoveLinksTo lists the Startup folder, reads each .lnk target
 * through the shell link COM objects, and deletes the links that resolve to the widget executable.
 * Failures are collected as text in problems rather than raised.
 */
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

#include <algorithm>
#include <optional>
#include <vector>

namespace tov::win32 {

namespace {

// Upper bound, in milliseconds, for each wait on a process after TerminateProcess has been called
// on it.
constexpr DWORD kEndWaitMs = 5000;
// The class the widget registers its window under (win32/ui/widget_window.cpp).
constexpr const char* kWidgetWindowClass = "TForm1";

// Parallel lists: pids[i] is the id of the process held open in processes[i]. CloseWidgetWindow
// reads only pids.
struct RunningWidgets {
    std::vector<DWORD> pids;
    std::vector<UniqueHandle> processes;
};

// EnumWindows callback, called for every top-level window. It posts WM_CLOSE only when the
// window's process is in the list and its class name equals kWidgetWindowClass. It always returns
// TRUE, so the enumeration runs to the end.
BOOL CALLBACK CloseWidgetWindow(HWND window, LPARAM param) {
    const auto* widgets = reinterpret_cast<const RunningWidgets*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char name[64] = {};
    if (std::find(widgets->pids.begin(), widgets->pids.end(), pid) != widgets->pids.end() &&
        GetClassNameA(window, name, sizeof name) && std::string(name) == kWidgetWindowClass) {
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

// A cheap prefix filter on the snapshot's executable name, so a longer name that starts with
// kWidgetExeName also passes. The full path check happens later, in IsWidgetImage.
bool NameStartsWithWidget(const char* exeName) {
    const std::string name(exeName);
    const std::string widget(kWidgetExeName);
    return name.size() >= widget.size() && SamePath(name.substr(0, widget.size()), widget);
}

// On success, size comes back as the number of characters written, so the result has no trailing
// zeros. On failure the empty string is passed to IsWidgetImage like any other path.
std::string ImagePath(HANDLE process) {
    char path[MAX_PATH * 4] = {};
    DWORD size = sizeof path;
    if (!QueryFullProcessImageNameA(process, 0, path, &size)) {
        return std::string();
    }
    return std::string(path, size);
}

// A Win32 error wrapped in an HRESULT is unwrapped to its plain code before lookup, e.g.
// 0x80070005 becomes 5. Any other HRESULT is looked up as it is.
std::string ResultText(HRESULT hr) {
    return SystemMessage(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr)
                                                                : static_cast<DWORD>(hr));
}

// The target of a link as stored (empty text when it names no file). Raises tov::Error with
// the system's text when the link cannot be read.
std::string LinkTarget(const std::string& linkPath) {
    ComPtr<IShellLinkA> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  link.PutVoid());
    ComPtr<IPersistFile> file;
    // Each step runs only when the one before succeeded and produced an interface. hr carries the
    // first failure through to the check below.
    if (SUCCEEDED(hr) && link) {
        hr = link->QueryInterface(IID_IPersistFile, file.PutVoid());
    }
    if (SUCCEEDED(hr) && file) {
        hr = file->Load(AnsiToWide(linkPath).c_str(), STGM_READ);
    }
    char target[MAX_PATH * 2] = {};
    if (SUCCEEDED(hr) && file) {
        // SLGP_RAWPATH returns the path as stored in the link, without expanding environment
        // strings.
        hr = link->GetPath(target, sizeof target, nullptr, SLGP_RAWPATH);
    }
    // A call that reported success but left no interface is turned into E_NOINTERFACE, so it still
    // raises.
    if (FAILED(hr) || !file) {
        throw Error(ResultText(FAILED(hr) ? hr : E_NOINTERFACE));
    }
    // GetPath returns S_FALSE, a success code, when the link holds no file path; that case yields
    // an empty target.
    return hr == S_OK ? std::string(target) : std::string();
}

// Deletes a shortcut of ours. A read-only one goes too, as the user who removes the program
// expects; it is left as it was when it still cannot go. Raises tov::Error with the system's
// text.
void DeleteLink(const std::string& path) {
    if (DeleteFileA(path.c_str())) {
        return;
    }
    // Kept so that the first failure is the one reported when the file is not read-only.
    DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // Attributes that cannot be read are taken to mean the file vanished after the failed delete.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return; // gone in between
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        if (DeleteFileA(path.c_str())) {
            return;
        }
        error = GetLastError();
        // The read-only bit is restored when the second delete also fails, so the link is left as
        // it was found.
        SetFileAttributesA(path.c_str(), attributes);
    }
    throw Error(SystemMessage(error));
}

} // namespace

StoppedWidgets StopWidgets(const std::string& folder, DWORD closeWaitMs) {
    std::vector<DWORD> pids;
    {
        // The snapshot is taken and closed in its own scope, before any process is opened.
        UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot || snapshot.Get() == INVALID_HANDLE_VALUE) {
            // Release gives up INVALID_HANDLE_VALUE without closing it. With no snapshot nothing
            // is stopped, and both counts stay zero.
            snapshot.Release();
            return StoppedWidgets{};
        }
        PROCESSENTRY32 entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL ok = Process32First(snapshot.Get(), &entry); ok;
             ok = Process32Next(snapshot.Get(), &entry)) {
            // This process is excluded, since its own executable name could start the same way as
            // the widget's.
            if (entry.th32ProcessID != GetCurrentProcessId() &&
                NameStartsWithWidget(entry.szExeFile)) {
                pids.push_back(entry.th32ProcessID);
            }
        }
    }
    RunningWidgets widgets;
    for (DWORD pid : pids) {
        // A process that cannot be opened with these rights, or whose image is not the
        // installation's, is skipped and left running.
        UniqueHandle process(OpenProcess(
            PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (process && IsWidgetImage(ImagePath(process.Get()), folder)) {
            widgets.pids.push_back(pid);
            widgets.processes.push_back(std::move(process));
        }
    }
    if (widgets.pids.empty()) {
        return StoppedWidgets{};
    }
    // Posted, not sent: a widget busy in a refresh or a box must not hold us up.
    EnumWindows(CloseWidgetWindow, reinterpret_cast<LPARAM>(&widgets));

    StoppedWidgets stopped;
    // One deadline covers all processes. With closeWaitMs 5000, if the first takes 3000 ms to
    // exit, the second gets 2000 ms, and any reached after the deadline are only polled with a
    // zero wait.
    const ULONGLONG deadline = GetTickCount64() + closeWaitMs;
    std::vector<UniqueHandle*> ending;
    for (UniqueHandle& process : widgets.processes) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (WaitForSingleObject(process.Get(), left) == WAIT_OBJECT_0) {
            ++stopped.closed;
        } else if (TerminateProcess(process.Get(), 1)) {
            ending.push_back(&process);
        }
    }
    // Their files can go only once they are gone.
    for (UniqueHandle* process : ending) {
        WaitForSingleObject(process->Get(), kEndWaitMs);
        // Counted as ended even when this bounded wait times out.
        ++stopped.ended;
    }
    return stopped;
}

RemovedLinks RemoveLinksTo(const std::string& startupFolder, const std::string& widgetExe,
                           std::vector<std::string>& problems) {
    RemovedLinks links;
    // An empty folder path only records a problem; nothing is listed or deleted.
    if (startupFolder.empty()) {
        problems.push_back("Cannot find the Startup folder, so a shortcut there may still start " +
                           widgetExe + " at logon");
        return links;
    }
    std::vector<std::string> names;
    try {
        names = ListFiles(startupFolder);
    } catch (const Error& e) {
        problems.push_back(e.what());
        return links;
    }
    // COM is initialised for the link reads below and stays up until the function returns.
    ComInit com;
    // Resolved once; each link target is made absolute and compared with it.
    const std::string wanted = FullPath(widgetExe);
    for (const std::string& name : names) {
        // Only names ending in .lnk, compared through SamePath, are read. Names shorter than the
        // suffix are skipped.
        if (name.size() < 4 || !SamePath(name.substr(name.size() - 4), ".lnk")) {
            continue;
        }
        const std::string path = JoinPath(startupFolder, name);
        const std::optional<std::string> id = LinkIdentity(name);
        std::string target;
        try {
            target = LinkTarget(path);
        } catch (const Error& e) {
            if (id) { // named as ours: it may start the widget at logon
                problems.push_back("Cannot read the startup shortcut " + path + ": " + e.what());
            }
            continue;
        }
        // A link that names no file is skipped and left in place.
        if (target.empty()) {
            continue;
        }
        bool ours = false;
        try {
            ours = SamePath(FullPath(target), wanted);
        } catch (const Error&) {
            ours = false; // a target no path can be made of is not ours
        }
        if (!ours) {
            continue;
        }
        // The identity is recorded before the delete, so it appears in widgetIds whether or not
        // the deletion succeeds.
        if (id) {
            links.widgetIds.push_back(*id);
        }
        try {
            DeleteLink(path);
            ++links.removed;
        } catch (const Error& e) {
            problems.push_back("Cannot remove the startup shortcut " + path + ": " + e.what());
        }
    }
    return links;
}

} // namespace tov::win32
