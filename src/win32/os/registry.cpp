/*
 * Reads and writes the registry for the settings. Free functions read string and DWORD values from
 * an open key; RegKeyPath writes, tests and deletes under a root and path; RegistrySettingsKey is
 * the settings key that the installation key and the store go through. Each method opens or
 * creates its key afresh and closes it on return, so no handle is kept between calls. Absent keys
 * and values read as nullopt, while a value of the wrong type and any failed write raise
 * tov::Error.
 */
#include "win32/os/registry.h"

#include "core/text/error.h"
#include "win32/os/win_error.h"

#include <vector>

namespace tov::win32 {

// Any failure, including a missing key, gives an empty RegKey, which the readers below take as no
// value.
RegKey RegKey::OpenForRead(HKEY root, const std::string& path) {
    RegKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS) {
        return RegKey();
    }
    return key;
}

// Asks for the size first, then reads; the buffer has one byte more than the size, so a string
// stored without its terminating zero still ends in one.
std::optional<std::string> ReadStringValueIfAny(HKEY key, const std::string& name) {
    if (!key) {
        return std::nullopt;
    }
    for (;;) {
        DWORD type = 0;
        DWORD size = 0;
        LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS) {
            return std::nullopt;
        }
        // Checked before reading, so a value of another type raises instead of reading as text,
        // and checked again after, as the value may be rewritten between the two queries.
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            throw Error(InvalidDataTypeMessage(name));
        }
        std::vector<char> data(size + 1, '\0');
        DWORD got = size;
        rc = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &got);
        if (rc == ERROR_MORE_DATA) {
            continue; // grew in between: ask again
        }
        if (rc != ERROR_SUCCESS) {
            return std::nullopt;
        }
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            throw Error(InvalidDataTypeMessage(name));
        }
        // got is at most size, so data[got] lies inside the buffer. Example: "hello" stored with
        // its zero has size 6, a buffer of 7, and reads as 5 characters.
        data[got] = '\0';
        return std::string(data.data()); // ends at the first NUL
    }
}

// A missing key, a missing value and empty text all give an empty string; a wrong type still
// raises.
std::string ReadStringValue(HKEY key, const std::string& name) {
    return ReadStringValueIfAny(key, name).value_or(std::string());
}

