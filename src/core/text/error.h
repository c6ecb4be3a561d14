#pragma once

#include <stdexcept>
#include <string>

namespace tov {

// The common error type: every failure of the program, the HTTP client and the
// system calls is raised as one of these.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// The text of the application's error box: a full stop is added when the
// message's last character sorts after ".".
std::string ErrorBoxText(const std::string& message);

} // namespace tov
