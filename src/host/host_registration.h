#pragma once

#include <windows.h>

#include "core/host/host_manifest.h"

#include <span>
#include <string>

namespace tov::win32 {

// Registers TovHost.exe in installDir (ANSI, no trailing backslash) as the native messaging
// host of the "Add to desktop" extension: writes the Chromium and the Firefox host manifests
// into installDir and points the keys of Chrome, Edge, Chromium and Firefox below root (the
// current user's, or a test's key) at them. Registering again replaces the earlier
// registration. Raises tov::Error.
void RegisterNativeHostAt(HKEY root, const std::string& installDir);

// Removes those keys and the manifests they point at; missing ones are no error. With
// onlyDir, a key whose manifest lies in another folder (another installation's) stays.
// Raises tov::Error.
void UnregisterNativeHostAt(HKEY root, const std::string& onlyDir = std::string());

// A browser's folder of host keys below the root, and the manifest its browser reads.
struct NativeHostKey {
    const char* Parent;
    tov::HostManifestKind Kind;
};
std::span<const NativeHostKey> NativeHostKeys();
// Parent\com.corvane.tov: the key whose default value names the manifest file.
std::string NativeHostKeyPath(const NativeHostKey& key);

} // namespace tov::win32