// There is no loop here: a DWORD's size is fixed, and the second query reads straight into value.
std::optional<DWORD> ReadDwordValueIfAny(HKEY key, const std::string& name) {
    if (!key) {
        return std::nullopt;
    }
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    if (type != REG_DWORD) {
        throw Error(InvalidDataTypeMessage(name));
    }
    DWORD value = 0;
    size = sizeof value;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

namespace {

// The empty name is the key's unnamed value, written in messages as "(default)".
std::string ValueName(const std::string& name) {
    return name.empty() ? "(default)" : name;
}

std::string WithSystemText(const std::string& what, LONG rc) {
    return what + ": " + SystemMessage(static_cast<DWORD>(rc));
}

} // namespace

// Example: HKEY_CURRENT_USER with path Software\X gives "HKEY_CURRENT_USER\Software\X"; a root
// outside the four listed gives the path alone.
std::string RegKeyPath::Name() const {
    struct Named {
        HKEY root;
        const char* name;
    };
    const Named roots[] = {
        {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
        {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
        {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
        {HKEY_USERS, "HKEY_USERS"},
    };
    for (const Named& named : roots) {
        if (root_ == named.root) {
            return path_.empty() ? std::string(named.name) : named.name + std::string("\\") + path_;
        }
    }
    return path_;
}

// Opens the key, creating it and any missing parents, with the access asked for; raises with the
// key's full name on failure.
RegKey RegKeyPath::Create(REGSAM access) const {
    RegKey key;
    const LONG rc = RegCreateKeyExA(root_, path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    access, nullptr, key.Put(), nullptr);
    if (rc != ERROR_SUCCESS) {
        throw Error(WithSystemText("Cannot write the registry key " + Name(), rc));
    }
    return key;
}

namespace {

// where serves only to name the key in the error message.
void SetValue(const RegKeyPath& where, const RegKey& key, const std::string& name, DWORD type,
              const void* data, DWORD size) {
    const LONG rc =
        RegSetValueExA(key.Get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    if (rc != ERROR_SUCCESS) {
        throw Error(
            WithSystemText("Cannot write " + ValueName(name) + " under " + where.Name(), rc));
    }
}

} // namespace

void RegKeyPath::SetString(const std::string& name, const std::string& value) const {
    // The size counts the terminating zero, as REG_SZ needs.
    SetValue(*this, Create(), name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

void RegKeyPath::SetDword(const std::string& name, DWORD value) const {
    SetValue(*this, Create(), name, REG_DWORD, &value, sizeof value);
}

// True only when the system reports the key or the value not found; any other failure, such as
// denied access, counts as having the value.
bool RegKeyPath::LacksValue(const std::string& name) const {
    RegKey key;
    LONG rc = RegOpenKeyExA(root_, path_.c_str(), 0, KEY_QUERY_VALUE, key.Put());
    if (rc != ERROR_SUCCESS) {
        return rc == ERROR_FILE_NOT_FOUND;
    }
    rc = RegQueryValueExA(key.Get(), name.c_str(), nullptr, nullptr, nullptr, nullptr);
    return rc == ERROR_FILE_NOT_FOUND;
}

// A missing key or value raises nothing, so removing twice is no error.
void RegKeyPath::DeleteValue(const std::string& name) const {
    RegKey key;
    LONG rc = RegOpenKeyExA(root_, path_.c_str(), 0, KEY_SET_VALUE, key.Put());
    if (rc == ERROR_SUCCESS) {
        rc = RegDeleteValueA(key.Get(), name.c_str());
    }
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        throw Error(WithSystemText("Cannot remove " + ValueName(name) + " under " + Name(), rc));
    }
}

// Removes the key with all its subkeys and values; a key already gone is no error.
void RegKeyPath::DeleteTree() const {
    const LONG rc = RegDeleteTreeA(root_, path_.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        throw Error(WithSystemText("Cannot remove the registry key " + Name(), rc));
    }
}

// Opens read-only on each call; a key that is absent reads as no value.
std::optional<std::string> RegistrySettingsKey::ReadString(const std::string& name) {
    RegKey key = RegKey::OpenForRead(root_, path_);
    return ReadStringValueIfAny(key.Get(), name);
}

// Creates the key when absent; failures raise with messages that name the path or value but not
// the system's reason.
void RegistrySettingsKey::WriteString(const std::string& name, const std::string& value) {
    RegKey key;
    if (RegCreateKeyExA(root_, path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, key.Put(), nullptr) != ERROR_SUCCESS) {
        throw Error(FailedToCreateKeyMessage(path_));
    }
    const DWORD size = static_cast<DWORD>(value.size() + 1); // with the terminating zero
    if (RegSetValueExA(key.Get(), name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(value.c_str()), size) != ERROR_SUCCESS) {
        throw Error(FailedToSetDataMessage(name));
    }
}

// Any failure to open or query, not only absence, answers false.
bool RegistrySettingsKey::Has(const std::string& name) {
    const RegKey key = RegKey::OpenForRead(root_, path_);
    return key && RegQueryValueExA(key.Get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
                      ERROR_SUCCESS;
}

void RegistrySettingsKey::Remove(const std::string& name) {
    RegKeyPath(root_, path_).DeleteValue(name);
}

// Copies the type and bytes as stored, whatever the type, within the one key; a value already at
// to is overwritten.
void RegistrySettingsKey::CopyValue(const std::string& from, const std::string& to) {
    RegKey key;
    LONG rc = RegOpenKeyExA(root_, path_.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.Put());
    if (rc != ERROR_SUCCESS) {
        throw Error("Cannot open \\" + path_ + ": " + SystemMessage(static_cast<DWORD>(rc)));
    }
    std::vector<BYTE> data;
    DWORD type = 0;
    for (;;) {
        DWORD size = 0;
        rc = RegQueryValueExA(key.Get(), from.c_str(), nullptr, &type, nullptr, &size);
        if (rc == ERROR_SUCCESS) {
            data.resize(size);
            rc = RegQueryValueExA(key.Get(), from.c_str(), nullptr, &type, data.data(), &size);
            // Trims to the size actually read, which can be less than the first answer.
            data.resize(size);
        }
        // Only ERROR_MORE_DATA loops; success or any other failure leaves with rc for the checks
        // below.
        if (rc != ERROR_MORE_DATA) {
            break; // else it grew in between: ask again
        }
    }
    if (rc == ERROR_SUCCESS) {
        rc = RegSetValueExA(key.Get(), to.c_str(), 0, type, data.data(),
                            static_cast<DWORD>(data.size()));
    }
    // A missing source value also ends here, raising with the system's text for that code.
    if (rc != ERROR_SUCCESS) {
        throw Error("Cannot copy '" + from + "' to '" + to +
                    "': " + SystemMessage(static_cast<DWORD>(rc)));
    }
}

// Reads through a RegistrySettingsKey built with no arguments; an absent or empty value gives an
// empty string.
std::string ReadPlainSetting(const std::string& name) {
    return RegistrySettingsKey().ReadString(name).value_or(std::string());
}

} // namespace tov::win32
