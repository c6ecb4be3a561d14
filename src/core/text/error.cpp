#include "core/text/error.h"

namespace tov {

std::string ErrorBoxText(const std::string& message) {
    // Compared as unsigned bytes, the way the ANSI text sorts.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + ".";
    }
    return message;
}

} // namespace tov
