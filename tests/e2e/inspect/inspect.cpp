// tov_inspect: looks at a running program from outside, for the end-to-end tests.
// Runs in the same Wine prefix as the program and prints JSON on stdout (and into the
// file given by --out, since output through files is the safer road under Wine).
//
//   windows <exe name>          top-level windows (hidden ones too) of the processes whose
//                               image name is <exe name> (case-insensitive), with children
//   lnk <path>                  the fields of a shell link, read through IShellLinkA
//   click <hwnd> <button text>  BM_CLICK the child button with that text (& ignored)
//   close <hwnd>                post WM_CLOSE
//   startup                     the current user's Startup folder
//   spawn <command line> [<dir>] start a program with exactly that command line (no
//                               quoting added), in <dir>; prints its process id
//   kill <pid>                  terminate that process and wait for its end
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ANSI text as a JSON string: through UTF-16 so every character survives as \uXXXX.
std::string Quote(const std::string& text) {
    std::wstring wide;
    if (!text.empty()) {
        int n =
            MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        wide.resize(static_cast<size_t>(n));
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    }
    std::string out = "\"";
    for (wchar_t c : wide) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out + "\"";
}

std::string Num(long long value) {
    return std::to_string(value);
}

std::string Bool(bool value) {
    return value ? "true" : "false";
}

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

std::string ClassName(HWND hwnd) {
    char buf[256] = {};
    GetClassNameA(hwnd, buf, sizeof buf);
    return buf;
}

std::string ChildJson(HWND child) {
    LONG style = GetWindowLongA(child, GWL_STYLE);
    std::string cls = ClassName(child);
    std::string out = "{\"hwnd\": " + Num(HandleNum(child)) + ", \"class\": " + Quote(cls) +
                      ", \"text\": " + Quote(WindowText(child)) +
                      ", \"id\": " + Num(GetDlgCtrlID(child)) +
                      ", \"style\": " + Num(static_cast<unsigned long>(style)) +
                      ", \"visible\": " + Bool(IsWindowVisible(child) != FALSE);
    if (lstrcmpiA(cls.c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
        DWORD_PTR icon = 0;
        SendMessageTimeoutA(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &icon);
        out += ", \"icon\": " + Bool(icon != 0);
    }
    return out + "}";
}

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}

std::string WindowJson(HWND hwnd, DWORD pid) {
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    RECT client = {};
    GetClientRect(hwnd, &client);
    std::string out =
        "{\"hwnd\": " + Num(HandleNum(hwnd)) + ", \"pid\": " + Num(pid) +
        ", \"class\": " + Quote(ClassName(hwnd)) + ", \"text\": " + Quote(WindowText(hwnd)) +
        ", \"rect\": [" + Num(rect.left) + ", " + Num(rect.top) + ", " + Num(rect.right) + ", " +
        Num(rect.bottom) + "]" + ", \"client\": [" + Num(client.right - client.left) + ", " +
        Num(client.bottom - client.top) + "]" +
        ", \"style\": " + Num(static_cast<unsigned long>(GetWindowLongA(hwnd, GWL_STYLE))) +
        ", \"exstyle\": " + Num(static_cast<unsigned long>(GetWindowLongA(hwnd, GWL_EXSTYLE))) +
        ", \"owner\": " + Num(HandleNum(GetWindow(hwnd, GW_OWNER))) +
        ", \"visible\": " + Bool(IsWindowVisible(hwnd) != FALSE) + ", \"children\": [";
    std::vector<HWND> children;
    EnumChildWindows(hwnd, CollectChild, reinterpret_cast<LPARAM>(&children));
    for (size_t i = 0; i < children.size(); ++i) {
        out += (i ? ", " : "") + ChildJson(children[i]);
    }
    return out + "]}";
}

struct WindowQuery {
    std::vector<DWORD> pids;
    std::vector<std::string> items;
};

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

std::string BaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') {
            base = p + 1;
        }
    }
    return base;
}

int Windows(const std::string& exeName, std::string& out) {
    WindowQuery query;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) {
        out = "{\"error\": \"CreateToolhelp32Snapshot failed\"}";
        return 1;
    }
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32First(snap, &entry); ok; ok = Process32Next(snap, &entry)) {
        if (lstrcmpiA(BaseName(entry.szExeFile).c_str(), exeName.c_str()) == 0) {
            query.pids.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(snap);
    if (!query.pids.empty()) {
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

std::string HrText(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(hr));
    return buf;
}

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
            out = "{\"path\": " + Quote(target) + ", \"arguments\": " + Quote(args) +
                  ", \"working_dir\": " + Quote(dir) + ", \"description\": " + Quote(desc) +
                  ", \"show_cmd\": " + Num(showCmd) + ", \"icon_location\": " + Quote(icon) +
                  ", \"icon_index\": " + Num(iconIndex) + ", \"hotkey\": " + Num(hotkey) + "}";
            rc = 0;
        }
    }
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
    HRESULT hr = SHGetFolderPathA(nullptr, CSIDL_STARTUP | CSIDL_FLAG_CREATE, nullptr,
                                  SHGFP_TYPE_CURRENT, path);
    if (FAILED(hr)) {
        out = "{\"error\": \"SHGetFolderPathA " + HrText(hr) + "\"}";
        return 1;
    }
    out = "{\"path\": " + Quote(path) + "}";
    return 0;
}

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
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process) {
        out = "{\"error\": \"OpenProcess " + Num(GetLastError()) + "\"}";
        return 1;
    }
    BOOL done =
        TerminateProcess(process, 1) && WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    CloseHandle(process);
    out = "{\"killed\": " + Bool(done != FALSE) + "}";
    return done ? 0 : 1;
}

int Usage(std::string& out) {
    out = "{\"error\": \"usage: tov_inspect [--out FILE] windows EXE | lnk PATH | "
          "click HWND TEXT | close HWND | startup | spawn LINE [DIR] | kill PID\"}";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string outFile;
    if (args.size() >= 2 && args[0] == "--out") {
        outFile = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    std::string out;
    int rc;
    if (args.size() == 2 && args[0] == "windows") {
        rc = Windows(args[1], out);
    } else if (args.size() == 2 && args[0] == "lnk") {
        rc = Lnk(args[1], out);
    } else if (args.size() == 3 && args[0] == "click") {
        rc = Click(ParseHwnd(args[1].c_str()), args[2], out);
    } else if (args.size() == 2 && args[0] == "close") {
        BOOL posted = PostMessageA(ParseHwnd(args[1].c_str()), WM_CLOSE, 0, 0);
        out = "{\"posted\": " + Bool(posted != FALSE) + "}";
        rc = posted ? 0 : 1;
    } else if ((args.size() == 2 || args.size() == 3) && args[0] == "spawn") {
        rc = Spawn(args[1], args.size() == 3 ? args[2] : std::string(), out);
    } else if (args.size() == 2 && args[0] == "kill") {
        rc = Kill(static_cast<DWORD>(std::strtoul(args[1].c_str(), nullptr, 0)), out);
    } else if (args.size() == 1 && args[0] == "startup") {
        rc = Startup(out);
    } else {
        rc = Usage(out);
    }
    out += "\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    if (!outFile.empty()) {
        // Written whole, then renamed: a reader never sees half a document.
        std::string temp = outFile + ".part";
        if (FILE* f = std::fopen(temp.c_str(), "wb")) {
            std::fwrite(out.data(), 1, out.size(), f);
            std::fclose(f);
            MoveFileExA(temp.c_str(), outFile.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
    }
    return rc;
}
