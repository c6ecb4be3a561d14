// The installer's command line: the argument splitter and the options read from it.
//
// Input: the command line after the program's path. The arguments split from it, quoted
// again as the C runtime's rules want, split back to the same; an accepted line names a
// settable value for /set, and asks for silence exactly when WantsSilent says so.

#include "core/setup/setup_options.h"
#include "core/text/error.h"
#include "fuzz_check.h"

#include <algorithm>

namespace {

// One argument as a program quotes it for the C runtime to read back whole.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
        return arg;
    }
    std::string out = "\"";
    std::size_t slashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes are doubled only before a quote, the closing one included.
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    return out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = tov::fuzz::Text(data, size);

    const std::vector<std::string> args = tov::SplitSetupArguments(text);
    std::string again;
    for (const std::string& arg : args) {
        again += (again.empty() ? "" : " ") + Quote(arg);
    }
    TOV_FUZZ_CHECK(tov::SplitSetupArguments(again) == args);

    const std::string line = "\"C:\\Users\\me\\Downloads\\TovSetup.exe\" " + text;
    const bool silent = tov::WantsSilent(line);
    tov::SetupOptions options;
    try {
        options = tov::ParseSetupCommandLine(line);
    } catch (const tov::Error& e) {
        TOV_FUZZ_CHECK(e.what()[0] != '\0');
        return 0;
    }
    if (options.action != tov::SetupAction::Help) {
        TOV_FUZZ_CHECK(options.silent == silent);
    }
    if (options.action == tov::SetupAction::Set) {
        const auto& names = tov::SettableNames();
        TOV_FUZZ_CHECK(std::find(names.begin(), names.end(), options.name) != names.end());
    } else if (options.action != tov::SetupAction::Help) {
        TOV_FUZZ_CHECK(options.name.empty() && options.value.empty());
    }
    TOV_FUZZ_CHECK(!options.purge || options.action == tov::SetupAction::Uninstall);
    return 0;
}
