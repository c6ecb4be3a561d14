// tov_inspect: looks at a running program from outside, for the end-to-end tests.
// Runs in the same Wine prefix as the program and prints JSON on stdout (and into the
// file given by --out, since output through files is the safer road under Wine).
//
//   windows <exe name>          top-level windows (hidden ones too) of the processes whose
//                               image name is <exe name> (case-insensitive), with children
//                               (and the state of each check box and radio button)
//   lnk <path>                  the fields of a shell link, read through IShellLinkA
//   click <hwnd> <button text>  BM_CLICK the child button with that text (& ignored)
//   close <hwnd>                post WM_CLOSE
//   move <hwnd> <x> <y>         move the window there (its size unchanged)
//   post <hwnd> <msg> [<wparam> [<lparam>]]  post that message (wParam and lParam 0 unless given)
//   startup                     the current user's Startup folder
//   spawn <command line> [<dir>] start a program with exactly that command line (no
//                               quoting added), in <dir>; prints its process id
//   kill <pid>                  terminate that process and wait for its end
//   resources <exe name>        per process with that image name: GDI and user objects,
//                               handles, private bytes and working set (and where the
//                               GDI and handle counts come from)
//   fileinfo <path>             a program file's resources: its version strings, its
//                               manifest's text and its icon groups (read, never run)
//   serve <port>                connect to 127.0.0.1:<port> and run commands from there,
//                               one a line (arguments separated by tabs), answering each
//                               with "<rc>\t<json>" on one line: no process start per look
#include <winsock2.h>
#include <windows.h>

#include <objbase.h>
#include <psapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <winternl.h>
#include <winver.h>

#include "gdi_handles.h"
#include "json_text.h"
#include "process_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using tov::bench::JsonString;

// Decimal JSON numbers. long long holds DWORDs, LONGs and INT_PTR handles alike.
std::string Num(long long value) {
    return std::to_string(value);
}

std::string Bool(bool value) {
    return value ? "true" : "false";
}

// Prints window handles as signed numbers, the form that ParseHwnd reads back, so a handle printed
// here can be passed to click, close, move or post.
long long HandleNum(HWND hwnd) {
    return static_cast<long long>(reinterpret_cast<INT_PTR>(hwnd));
}

std::string WindowText(HWND hwnd) {
    // GetWindowTextA reads another process's caption without sending it a message, so a
    // busy program cannot stall us.
    char buf[4096] = {};
    GetWindowTextA(hwnd, buf, sizeof buf);
    return buf;
}

// Class names longer than 255 characters are cut off; a failed call gives an empty string.
std::string ClassName(HWND hwnd) {
    char buf[256] = {};
    GetClassNameA(hwnd, buf, sizeof buf);
    return buf;
}

// Describes one control as JSON: handle, class, text, id, style and visibility. Icon statics add
// icon, edits add selection, and check boxes and radio buttons add checked. Each query waits at
// most 2 s with SMTO_ABORTIFHUNG, so a hung owner leaves icon false, the selection out or checked
// null instead of blocking.
std::string ChildJson(HWND child) {
    LONG style = GetWindowLongA(child, GWL_STYLE);
    std::string cls = ClassName(child);
    std::string out = "{\"hwnd\": " + Num(HandleNum(child)) + ", \"class\": " + JsonString(cls) +
                      ", \"text\": " + JsonString(WindowText(child)) +
                      ", \"id\": " + Num(GetDlgCtrlID(child)) +
                      ", \"style\": " + Num(static_cast<unsigned long>(style)) +
                      ", \"visible\": " + Bool(IsWindowVisible(child) != FALSE);
    // lstrcmpiA ignores case, so "STATIC" and "Static" both match.
    if (lstrcmpiA(cls.c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
        DWORD_PTR icon = 0;
        SendMessageTimeoutA(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &icon);
        out += ", \"icon\": " + Bool(icon != 0);
    }
    if (lstrcmpiA(cls.c_str(), "Edit") == 0) {
        // The selection comes back in the answer itself, so it reads across processes.
        DWORD_PTR sel = 0;
        if (SendMessageTimeoutA(child, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 2000, &sel)) {
            // The low word is the start and the high word the end: an answer of 0x00050002 gives
            // [2, 5].
            out += ", \"selection\": [" + Num(LOWORD(sel)) + ", " + Num(HIWORD(sel)) + "]";
        }
    }
    if (lstrcmpiA(cls.c_str(), "Button") == 0) {
        const LONG type = style & BS_TYPEMASK;
        // Only check boxes, radio buttons and three-state boxes have a check state; push buttons
        // and group boxes are skipped.
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
            type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE) {
            DWORD_PTR state = 0;
            const LRESULT sent =
                SendMessageTimeoutA(child, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &state);
            // true only for BST_CHECKED, so an indeterminate three-state box reads false.
            out += ", \"checked\": " + (sent ? Bool(state == BST_CHECKED) : std::string("null"));
        }
    }
    return out + "}";
}

