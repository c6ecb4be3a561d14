/*
 * Reads the browser's proxy values from a registry key that each RegistryBrowserProxy holds open.
 * It also gives the core settings controller a factory that opens a new key under
 * HKEY_CURRENT_USER at every call. StartShowingErrors runs the core start-up and sends any
 * std::exception to the application's error box, so none escapes.
 */
#include "win32/ui/settings_controller.h"

#include "core/text/error.h"
#include "win32/ui/application.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace tov::win32 {

namespace {

constexpr const char* kProxyEnable = "ProxyEnable";

} // namespace

RegistryBrowserProxy::RegistryBrowserProxy(HKEY root, const std::string& path)
    : key_(RegKey::OpenForRead(root, path)) {}

std::uint32_t RegistryBrowserProxy::ProxyEnable() {
    // A key that did not open fails here, like a missing value.
    const std::optional<DWORD> value = ReadDwordValueIfAny(key_.Get(), kProxyEnable);
    if (!value) {
        throw Error(std::string("Failed to get data for '") + kProxyEnable + "'");
    }
    return *value;
}

std::string RegistryBrowserProxy::ProxyServer() {
    // A missing value reads as an empty string, not an error.
    return ReadStringValueIfAny(key_.Get(), "ProxyServer").value_or(std::string());
}

SettingsController::SettingsController(Application& app, tov::SettingsHost& host,
                                       std::string internetSettingsPath)
    : tov::SettingsController(host,
                              [path = std::move(internetSettingsPath)] {
                                  // The path is moved into the lambda once; each call opens the
                                  // key anew.
                                  return std::make_unique<RegistryBrowserProxy>(HKEY_CURRENT_USER,
                                                                                path);
                              }),
      app_(app) {}

void SettingsController::StartShowingErrors() {
    try {
        Start();
    } catch (const std::exception& e) {
        app_.ShowException(e);
    }
}

} // namespace tov::win32
