#include "core/widget/instance_id.h"

#include "core/text/error.h"

#include <cstring>

namespace tov {

std::string NewInstanceId(uint32_t tickCount) {
    return std::to_string(tickCount);
}

void CheckInstanceId(const std::string& id) {
    bool valid = id != "." && id != "..";
    for (unsigned char c : id) {
        valid = valid && c >= 32 && std::strchr("\\/:*?\"<>|", c) == nullptr;
    }
    if (!valid) {
        throw Error("'" + id + "' is not a valid instance identifier");
    }
}

} // namespace tov
