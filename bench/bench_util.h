#pragma once

// What the benchmark programs share: their entry point's error report and, on Windows,
// the clock they time with.

#include <cstdio>
#include <exception>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tov::bench {

// Runs a benchmark's body; an exception becomes one line on stderr and exit code 1.
template <class Body> int RunMain(const char* program, Body body, int argc, char** argv) {
    try {
        return body(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
}

#ifdef _WIN32
inline double NowMs() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / frequency;
}
#endif

} // namespace tov::bench
