#pragma once

#include <string>

namespace tov::net {

// The system's text for an error code, without the trailing stop and line end; empty when
// the system has none.
std::string SystemMessageText(unsigned long code);

} // namespace tov::net
