#pragma once

namespace tov {

// Every registry key the programs read or write, below HKEY_CURRENT_USER.

// The settings: the dialog's values, the installation folder "dir" and the cipher's "key".
inline constexpr const char* kSettingsKeyPath = "Software\\Corvane";

// Below the settings key: each widget's kept zoom, a sealed value named by its identity.
inline constexpr const char* kKeptZoomSubKey = "zoom";

// Internet Explorer's proxy, which the widget's first start imports.
inline constexpr const char* kInternetSettingsKeyPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Internet Explorer's "Add to desktop" entry of the picture menu.
inline constexpr const char* kMenuExtKeyPath =
    "Software\\Microsoft\\Internet Explorer\\MenuExt\\Add to desktop";

// The installation's entry in the system's list of programs.
inline constexpr const char* kUninstallKeyPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tov";

// Where each browser looks for native messaging hosts.
inline constexpr const char* kChromeNativeHostsKeyPath =
    "Software\\Google\\Chrome\\NativeMessagingHosts";
inline constexpr const char* kEdgeNativeHostsKeyPath =
    "Software\\Microsoft\\Edge\\NativeMessagingHosts";
inline constexpr const char* kChromiumNativeHostsKeyPath =
    "Software\\Chromium\\NativeMessagingHosts";
inline constexpr const char* kFirefoxNativeHostsKeyPath = "Software\\Mozilla\\NativeMessagingHosts";

} // namespace tov