// EnumChildWindows visits every descendant, so grandchildren end up in the same flat list.
// Returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectChild(HWND hwnd, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}

// The constant alpha of a layered window, null for a window without one.
std::string LayeredAlpha(HWND hwnd) {
    BYTE alpha = 0;
    DWORD flags = 0;
    // A window that is not layered, or is layered without LWA_ALPHA (a colour key only), also
    // gives null.
    if (GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags) && (flags & LWA_ALPHA) != 0) {
        return Num(alpha);
    }
    return "null";
}

// rect is in screen coordinates as left, top, right and bottom. client gives only the width and
// height, since a client rectangle starts at 0, 0. owner is 0 for a window that has no owner.
std::string WindowJson(HWND hwnd, DWORD pid) {
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    RECT client = {};
    GetClientRect(hwnd, &client);
    std::string out =
        "{\"hwnd\": " + Num(HandleNum(hwnd)) + ", \"pid\": " + Num(pid) +
        ", \"class\": " + JsonString(ClassName(hwnd)) +
        ", \"text\": " + JsonString(WindowText(hwnd)) + ", \"rect\": [" + Num(rect.left) + ", " +
        Num(rect.top) + ", " + Num(rect.right) + ", " + Num(rect.bottom) + "]" + ", \"client\": [" +
        Num(client.right - client.left) + ", " + Num(client.bottom - client.top) + "]" +
        ", \"style\": " + Num(static_cast<unsigned long>(GetWindowLongA(hwnd, GWL_STYLE))) +
        ", \"exstyle\": " + Num(static_cast<unsigned long>(GetWindowLongA(hwnd, GWL_EXSTYLE))) +
        ", \"alpha\": " + LayeredAlpha(hwnd) +
        ", \"owner\": " + Num(HandleNum(GetWindow(hwnd, GW_OWNER))) +
        ", \"visible\": " + Bool(IsWindowVisible(hwnd) != FALSE);
    // The control of the window's thread that has the focus (0: none).
    GUITHREADINFO thread = {};
    thread.cbSize = sizeof(thread);
    // Focus is tracked per thread, so the window named here may be another window of the same
    // thread, not one of this window's children.
    HWND focus = GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &thread)
                     ? thread.hwndFocus
                     : nullptr;
    out += ", \"focus\": " + Num(HandleNum(focus)) + ", \"children\": [";
    std::vector<HWND> children;
    EnumChildWindows(hwnd, CollectChild, reinterpret_cast<LPARAM>(&children));
    for (size_t i = 0; i < children.size(); ++i) {
        out += (i ? ", " : "") + ChildJson(children[i]);
    }
    return out + "]}";
}

// Passed through EnumWindows' LPARAM. pids holds the processes asked for, and items gets one
// WindowJson for each matching window, in enumeration order.
struct WindowQuery {
    std::vector<DWORD> pids;
    std::vector<std::string> items;
};

// Hidden windows are kept too: visibility is only reported in the JSON, never used to filter.
BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
    auto* query = reinterpret_cast<WindowQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    for (DWORD wanted : query->pids) {
        if (pid == wanted) {
            query->items.push_back(WindowJson(hwnd, pid));
            break;
        }
    }
    return TRUE;
}

// Process ids whose image name is exeName (case-insensitive); false when the system
// gives no process list.
bool ProcessIds(const std::string& exeName, std::vector<DWORD>& pids) {
    const auto found = tov::bench::ProcessesNamed(exeName);
    if (!found) {
        return false;
    }
    for (const tov::bench::RunningProcess& process : *found) {
        pids.push_back(process.pid);
    }
    return true;
}

