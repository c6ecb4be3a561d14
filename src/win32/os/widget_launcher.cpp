#include "win32/os/widget_launcher.h"

#include "core/host/host_message.h"
#include "core/settings/apply_settings.h"
#include "core/text/error.h"
#include "core/widget/startup_shortcut.h"
#include "win32/os/handles.h"
#include "win32/os/installation_key.h"
#include "win32/os/registry.h"
#include "win32/os/text.h"
#include "win32/os/win_error.h"

#include <windows.h>

namespace tov::win32 {

namespace {

// The explicit program path is never searched for. The widget gets no handle of ours,
// not even as its standard handles (which some systems pass on regardless), so that it
// does not hold a browser's pipes open: the browser sees its host end.
bool Create(const std::string& program, const std::string& line, const std::string& dir,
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

} // namespace

void ProcessWidgetLauncher::Start(const std::vector<std::string>& args) {
    const std::string dir = ReadPlainSetting("dir");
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
        throw Error(AnsiToUtf8("Cannot start " + program + ": " + SystemMessage(error)));
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
}

bool RegistryHostSettings::HttpsEnabled() {
    const RegistrySettings settings;
    std::string value;
    settings.Store().ReadReg(tov::kHttpsSetting, value);
    return tov::SwitchedOn(value);
}

} // namespace tov::win32
