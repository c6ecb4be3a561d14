#pragma once

#include <cstdint>
#include <string>

namespace tov {

// The identity of a new widget: the tick count in decimal, unsigned.
std::string NewInstanceId(uint32_t tickCount);

// The identity names the shortcut and the work files, so it must be usable as
// part of a file name; otherwise raises "'<id>' is not a valid instance identifier".
void CheckInstanceId(const std::string& id);

} // namespace tov