// A program that is not running gives empty pids and windows and still returns 0; only a failed
// process list returns 1. Each window goes on its own line, and Serve later turns those line
// breaks into spaces.
int Windows(const std::string& exeName, std::string& out) {
    WindowQuery query;
    if (!ProcessIds(exeName, query.pids)) {
        out = "{\"error\": \"CreateToolhelp32Snapshot failed\"}";
        return 1;
    }
    if (!query.pids.empty()) {
        // Skipped when no process matched, since no window could belong to one.
        EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&query));
    }
    out = "{\"pids\": [";
    for (size_t i = 0; i < query.pids.size(); ++i) {
        out += (i ? ", " : "") + Num(query.pids[i]);
    }
    out += "], \"windows\": [";
    for (size_t i = 0; i < query.items.size(); ++i) {
        out += (i ? ",\n  " : "\n  ") + query.items[i];
    }
    out += "]}";
    return 0;
}

// Eight hex digits after 0x, so E_FAIL prints as 0x80004005; 16 bytes hold that plus the
// terminator.
std::string HrText(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(hr));
    return buf;
}

// Opens the link file through the shell's link object and reads its fields. Each step that fails
// writes its HRESULT as the error and skips the rest. CoInitialize also succeeds with S_FALSE when
// the thread already had COM, and SUCCEEDED counts that too, so each successful call is matched by
// one CoUninitialize.
int Lnk(const std::string& path, std::string& out) {
    HRESULT init = CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    IPersistFile* file = nullptr;
    int rc = 1;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void**>(&link));
    if (FAILED(hr)) {
        out = "{\"error\": \"CoCreateInstance " + HrText(hr) + "\"}";
    } else if (FAILED(
                   hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        out = "{\"error\": \"IPersistFile " + HrText(hr) + "\"}";
    } else {
        // IPersistFile::Load takes only UTF-16, so the ANSI path is widened. With a length of -1
        // the count includes the terminator: "a.lnk" gives n = 6.
        std::wstring wide(MAX_PATH * 4, L'\0');
        int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(),
                                    static_cast<int>(wide.size()));
        wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
        if (FAILED(hr = file->Load(wide.c_str(), STGM_READ))) {
            out = "{\"error\": \"Load " + HrText(hr) + "\"}";
        } else {
            char target[MAX_PATH * 2] = {};
            char args[4096] = {};
            char dir[MAX_PATH * 2] = {};
            char desc[4096] = {};
            char icon[MAX_PATH * 2] = {};
            int iconIndex = 0;
            int showCmd = 0;
            WORD hotkey = 0;
            // Raw path: the stored target as written, not resolved against this machine.
            link->GetPath(target, sizeof target, nullptr, SLGP_RAWPATH);
            link->GetArguments(args, sizeof args);
            link->GetWorkingDirectory(dir, sizeof dir);
            link->GetDescription(desc, sizeof desc);
            link->GetIconLocation(icon, sizeof icon, &iconIndex);
            link->GetShowCmd(&showCmd);
            link->GetHotkey(&hotkey);
            out = "{\"path\": " + JsonString(target) + ", \"arguments\": " + JsonString(args) +
                  ", \"working_dir\": " + JsonString(dir) +
                  ", \"description\": " + JsonString(desc) + ", \"show_cmd\": " + Num(showCmd) +
                  ", \"icon_location\": " + JsonString(icon) +
                  ", \"icon_index\": " + Num(iconIndex) + ", \"hotkey\": " + Num(hotkey) + "}";
            rc = 0;
        }
    }
    // Released in reverse order and only if obtained, so every failure path above ends here with
    // nothing leaked.
    if (file) {
        file->Release();
    }
    if (link) {
        link->Release();
    }
    if (SUCCEEDED(init)) {
        CoUninitialize();
    }
    return rc;
}

// Base 0 accepts decimal, hex with 0x and octal with a leading 0. The signed parse also takes the
// negative numbers that HandleNum can print.
HWND ParseHwnd(const char* text) {
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtoll(text, nullptr, 0)));
}

std::string WithoutAmpersands(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '&') {
            out += c;
        }
    }
    return out;
}

