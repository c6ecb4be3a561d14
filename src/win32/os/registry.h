#pragma once

#include <windows.h>

#include "core/settings/registry_paths.h"
#include "core/settings/settings_store.h"
#include "win32/os/handles.h"

#include <optional>
#include <string>
#include <utility>

namespace tov::win32 {

// Move-only owner of an open registry key.
class RegKey : public Unique<HKEY, ::RegCloseKey> {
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

// Reads a REG_DWORD value. A missing key or value, or one that cannot be read, gives nullopt;
// a value of another type raises "Invalid data type for '<name>'".
std::optional<DWORD> ReadDwordValueIfAny(HKEY key, const std::string& name);

// A key named by its root and path, opened for each call and closed before it returns. Each
// failure raises tov::Error that names the key (as Name() does) and ends in the system's text.
class RegKeyPath {
public:
    RegKeyPath(HKEY root, std::string path) : root_(root), path_(std::move(path)) {}

    // "HKEY_CURRENT_USER\<path>" (or another predefined root's name); below a key opened
    // before, the path alone.
    std::string Name() const;

    // Opens the key with access, creating it and its missing parents. Raises
    // "Cannot write the registry key <name>: ...".
    RegKey Create(REGSAM access = KEY_SET_VALUE) const;
    // Store a value (an empty name: the key's default value), creating the key as Create
    // does. Raise "Cannot write <value name> under <name>: ..." ("(default)" for the default
    // value). A string is REG_SZ with its terminating zero.
    void SetString(const std::string& name, const std::string& value) const;
    void SetDword(const std::string& name, DWORD value) const;

    // Whether the key surely has no value of that name: the key or the value is missing. A
    // value that cannot be looked at counts as there.
    bool LacksValue(const std::string& name) const;

    // A missing key or value is no error. Raises "Cannot remove <value name> under <name>: ...".
    void DeleteValue(const std::string& name) const;
    // Deletes the key with everything below it; a missing key is no error. Raises
    // "Cannot remove the registry key <name>: ...".
    void DeleteTree() const;

private:
    HKEY root_;
    std::string path_;
};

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
