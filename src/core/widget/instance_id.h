#pragma once

#include "core/text/error.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tov {

// The widget has no identity it may use. It must end before it writes anything named after
// one: a shortcut or work file without it would stand for no widget, or for another one.
class InstanceIdError : public Error {
public:
    using Error::Error;
};

// Whether a startup shortcut of that identity exists already.
using ShortcutExists = std::function<bool(const std::string& instanceId)>;

// How many identities a new widget tries, from the tick count on, before it gives up.
inline constexpr std::uint32_t kMaxInstanceIdTries = 1000;

// The identity of a new widget: the tick count in decimal, unsigned; when a shortcut of that
// identity exists (another widget added at the same tick), the next number that has none,
// wrapping past 4294967295 to 0. Raises InstanceIdError after kMaxInstanceIdTries taken ones.
std::string NewInstanceId(std::uint32_t tickCount, const ShortcutExists& shortcutExists);

// The identity names the shortcut and the work files, so it must be usable as part of a file
// name; otherwise raises InstanceIdError "'<id>' is not a valid instance identifier".
void CheckInstanceId(const std::string& id);

} // namespace tov
