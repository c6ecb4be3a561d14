#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace tov {

// Move-only owner of a handle-like value: Close(value) lets it go, None is the value that means
// "nothing held". A typed owner is one line: Unique<HKEY, ::RegCloseKey>. A pointer's None may be
// an integer (INVALID_HANDLE_VALUE is -1), as a template argument cannot be a cast pointer.
template <typename T, auto Close, auto None = T{}> class Unique {
public:
    Unique() = default;
    explicit Unique(T value) : value_(value) {}
    Unique(Unique&& other) noexcept : value_(std::exchange(other.value_, NoneValue())) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.value_, NoneValue()));
        }
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    ~Unique() { Reset(); }

    T Get() const { return value_; }
    explicit operator bool() const { return !IsNone(value_); }
    T Release() { return std::exchange(value_, NoneValue()); }
    // Where a function hands out a new value through a pointer: what is held goes first, so a
    // value already held is never leaked by being written over.
    T* Put() {
        Reset();
        return &value_;
    }
    void Reset(T value = NoneValue()) {
        if (!IsNone(value_)) {
            Close(value_);
        }
        value_ = value;
    }

    static T NoneValue() {
        if constexpr (std::is_pointer_v<T> && std::is_integral_v<decltype(None)>) {
            return reinterpret_cast<T>(static_cast<std::intptr_t>(None));
        } else {
            return T(None);
        }
    }

private:
    // Handles that are structs (SSPI's) have no ==; their bytes say it.
    static bool IsNone(const T& value) {
        const T none = NoneValue();
        if constexpr (std::equality_comparable<T>) {
            return value == none;
        } else {
            static_assert(std::has_unique_object_representations_v<T>);
            return std::memcmp(&value, &none, sizeof(T)) == 0;
        }
    }

    T value_ = NoneValue();
};

// Runs a cleanup at scope end, also when the scope is left by an exception, unless release()
// was called first (the work it would undo succeeded). Unnamed, it would run at once: hence
// [[nodiscard]].
template <typename F> class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F cleanup) : cleanup_(std::move(cleanup)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (armed_) {
            cleanup_();
        }
    }

    void release() { armed_ = false; }

private:
    F cleanup_;
    bool armed_ = true;
};

} // namespace tov