// Clicks the first Button child whose text matches buttonText without regard to case or
// ampersands, so "&Yes" matches "yes". Children are searched in EnumChildWindows order. Returns 1
// if no button matches or if the click times out.
int Click(HWND dialog, const std::string& buttonText, std::string& out) {
    std::vector<HWND> children;
    EnumChildWindows(dialog, CollectChild, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) {
        if (lstrcmpiA(ClassName(child).c_str(), "Button") == 0 &&
            lstrcmpiA(WithoutAmpersands(WindowText(child)).c_str(),
                      WithoutAmpersands(buttonText).c_str()) == 0) {
            DWORD_PTR result = 0;
            // A message box runs its own modal loop, which handles sent messages; the
            // timeout keeps us from hanging on a stuck program.
            LRESULT sent =
                SendMessageTimeoutA(child, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
            out = "{\"clicked\": " + Num(HandleNum(child)) + ", \"sent\": " + Bool(sent != 0) + "}";
            return sent ? 0 : 1;
        }
    }
    out = "{\"error\": \"no such button\"}";
    return 1;
}

int Startup(std::string& out) {
    char path[MAX_PATH + 1] = {};
    // CSIDL_FLAG_CREATE creates the folder if it is missing, so a fresh prefix still gets a path.
    HRESULT hr = SHGetFolderPathA(nullptr, CSIDL_STARTUP | CSIDL_FLAG_CREATE, nullptr,
                                  SHGFP_TYPE_CURRENT, path);
    if (FAILED(hr)) {
        out = "{\"error\": \"SHGetFolderPathA " + HrText(hr) + "\"}";
        return 1;
    }
    out = "{\"path\": " + JsonString(path) + "}";
    return 0;
}

// CreateProcessA may write into its command-line buffer, so it gets a modifiable copy instead of
// the const argument. Both handles are closed at once and only the process id is returned; kill
// opens the process again by that id.
int Spawn(const std::string& commandLine, const std::string& dir, std::string& out) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &startup, &info)) {
        out = "{\"error\": \"CreateProcessA " + Num(GetLastError()) + "\"}";
        return 1;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    out = "{\"pid\": " + Num(info.dwProcessId) + "}";
    return 0;
}

int Kill(DWORD pid, std::string& out) {
    // SYNCHRONIZE is needed for the wait. The process exits with code 1.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process) {
        out = "{\"error\": \"OpenProcess " + Num(GetLastError()) + "\"}";
        return 1;
    }
    // Success means terminated and ended within 10 s; if the wait times out the answer is false
    // even though termination was requested.
    BOOL done =
        TerminateProcess(process, 1) && WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    CloseHandle(process);
    out = "{\"killed\": " + Bool(done != FALSE) + "}";
    return done ? 0 : 1;
}

// The handles each process holds, from the system's handle table: Wine gives no count
// through GetProcessHandleCount, but it does list every handle with its owner.
bool SystemHandleCounts(std::vector<std::pair<DWORD, DWORD>>& counts) {
    using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    constexpr ULONG kSystemHandleInformation = 16;
    constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004L);
    auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) {
        return false;
    }
    // Starts at 1 MiB. On a length mismatch the buffer grows to double its size or to needed plus
    // 64 KiB, whichever is larger: if 1.5 MiB is needed, 1 MiB becomes 2 MiB. After eight tries
    // the result is false, since the table can grow between calls.
    std::vector<unsigned char> buffer(1 << 20);
    for (int tries = 0; tries < 8; ++tries) {
        ULONG needed = 0;
        LONG status = query(kSystemHandleInformation, buffer.data(),
                            static_cast<ULONG>(buffer.size()), &needed);
        if (status == kInfoLengthMismatch) {
            buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 65536));
            continue;
        }
        // A negative NTSTATUS is a failure.
        if (status < 0) {
            return false;
        }
        const auto* info = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(buffer.data());
        // One pair per owner pid in the order first seen, with each handle adding 1 to its owner's
        // count.
        for (ULONG i = 0; i < info->Count; ++i) {
            const DWORD owner = info->Handle[i].OwnerPid;
            auto it = std::find_if(counts.begin(), counts.end(),
                                   [owner](const auto& c) { return c.first == owner; });
            if (it == counts.end()) {
                counts.emplace_back(owner, 1);
            } else {
                ++it->second;
            }
        }
        return true;
    }
    return false;
}

// The process's address space in use (reserved and committed), or 0 when unknown.
SIZE_T VirtualSize(HANDLE process) {
    using QueryFn = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    VM_COUNTERS counters = {};
    // 0 means unknown here, and Resources prints a 0 as null.
    if (!query || query(process, ProcessVmCounters, &counters, sizeof counters, nullptr) < 0) {
        return 0;
    }
    return counters.VirtualSize;
}

