#pragma once

#include <windows.h>

#include "core/settings/registry_paths.h"
#include "core/settings/settings_store.h"
#include "win32/os/handles.h"

#include <optional>
#include <string>
#include <utility>

namespace tov::win32 {

struct RegKeyTraits {
    static HKEY Invalid() { return nullptr; }
    static void Close(HKEY key) { RegCloseKey(key); }
};

// Move-only owner of an open registry key.
class RegKey : public Unique<HKEY, RegKeyTraits> {
public:
    using Unique::Unique;

    // Opens an existing key for reading; an empty RegKey when it cannot be opened.
    static RegKey OpenForRead(HKEY root, const std::string& path);
};

// Reads a string value as stored (an expandable string is not expanded), up to
// its first NUL. A missing key or value gives nullopt; a value of another type
// raises "Invalid data type for '<name>'".
std::optional<std::string> ReadStringValueIfAny(HKEY key, const std::string& name);

// As above, with empty text for a missing key or value.
std::string ReadStringValue(HKEY key, const std::string& name);

// The settings key in the registry. Opens the key for each call and closes it
// before returning; reads never create it, writes do. Other roots and paths are
// for tests.
class RegistrySettingsKey : public tov::SettingsKey {
public:
    explicit RegistrySettingsKey(HKEY root = HKEY_CURRENT_USER,
                                 std::string path = tov::kSettingsKeyPath)
        : root_(root), path_(std::move(path)) {}

    std::optional<std::string> ReadString(const std::string& name) override;
    // Stores REG_SZ with the terminating zero byte.
    void WriteString(const std::string& name, const std::string& value) override;

    // Whether a value of any type is stored under name.
    bool Has(const std::string& name);
    // Removes the value; a missing key or value is no problem. Raises tov::Error with the
    // system's text otherwise.
    void Remove(const std::string& name);
    // Stores the value from under the name to, with its type and bytes as they are; raises
    // tov::Error with the system's text when it cannot.
    void CopyValue(const std::string& from, const std::string& to);

private:
    HKEY root_;
    std::string path_;
};

// The plain settings value `name` under the settings key, read as above.
std::string ReadPlainSetting(const std::string& name);

} // namespace tov::win32
