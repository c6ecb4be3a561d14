#pragma once

#include <string>
#include <string_view>

namespace tov {

// The native messaging host's name, as the extension asks for it.
inline constexpr const char* kNativeHostName = "com.corvane.tov";

// The extension's ids: Chromium derives its id from the public key in the extension's
// manifest; Firefox takes the one the manifest states.
inline constexpr const char* kChromiumExtensionId = "hiblgaplleamdnmfjlloihdodanihgel";
inline constexpr const char* kFirefoxExtensionId = "add-to-desktop@corvane.com";

// The host's program, beside Tov.Exe in the installation folder.
inline constexpr const char* kHostExeName = "TovHost.exe";

// Chromium-family browsers and Firefox each want a manifest of their own: one names the
// allowed origins, the other the allowed extensions.
enum class HostManifestKind { Chromium, Firefox };

// The manifest's file name in the installation folder.
std::string HostManifestFileName(HostManifestKind kind);

// The manifest's JSON text for the host program at hostPath (UTF-8, absolute).
std::string HostManifestJson(HostManifestKind kind, std::string_view hostPath);

} // namespace tov
