#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace tov::bench {

struct RunningProcess {
    DWORD pid;
    DWORD threads;
};

// The running processes whose image name is image (case-insensitive; a folder in front of the
// name, as some systems report it, is ignored), in the system's order; nullopt when the system
// gives no process list.
std::optional<std::vector<RunningProcess>> ProcessesNamed(const std::string& image);

} // namespace tov::bench
