#pragma once

#include <cstddef>
#include <type_traits>

namespace tov {

// Overwrites memory that held key material; the writes are not optimised away.
inline void WipeBytes(void* data, std::size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size-- > 0) {
        *p++ = 0;
    }
}

// Wipes a key held for one operation when the scope ends, whichever way it ends.
template <typename T> class WipeOnExit {
    static_assert(std::is_trivially_copyable_v<T>, "only plain bytes can be wiped");

public:
    explicit WipeOnExit(T& object) : object_(object) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { WipeBytes(&object_, sizeof object_); }

private:
    T& object_;
};

} // namespace tov
