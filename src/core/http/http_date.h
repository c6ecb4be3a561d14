#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tov {

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);

int DaysInMonth(std::int64_t year, int month);

// An HTTP date in any of its three forms ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday,
// 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994") as seconds since 1970 UTC; nothing
// for anything else.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);

} // namespace tov