// Shared by CountWindow and CountChild through LPARAM: the process sought and the running total.
struct WindowCount {
    DWORD pid;
    DWORD count;
};

BOOL CALLBACK CountChild(HWND, LPARAM param) {
    ++reinterpret_cast<WindowCount*>(param)->count;
    return TRUE;
}

// A window of the process counts once, and then each of its descendants counts once through
// CountChild.
BOOL CALLBACK CountWindow(HWND hwnd, LPARAM param) {
    auto* counter = reinterpret_cast<WindowCount*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == counter->pid) {
        ++counter->count;
        EnumChildWindows(hwnd, CountChild, param);
    }
    return TRUE;
}

// Windows of the process (top-level, message-only and their children): the user objects
// that can be counted from outside where GetGuiResources gives nothing.
DWORD CountWindows(DWORD pid) {
    // EnumWindows lists top-level windows only, not message-only ones, so those are walked
    // separately below under HWND_MESSAGE. Each goes through CountWindow, so the same pid check
    // and child count apply.
    WindowCount counter{pid, 0};
    EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&counter));
    for (HWND hwnd = FindWindowExA(HWND_MESSAGE, nullptr, nullptr, nullptr); hwnd;
         hwnd = FindWindowExA(HWND_MESSAGE, hwnd, nullptr, nullptr)) {
        CountWindow(hwnd, reinterpret_cast<LPARAM>(&counter));
    }
    return counter.count;
}

// What a leak would show in, per process. A counter the system does not give is null,
// never 0, so that "not known" is not read as "none". Under Wine GetGuiResources fails
// and GetProcessHandleCount and PrivateUsage give 0; there the GDI objects come from the
// process's GDI handle table (as the benchmark's probe counts them), the handles from the
// system's handle table and the private bytes from PagefileUsage (the process's commit
// charge, the same figure on Windows).
int Resources(const std::string& exeName, std::string& out) {
    const auto found = tov::bench::ProcessesNamed(exeName);
    if (!found) {
        out = "{\"error\": \"CreateToolhelp32Snapshot failed\"}";
        return 1;
    }
    const std::vector<tov::bench::RunningProcess>& entries = *found;

    std::vector<std::pair<DWORD, DWORD>> tableCounts;
    // The system handle table is read once for all processes, and only if there is a process to
    // report on.
    const bool tableKnown = !entries.empty() && SystemHandleCounts(tableCounts);
    auto known = [](bool ok, unsigned long long value) {
        return ok ? Num(static_cast<long long>(value)) : std::string("null");
    };
    out = "{\"processes\": [";
    bool first = true;
    for (const tov::bench::RunningProcess& e : entries) {
        // A process that cannot be opened, for example because it has ended, is left out of the
        // list.
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, e.pid);
        if (!process) {
            continue; // ended meanwhile
        }
        // GetGuiResources returns 0 for "none" and for failure alike, so the last error is cleared
        // first. A 0 with no error set is a real zero; a 0 with an error set means unknown.
        SetLastError(0);
        long gdi = static_cast<long>(GetGuiResources(process, GR_GDIOBJECTS));
        bool gdiKnown = gdi != 0 || GetLastError() == 0;
        std::string gdiSource = "GetGuiResources";
        if (!gdiKnown) {
            gdi = tov::bench::CountGdiHandles(process, e.pid);
            // A negative count from CountGdiHandles means unknown.
            gdiKnown = gdi >= 0;
            gdiSource = "handle table";
        }
        SetLastError(0);
        const DWORD user = GetGuiResources(process, GR_USEROBJECTS);
        const bool userKnown = user != 0 || GetLastError() == 0;
        DWORD handles = 0;
        std::string handlesSource = "GetProcessHandleCount";
        // A count of 0 is taken as unknown. The system table is used then, and a pid with no entry
        // in it counts as 0 handles.
        bool handlesKnown = GetProcessHandleCount(process, &handles) != FALSE && handles != 0;
        if (!handlesKnown && tableKnown) {
            handles = 0;
            for (const auto& c : tableCounts) {
                if (c.first == e.pid) {
                    handles = c.second;
                }
            }
            handlesKnown = true;
            handlesSource = "handle table";
        }
        PROCESS_MEMORY_COUNTERS_EX memory = {};
        memory.cb = sizeof memory;
        const bool memoryKnown =
            GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                 sizeof memory) != FALSE;
        // Address space too: memory reserved but never touched shows only there.
        const SIZE_T virtualBytes = VirtualSize(process);
        CloseHandle(process);
        // A PrivateUsage of 0 selects PagefileUsage instead, and private_source names the figure
        // that was printed.
        const bool privateUsage = memory.PrivateUsage != 0;
        out += std::string(first ? "\n  " : ",\n  ") + "{\"pid\": " + Num(e.pid) +
               ", \"gdi_objects\": " + known(gdiKnown, static_cast<unsigned long long>(gdi)) +
               ", \"gdi_source\": " + JsonString(gdiKnown ? gdiSource : "") +
               ", \"user_objects\": " + known(userKnown, user) +
               ", \"windows\": " + Num(CountWindows(e.pid)) +
               ", \"handles\": " + known(handlesKnown, handles) +
               ", \"handles_source\": " + JsonString(handlesKnown ? handlesSource : "") +
               ", \"threads\": " + Num(e.threads) + ", \"private_bytes\": " +
               known(memoryKnown, privateUsage ? memory.PrivateUsage : memory.PagefileUsage) +
               ", \"private_source\": " +
               JsonString(memoryKnown ? (privateUsage ? "PrivateUsage" : "PagefileUsage") : "") +
               ", \"working_set\": " + known(memoryKnown, memory.WorkingSetSize) +
               ", \"virtual_bytes\": " + known(virtualBytes != 0, virtualBytes) + "}";
        first = false;
    }
    out += "]}";
    return 0;
}

