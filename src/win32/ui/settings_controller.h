#pragma once

#include "core/settings/registry_paths.h"
#include "core/settings/settings_controller.h"
#include "win32/os/registry.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace tov::win32 {

class Application;

// Internet Explorer's proxy settings, open for reading while the object lives.
class RegistryBrowserProxy : public tov::BrowserProxySource {
public:
    RegistryBrowserProxy(HKEY root, const std::string& path);

    // Raises "Failed to get data for 'ProxyEnable'" when the key or the value is missing,
    // "Invalid data type for 'ProxyEnable'" when it is no DWORD.
    std::uint32_t ProxyEnable() override;
    // Empty when missing; raises "Invalid data type for 'ProxyServer'" when it is no string.
    std::string ProxyServer() override;

private:
    RegKey key_;
};

// The widget's settings: loaded, imported and applied at start-up whether or not the dialog
// is ever shown. The browser's settings are read from HKEY_CURRENT_USER\<internetSettingsPath>.
class SettingsController : public tov::SettingsController {
public:
    SettingsController(Application& app, tov::SettingsHost& host,
                       std::string internetSettingsPath = tov::kInternetSettingsKeyPath);

    // Start-up's load and apply; an error there is shown in the error box and the widget goes
    // on with its defaults for whatever was skipped.
    void StartShowingErrors();

private:
    Application& app_;
};

} // namespace tov::win32
