/*
 * Picks a new widget's identifier from the tick count and checks that an identifier can serve in
 * file names.
 */
#include "core/widget/instance_id.h"

#include <cstring>

namespace tov {

std::string NewInstanceId(std::uint32_t tickCount, const ShortcutExists& shortcutExists) {
    std::uint32_t number = tickCount;
    // Tries tickCount, tickCount + 1 and so on, kMaxInstanceIdTries times at most; after
    // 4294967295 comes 0.
    for (std::uint32_t tried = 0; tried < kMaxInstanceIdTries; ++tried, ++number) {
        std::string id = std::to_string(number); // unsigned arithmetic wraps to 0
        if (!shortcutExists(id)) {
            return id;
        }
    }
    throw InstanceIdError("No free instance identifier among the " +
                          std::to_string(kMaxInstanceIdTries) + " from " +
                          std::to_string(tickCount));
}

void CheckInstanceId(const std::string& id) {
    // Rejects "." and "..", control characters below 32, and the characters Windows forbids in
    // file names.
    bool valid = id != "." && id != "..";
    for (unsigned char c : id) {
        valid = valid && c >= 32 && std::strchr("\\/:*?\"<>|", c) == nullptr;
    }
    if (!valid) {
        throw InstanceIdError("'" + id + "' is not a valid instance identifier");
    }
}

} // namespace tov