// One string of the version resource, in the resource's first language and code page.
std::string VersionString(const std::vector<char>& info, const char* block, const char* name) {
    char query[128];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%s\\%s", block, name);
    char* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), query, reinterpret_cast<void**>(&value), &length) || !value) {
        return std::string();
    }
    // A terminating NUL included in the length is dropped: "1.0" with a length of 4 gives three
    // characters.
    return std::string(value, length > 0 && value[length - 1] == '\0' ? length - 1 : length);
}

std::string FourPart(DWORD high, DWORD low) {
    return Num(HIWORD(high)) + "." + Num(LOWORD(high)) + "." + Num(HIWORD(low)) + "." +
           Num(LOWORD(low));
}

// null when the file has no version resource. The fixed part is added only if present and large
// enough. The strings come from the first translation's block, or from the default block if there
// is none, and a missing string is written as "", never left out.
std::string VersionJson(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<char> info(size);
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, info.data())) {
        return "null";
    }
    std::string out = "{";
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
        length >= sizeof *fixed) {
        out += "\"file_version_fixed\": " +
               JsonString(FourPart(fixed->dwFileVersionMS, fixed->dwFileVersionLS)) +
               ", \"product_version_fixed\": " +
               JsonString(FourPart(fixed->dwProductVersionMS, fixed->dwProductVersionLS)) + ", ";
    }
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    char block[16] = "040904b0";
    if (VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translations), &length) &&
        translations && length >= sizeof *translations) {
        // Language and code page as four lower-case hex digits each, the form of the block names
        // in the query path.
        std::snprintf(block, sizeof block, "%04x%04x", translations->language,
                      translations->codePage);
    }
    out += "\"block\": " + JsonString(block);
    for (const char* name :
         {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
          "OriginalFilename", "ProductName", "ProductVersion"}) {
        out += std::string(", ") + JsonString(name) + ": " +
               JsonString(VersionString(info, block, name));
    }
    return out + "}";
}

// A numeric id is stored as "#" plus its number and a name is kept as it is, so FileInfo can turn
// "#1" back into an integer id.
BOOL CALLBACK AddIconGroup(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
    auto* names = reinterpret_cast<std::vector<std::string>*>(param);
    names->push_back(IS_INTRESOURCE(name) ? "#" + Num(reinterpret_cast<ULONG_PTR>(name))
                                          : std::string(name));
    return TRUE;
}

