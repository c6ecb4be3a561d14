#pragma once

#include <string>

namespace tov::test {

// A folder of the test's own below the system's temporary folder: made empty when the fixture
// is made, and removed with everything in it (read-only files too) when it goes. Raises
// std::runtime_error when it cannot be made.
class TempFolder {
public:
    // <temp>\<name>-<process id>, so that test programs running at once keep apart.
    explicit TempFolder(const std::string& name);
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    // Without a trailing backslash.
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

} // namespace tov::test
