#pragma once

#include "core/settings/settings_store.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace tov {

// An in-memory settings key for tests: names match without regard to (ASCII) case,
// the key comes into being with the first write.
class MemorySettingsKey : public SettingsKey {
public:
    std::optional<std::string> ReadString(const std::string& name) override;
    void WriteString(const std::string& name, const std::string& value) override;

    bool Exists() const { return exists_; }
    // Stores a value of another type than a string (as a DWORD would be).
    void PutNonString(const std::string& name);
    // The stored text whole (past any NUL); nullopt when missing or not a string.
    std::optional<std::string> Stored(const std::string& name) const;
    std::size_t ValueCount() const { return values_.size(); }
    // Makes the next writes fail the way the registry's would.
    void FailCreate(bool fail) { failCreate_ = fail; }
    void FailSet(bool fail) { failSet_ = fail; }

private:
    static std::string Fold(const std::string& name);

    std::map<std::string, std::optional<std::string>> values_; // by folded name
    bool exists_ = false;
    bool failCreate_ = false;
    bool failSet_ = false;
};

// A key source for tests: holds a key or none; FindOrCreate takes `made` when none. A key
// can also be there but unusable, as one that does not unprotect.
class MemoryCipherKeySource : public CipherKeySource {
public:
    explicit MemoryCipherKeySource(const CipherKey& made, bool present = true)
        : key_(made), made_(made), present_(present) {}

    std::optional<CipherKey> Find() override;
    CipherKey FindOrCreate() override;

    void Forget() { present_ = false; }
    void Use(const CipherKey& key);
    int Created() const { return created_; }
    // After this many more FindOrCreate calls the key is unusable for the given cause.
    void BreakAfter(int calls, std::string cause);
    void Mend() { breakIn_ = -1; }

private:
    bool Broken() const { return breakIn_ == 0; }

    CipherKey key_;
    CipherKey made_;
    bool present_;
    int created_ = 0;
    int breakIn_ = -1; // -1: never
    std::string cause_;
};

} // namespace tov