int FileInfo(const std::string& path, std::string& out) {
    // Mapped only as data and resources, so none of the file's code runs.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        out = "{\"error\": \"LoadLibraryEx " + Num(GetLastError()) + "\"}";
        return 1;
    }
    std::string manifest;
    bool hasManifest = false;
    // Only resource id 1 of type 24 is kept as the manifest; if that exact id is absent, manifest
    // is null.
    if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
        if (HGLOBAL loaded = LoadResource(module, found)) {
            const char* data = static_cast<const char*>(LockResource(loaded));
            if (data) {
                manifest.assign(data, SizeofResource(module, found));
                hasManifest = true;
            }
        }
    }
    std::vector<std::string> groups;
    EnumResourceNamesA(module, MAKEINTRESOURCEA(14), AddIconGroup,
                       reinterpret_cast<LONG_PTR>(&groups));
    // The sizes of the first group: what the shell picks the shown icon from.
    std::string sizes = "[";
    if (!groups.empty()) {
        // Turns "#N" back into an integer resource id, and passes a name as a string.
        LPCSTR first = groups[0][0] == '#'
                           ? MAKEINTRESOURCEA(std::strtoul(groups[0].c_str() + 1, nullptr, 10))
                           : groups[0].c_str();
        HRSRC found = FindResourceA(module, first, MAKEINTRESOURCEA(14));
        HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
        const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
        const DWORD length = found ? SizeofResource(module, found) : 0;
        // The group is read as a 6-byte header whose bytes 4 and 5 hold a little-endian entry
        // count, followed by 14-byte entries whose first byte is the width; width 0 is printed as
        // 256. The loop stops at count or at the end of the data, so a length of 34 allows two
        // entries even if count says three.
        if (data && length >= 6) {
            const unsigned count = data[4] | (data[5] << 8);
            for (unsigned i = 0; i < count && 6 + 14 * (i + 1) <= length; ++i) {
                const unsigned width = data[6 + 14 * i];
                sizes += std::string(i ? ", " : "") + Num(width == 0 ? 256 : width);
            }
        }
    }
    sizes += "]";
    // Freed before VersionJson, which opens the file by path itself; the group names are copied
    // strings and stay valid.
    FreeLibrary(module);
    std::string groupList = "[";
    for (size_t i = 0; i < groups.size(); ++i) {
        groupList += std::string(i ? ", " : "") + JsonString(groups[i]);
    }
    groupList += "]";
    out = "{\"version\": " + VersionJson(path) +
          ", \"manifest\": " + (hasManifest ? JsonString(manifest) : std::string("null")) +
          ", \"icon_groups\": " + groupList + ", \"first_icon_sizes\": " + sizes + "}";
    return 0;
}

// Exit code 2 is for bad arguments.
int Usage(std::string& out) {
    out = "{\"error\": \"usage: tov_inspect [--out FILE] windows EXE | lnk PATH | "
          "click HWND TEXT | close HWND | move HWND X Y | post HWND MSG [W [L]] | startup | spawn "
          "LINE [DIR] | kill PID | resources EXE | fileinfo PATH | workarea | serve PORT\"}";
    return 2;
}

