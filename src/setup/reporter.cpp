#include "setup/reporter.h"

#include "core/setup/setup_layout.h"

namespace tov::win32 {

namespace {

bool Usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Console and files alike want CR LF.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out + "\r\n";
}

// Widgets stay on top of other windows: the installer's boxes come over them, to the front.
// The system may leave MB_TOPMOST unapplied (Wine does), so the box is also put there as it
// is activated.
constexpr UINT kInFront = MB_TOPMOST | MB_SETFOREGROUND;

LRESULT CALLBACK PutBoxInFront(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        const HWND box = reinterpret_cast<HWND>(wParam);
        char name[16] = {};
        if (GetClassNameA(box, name, sizeof name) && lstrcmpA(name, "#32770") == 0) {
            SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

int ShowBox(const std::string& text, UINT type) {
    const HHOOK hook = SetWindowsHookExA(WH_CBT, PutBoxInFront, nullptr, GetCurrentThreadId());
    const int answer = MessageBoxA(nullptr, text.c_str(), kSetupTitle, type | kInFront);
    if (hook) {
        UnhookWindowsHookEx(hook);
    }
    return answer;
}

} // namespace

Reporter::~Reporter() {
    if (console_ != INVALID_HANDLE_VALUE) {
        CloseHandle(console_);
    }
}

void Reporter::Info(const std::string& text) {
    if (silent_) {
        Write(STD_OUTPUT_HANDLE, text);
    } else {
        ShowBox(text, MB_OK | MB_ICONINFORMATION);
    }
}

void Reporter::Failure(const std::string& text) {
    if (silent_) {
        Write(STD_ERROR_HANDLE, text);
    } else {
        ShowBox(text, MB_OK | MB_ICONERROR);
    }
}

bool Reporter::Confirm(const std::string& question) {
    if (silent_) {
        return true;
    }
    return ShowBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

HANDLE Reporter::Stream(DWORD which) {
    const HANDLE given = GetStdHandle(which);
    if (Usable(given)) {
        return given;
    }
    // A program of the Windows subsystem started from a console gets no streams of its own.
    if (!triedConsole_) {
        triedConsole_ = true;
        if (AttachConsole(ATTACH_PARENT_PROCESS)) {
            console_ =
                CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        }
    }
    return console_;
}

void Reporter::Write(DWORD which, const std::string& text) {
    const HANDLE stream = Stream(which);
    if (!Usable(stream)) {
        return; // nowhere to say it; the exit code still tells
    }
    const std::string line = WithCrLf(text);
    DWORD written = 0;
    WriteFile(stream, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

} // namespace tov::win32
