#include "win32/os/local_time.h"

namespace tov::win32 {

namespace {

constexpr std::uint64_t kFileTimeUnitsPerMs = 10000;

} // namespace

FILETIME WallClockAtTick(std::uint64_t tick, std::uint64_t nowTick, const FILETIME& nowUtc) {
    ULARGE_INTEGER now{};
    now.LowPart = nowUtc.dwLowDateTime;
    now.HighPart = nowUtc.dwHighDateTime;
    const std::uint64_t backMs = tick < nowTick ? nowTick - tick : 0;
    const std::uint64_t back = backMs * kFileTimeUnitsPerMs;
    now.QuadPart = back < now.QuadPart ? now.QuadPart - back : 0;
    FILETIME at{};
    at.dwLowDateTime = now.LowPart;
    at.dwHighDateTime = now.HighPart;
    return at;
}

std::string ShortTimeText(const FILETIME& utc) {
    SYSTEMTIME universal{};
    SYSTEMTIME local{};
    // The zone's rules for that date, not today's: a time before a change of summer time.
    if (!FileTimeToSystemTime(&utc, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
        return {};
    }
    char text[64] = {};
    const int written = GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, text,
                                       static_cast<int>(sizeof text));
    return written > 0 ? std::string(text) : std::string();
}

std::string TickTimeText(std::uint64_t tick) {
    // Both clocks read together, so the distance back is the tick's alone.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t nowTick = GetTickCount64();
    return ShortTimeText(WallClockAtTick(tick, nowTick, now));
}

} // namespace tov::win32