// Matches on the first word and the exact argument count; a mismatch, including a known word with
// the wrong count, falls through to Usage. Each branch fills out with one JSON object and returns
// 0 on success.
int Dispatch(const std::vector<std::string>& args, std::string& out) {
    if (args.size() == 2 && args[0] == "windows") {
        return Windows(args[1], out);
    }
    if (args.size() == 2 && args[0] == "lnk") {
        return Lnk(args[1], out);
    }
    if (args.size() == 3 && args[0] == "click") {
        return Click(ParseHwnd(args[1].c_str()), args[2], out);
    }
    if (args.size() == 2 && args[0] == "close") {
        BOOL posted = PostMessageA(ParseHwnd(args[1].c_str()), WM_CLOSE, 0, 0);
        out = "{\"posted\": " + Bool(posted != FALSE) + "}";
        return posted ? 0 : 1;
    }
    if (args.size() == 4 && args[0] == "move") {
        // Moves the window only: its size, z-order and activation stay as they were.
        BOOL moved = SetWindowPos(ParseHwnd(args[1].c_str()), nullptr,
                                  static_cast<int>(std::strtol(args[2].c_str(), nullptr, 0)),
                                  static_cast<int>(std::strtol(args[3].c_str(), nullptr, 0)), 0, 0,
                                  SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        out = "{\"moved\": " + Bool(moved != FALSE) + "}";
        return moved ? 0 : 1;
    }
    // post takes three to five words, and a missing wParam or lParam counts as 0.
    if (args.size() >= 3 && args.size() <= 5 && args[0] == "post") {
        const auto number = [&args](size_t i) {
            return i < args.size() ? std::strtoull(args[i].c_str(), nullptr, 0) : 0ull;
        };
        BOOL posted = PostMessageA(ParseHwnd(args[1].c_str()), static_cast<UINT>(number(2)),
                                   static_cast<WPARAM>(number(3)), static_cast<LPARAM>(number(4)));
        out = "{\"posted\": " + Bool(posted != FALSE) + "}";
        return posted ? 0 : 1;
    }
    if ((args.size() == 2 || args.size() == 3) && args[0] == "spawn") {
        return Spawn(args[1], args.size() == 3 ? args[2] : std::string(), out);
    }
    if (args.size() == 2 && args[0] == "kill") {
        return Kill(static_cast<DWORD>(std::strtoul(args[1].c_str(), nullptr, 0)), out);
    }
    if (args.size() == 2 && args[0] == "resources") {
        return Resources(args[1], out);
    }
    if (args.size() == 2 && args[0] == "fileinfo") {
        return FileInfo(args[1], out);
    }
    if (args.size() == 1 && args[0] == "startup") {
        return Startup(out);
    }
    if (args.size() == 1 && args[0] == "workarea") {
        // The primary monitor's, where the tests place their widgets.
        RECT r = {};
        // The work area leaves out the task bars; it is given as left, top, right and bottom.
        const BOOL got = SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
        out = "{\"work\": [" + Num(r.left) + ", " + Num(r.top) + ", " + Num(r.right) + ", " +
              Num(r.bottom) + "]}";
        return got ? 0 : 1;
    }
    return Usage(out);
}

// Loops because send may take only part of the data; an error or a 0 return ends with false.
bool SendAll(SOCKET sock, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        int n = send(sock, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Commands from the test, one a line, until it closes the connection.
int Serve(const std::string& port) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        return 1;
    }
    // Connects out to the test's listener on the loopback address instead of listening itself.
    SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::strtoul(port.c_str(), nullptr, 10)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock == INVALID_SOCKET ||
        connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        WSACleanup();
        return 1;
    }
    // pending keeps the bytes after the last complete line, since one recv may hold part of a line
    // or several lines. A line is handled only once its newline has arrived, and a last line
    // without one is dropped when the peer closes.
    std::string pending;
    char buffer[4096];
    for (;;) {
        size_t newline = pending.find('\n');
        if (newline == std::string::npos) {
            int n = recv(sock, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            pending.append(buffer, static_cast<size_t>(n));
            continue;
        }
        std::string line = pending.substr(0, newline);
        pending.erase(0, newline + 1);
        // A CRLF line end is accepted too.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> args;
        // Splits at every tab, so empty fields survive: "kill\t" gives ["kill", ""]. An empty line
        // gives one empty argument and the usage answer.
        for (size_t begin = 0;;) {
            size_t tab = line.find('\t', begin);
            args.push_back(line.substr(begin, tab - begin));
            if (tab == std::string::npos) {
                break;
            }
            begin = tab + 1;
        }
        std::string out;
        int rc = Dispatch(args, out);
        for (char& c : out) {
            if (c == '\n' || c == '\r') {
                c = ' '; // JSON strings escape their own; these are only layout
            }
        }
        // Each answer is one line of the exit code, a tab and the JSON; a failed send ends the
        // session.
        if (!SendAll(sock, std::to_string(rc) + "\t" + out + "\n")) {
            break;
        }
    }
    closesocket(sock);
    WSACleanup();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string outFile;
    // --out is recognised only as the first argument. serve ignores it, since it answers over the
    // socket.
    if (args.size() >= 2 && args[0] == "--out") {
        outFile = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() == 2 && args[0] == "serve") {
        return Serve(args[1]);
    }
    std::string out;
    int rc = Dispatch(args, out);
    out += "\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    if (!outFile.empty()) {
        // Written whole, then renamed: a reader never sees half a document.
        std::string temp = outFile + ".part";
        // If the temporary file cannot be opened, no file is written; the answer is still on
        // stdout.
        if (FILE* f = std::fopen(temp.c_str(), "wb")) {
            std::fwrite(out.data(), 1, out.size(), f);
            std::fclose(f);
            MoveFileExA(temp.c_str(), outFile.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
    }
    return rc;
}
