#pragma once

#include <windows.h>

#include <string>

namespace tov::win32 {

// Where the installer's messages go: message boxes, or, in silent mode, the standard
// output and error streams (those it was given, else the console of the program that
// started it, when there is one).
class Reporter {
public:
    explicit Reporter(bool silent) : silent_(silent) {}
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;
    ~Reporter();

    bool Silent() const { return silent_; }
    void Info(const std::string& text);
    void Failure(const std::string& text);
    // Silent mode asks nothing: the answer is yes.
    bool Confirm(const std::string& question);

private:
    void Write(DWORD which, const std::string& text);
    HANDLE Stream(DWORD which);

    bool silent_;
    bool triedConsole_ = false;
    HANDLE console_ = INVALID_HANDLE_VALUE;
};

} // namespace tov::win32
