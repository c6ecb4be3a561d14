/*
 * Registers and removes the native messaging host for each browser listed in kKeys. Registering
 * writes both manifests into the install folder first, then sets each key's default value to the
 * manifest of its kind, so the three Chromium-kind keys share one file. Removing reads each key's
 * value back before deleting the key, because that value is what names the manifest file to
 * delete.
 */
#include "host/host_registration.h"

#include "core/text/ascii.h"
#include "core/text/error.h"
#include "core/settings/registry_paths.h"
#include "core/setup/setup_layout.h"
#include "win32/os/text.h"
#include "win32/os/files.h"
#include "win32/os/registry.h"
#include "win32/os/win_error.h"

namespace tov::win32 {

namespace {

constexpr NativeHostKey kKeys[] = {
    {tov::kChromeNativeHostsKeyPath, tov::HostManifestKind::Chromium},
    {tov::kEdgeNativeHostsKeyPath, tov::HostManifestKind::Chromium},
    {tov::kChromiumNativeHostsKeyPath, tov::HostManifestKind::Chromium},
    {tov::kFirefoxNativeHostsKeyPath, tov::HostManifestKind::Firefox},
};

// Rethrows with the path in front, so the message names the file that could not be written.
void WriteManifest(const std::string& path, const std::string& content) {
    try {
        WriteWholeFile(path, content.data(), content.size());
    } catch (const Error& e) {
        throw Error("Cannot write " + path + ": " + e.what());
    }
}

// The manifest a key points at is removed only when it carries one of our names, so a
// key edited by hand cannot make the uninstall delete some other file.
bool IsOurManifest(const std::string& path) {
    // Both '\' and '/' end a folder, and the name is lower-cased before the comparison, so a
    // manifest name in any letter case matches.
    const std::size_t slash = path.find_last_of("\\/");
    const std::string name =
        tov::AsciiLower(slash == std::string::npos ? path : path.substr(slash + 1));
    return name == tov::HostManifestFileName(tov::HostManifestKind::Chromium) ||
           name == tov::HostManifestFileName(tov::HostManifestKind::Firefox);
}

} // namespace

std::span<const NativeHostKey> NativeHostKeys() {
    return kKeys;
}

std::string NativeHostKeyPath(const NativeHostKey& key) {
    return std::string(key.Parent) + "\\" + tov::kNativeHostName;
}

void RegisterNativeHostAt(HKEY root, const std::string& installDir) {
    // Browsers read the manifest as UTF-8, the registry value as the system converts it.
    const std::string hostPath = AnsiToUtf8(installDir + "\\" + tov::kHostExeName);
    // Both manifests are written before any key is set, so if a write throws, this call sets no
    // key at all.
    for (const auto kind : {tov::HostManifestKind::Chromium, tov::HostManifestKind::Firefox}) {
        WriteManifest(installDir + "\\" + tov::HostManifestFileName(kind),
                      tov::HostManifestJson(kind, hostPath));
    }
    for (const NativeHostKey& entry : kKeys) {
        RegKeyPath(root, NativeHostKeyPath(entry))
            .SetString("", installDir + "\\" + tov::HostManifestFileName(entry.Kind));
    }
}

void UnregisterNativeHostAt(HKEY root, const std::string& onlyDir) {
    for (const NativeHostKey& entry : kKeys) {
        const std::string path = NativeHostKeyPath(entry);
        std::string manifest;
        {
            RegKey key = RegKey::OpenForRead(root, path);
            if (!key) {
                continue;
            }
            try {
                manifest = ReadStringValue(key.Get(), "");
            } catch (const Error&) {
                manifest.clear(); // not a path: nothing of ours to delete
            }
        }
        // onlyDir filters only when a manifest path was read: a path with no slash, or one in
        // another folder by SamePath, keeps its key, while a key whose value is empty or
        // unreadable is removed whatever onlyDir says.
        if (!onlyDir.empty() && !manifest.empty()) {
            const std::size_t slash = manifest.find_last_of("\\/");
            if (slash == std::string::npos || !tov::SamePath(manifest.substr(0, slash), onlyDir)) {
                continue;
            }
        }
        RegKeyPath(root, path).DeleteTree();
        // A manifest that is already gone counts as removed; any other failure throws, and the
        // keys after this one in kKeys are then not visited.
        if (!manifest.empty() && IsOurManifest(manifest) && !DeleteFileA(manifest.c_str())) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
                throw Error("Cannot delete " + manifest + ": " + SystemMessage(error));
            }
        }
    }
}

} // namespace tov::win32
