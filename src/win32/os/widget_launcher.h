#pragma once

#include "core/host/host_protocol.h"

#include <string>
#include <vector>

namespace tov::win32 {

// Starts Tov.Exe from the folder "dir" names with a widget's six arguments, as a process of
// its own that outlives the one starting it. Raises tov::Error saying why it did not start.
class ProcessWidgetLauncher : public tov::WidgetLauncher {
public:
    void Start(const std::vector<std::string>& args) override;
};

// The https switch read through the settings store at each call: the user may have turned
// it on since the program started.
class RegistryHostSettings : public tov::HostSettings {
public:
    bool HttpsEnabled() override;
};

} // namespace tov::win32
