#pragma once

#include <windows.h>

#include <type_traits>

namespace tov::win32 {

// A function of a library looked up at run time (one newer than the oldest system we run on, or
// one not worth loading before it is needed), as the pointer type the caller names; null when
// the library or the function is not there. The one cast GetProcAddress needs lives here.
// Name the type from the system's own declaration, decltype(&::Function), wherever the headers
// have one, so that a wrong type cannot be written.
template <typename FunctionPointer> FunctionPointer LateBound(HMODULE library, const char* name) {
    static_assert(std::is_pointer_v<FunctionPointer> &&
                  std::is_function_v<std::remove_pointer_t<FunctionPointer>>);
    if (library == nullptr) {
        return nullptr;
    }
    // Through a function pointer of no type: the cast between function types is the defined one.
    return reinterpret_cast<FunctionPointer>(
        reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
}

// A system library loaded from the system folder only, never from beside the program.
inline HMODULE SystemLibrary(const char* name) {
    return ::LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace tov::win32
