#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tov::win32 {

// The wall-clock time (UTC) at which a steady tick fell, from a tick and the wall clock read
// together now: the tick's distance back from now, taken off now's wall clock. A tick from
// the future counts as now. The steady ticks are GetTickCount64's milliseconds.
FILETIME WallClockAtTick(std::uint64_t tick, std::uint64_t nowTick, const FILETIME& nowUtc);

// A UTC time as the user writes the time of day, without seconds ("14:05", "2:05 PM"), in the
// ANSI code page the widget's text lives in; empty when the system cannot write it.
std::string ShortTimeText(const FILETIME& utc);

// When the tick fell, as ShortTimeText writes it: what the hint's line says a picture was last
// confirmed at.
std::string TickTimeText(std::uint64_t tick);

} // namespace tov::win32
