// TovHost.exe: the native messaging host of the "Add to desktop" browser extension. The
// browser starts it, writes requests to its standard input and reads the answers from its
// standard output; each checked request starts one new widget.
#include "core/text/error.h"
#include "core/host/host_message.h"
#include "core/host/host_protocol.h"
#include "core/settings/apply_settings.h"
#include "core/widget/startup_shortcut.h"
#include "win32/os/text.h"
#include "win32/os/handles.h"
#include "win32/os/installation_key.h"
#include "win32/os/registry.h"
#include "win32/os/win_error.h"

#include <windows.h>

#include <exception>
#include <string>
#include <vector>

namespace {

using tov::Error;

// Raw handles: no text-mode translation between the browser and us.
class StdinSource : public tov::ByteSource {
public:
    std::size_t ReadSome(char* buffer, std::size_t size) override {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(size > 0x10000 ? 0x10000 : size);
        if (!ReadFile(handle_, buffer, want, &got, nullptr)) {
            return 0; // a broken pipe is the browser going away
        }
        return got;
    }

private:
    HANDLE handle_ = GetStdHandle(STD_INPUT_HANDLE);
};

class StdoutSink : public tov::ByteSink {
public:
    void Write(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                           nullptr) ||
                written == 0) {
                tov::win32::ThrowLastError();
            }
            bytes.remove_prefix(written);
        }
    }

private:
    HANDLE handle_ = GetStdHandle(STD_OUTPUT_HANDLE);
};

class TovLauncher : public tov::WidgetLauncher {
public:
    void Start(const std::vector<std::string>& args) override {
        const std::string dir = tov::win32::ReadPlainSetting("dir");
        if (dir.empty()) {
            throw Error("Tov is not installed for this user: its installation folder is not set");
        }
        tov::CheckInstallDir(dir);
        const std::string program = tov::WidgetProgramPath(dir);
        const std::string line = tov::TovCommandLine(program, args);

        // Browsers may run their hosts in a job that ends with the browser; the widget must
        // outlive it. A job that allows no breakaway refuses the flag: then start it inside.
        PROCESS_INFORMATION info{};
        if (!Create(program, line, dir, CREATE_BREAKAWAY_FROM_JOB, info) &&
            !(GetLastError() == ERROR_ACCESS_DENIED && Create(program, line, dir, 0, info))) {
            const DWORD error = GetLastError();
            throw Error(tov::win32::AnsiToUtf8("Cannot start " + program + ": " +
                                               tov::win32::SystemMessage(error)));
        }
        tov::win32::UniqueHandle process(info.hProcess);
        tov::win32::UniqueHandle thread(info.hThread);
    }

private:
    // The explicit program path is never searched for. The widget gets no handle of ours,
    // not even as its standard handles (which some systems pass on regardless), so that it
    // does not hold the browser's pipes open: the browser sees the host end.
    static bool Create(const std::string& program, const std::string& line, const std::string& dir,
                       DWORD flags, PROCESS_INFORMATION& info) {
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = INVALID_HANDLE_VALUE;
        startup.hStdOutput = INVALID_HANDLE_VALUE;
        startup.hStdError = INVALID_HANDLE_VALUE;
        return CreateProcessA(program.c_str(), buffer.data(), nullptr, nullptr, FALSE,
                              flags | CREATE_DEFAULT_ERROR_MODE, nullptr, dir.c_str(), &startup,
                              &info) != 0;
    }
};

// Read at each request: the user may have turned the switch on since the browser started us.
class RegistryHostSettings : public tov::HostSettings {
public:
    bool HttpsEnabled() override {
        const tov::win32::RegistrySettings settings;
        std::string value;
        settings.Store().ReadReg(tov::kHttpsSetting, value);
        return tov::HttpsSwitchedOn(value);
    }
};

} // namespace

int main() {
    // The browser passes its origin (and a window) as arguments; the browser itself
    // enforces the manifest's allowed origins, so they are not needed here.
    try {
        StdinSource in;
        StdoutSink out;
        TovLauncher launcher;
        RegistryHostSettings settings;
        return tov::ServeHost(in, out, launcher, settings);
    } catch (const std::exception&) {
        return 2; // the answer cannot be written: the browser has gone
    }
}
