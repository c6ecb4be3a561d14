// TovHost.exe: the native messaging host of the "Add to desktop" browser extension. The
// browser starts it, writes requests to its standard input and reads the answers from its
// standard output; each checked request starts one new widget.
#include "core/host/host_protocol.h"
#include "win32/os/widget_launcher.h"
#include "win32/os/win_error.h"

#include <windows.h>

#include <exception>
#include <string>

namespace {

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

} // namespace

int main() {
    // The browser passes its origin (and a window) as arguments; the browser itself
    // enforces the manifest's allowed origins, so they are not needed here.
    try {
        StdinSource in;
        StdoutSink out;
        tov::win32::ProcessWidgetLauncher launcher;
        tov::win32::RegistryHostSettings settings;
        return tov::ServeHost(in, out, launcher, settings);
    } catch (const std::exception&) {
        return 2; // the answer cannot be written: the browser has gone
    }
}
