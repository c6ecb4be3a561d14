/*
 * Parses an HTTP date into seconds since 1970 UTC. Words cuts the text at spaces, commas, hyphens
 * and tabs, and a leading weekday is dropped. The first word left then picks the order: month
 * first (asctime) or day first. Month, Number and TimeOfDay check each field, and DaysInMonth
 * refuses a day the month lacks. DaysFromCivil turns the date into a day count, which is scaled to
 * seconds and added to the time of day.
 */
#include "core/http/http_date.h"

#include "core/text/ascii.h"
#include "core/text/digits.h"

#include <array>
#include <string>
#include <vector>

namespace tov {

namespace {

// Runs of separators give no empty words, and the loop goes one step past the end so that the last
// word is flushed; "06-Nov-94" gives "06", "Nov" and "94".
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || text[i] == ' ' || text[i] == ',' ||
                               text[i] == '-' || text[i] == '\t';
        if (separator) {
            if (i > begin) {
                words.push_back(text.substr(begin, i - begin));
            }
            begin = i + 1;
        }
    }
    return words;
}

std::optional<int> Month(std::string_view word) {
    static constexpr std::array<const char*, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (AsciiEqualsNoCase(word, kMonths[i])) {
            return static_cast<int>(i) + 1;
        }
    }
    return std::nullopt;
}

// The length bounds are what keep a time field to exactly two digits and a year to two or four.
std::optional<int> Number(std::string_view word, std::size_t minDigits, std::size_t maxDigits) {
    if (word.size() < minDigits || word.size() > maxDigits) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> value = DigitsValue(word, 9999);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// "hh:mm:ss" as seconds of the day.
std::optional<int> TimeOfDay(std::string_view word) {
    if (word.size() != 8 || word[2] != ':' || word[5] != ':') {
        return std::nullopt;
    }
    const auto hour = Number(word.substr(0, 2), 2, 2);
    const auto minute = Number(word.substr(3, 2), 2, 2);
    const auto second = Number(word.substr(6, 2), 2, 2);
    // A second of 60 passes, so a leap second is taken.
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    return (*hour * 60 + *minute) * 60 + *second;
}

} // namespace

// Counts years from March, so that the leap day falls at the end of a year, in 400-year eras of
// 146097 days, then shifts the count so that 1970-01-01 is day 0. Traced for 1994-11-06: era 4,
// yearOfEra 394, dayOfYear 250 and dayOfEra 144155, giving 584388 + 144155 - 719468 = 9075.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    // Floors the division for negative years, where plain integer division would round toward
    // zero.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int DaysInMonth(std::int64_t year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1 to 12 or the index falls outside the table; ParseHttpDate passes only months
    // that Month returned.
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
    std::vector<std::string_view> words = Words(text);
    // The weekday says nothing the date does not.
    if (!words.empty() && IsAsciiLetter(words.front()[0]) && !Month(words.front())) {
        words.erase(words.begin());
    }
    if (words.size() < 4) {
        return std::nullopt;
    }
    std::optional<int> day;
    std::optional<int> month;
    std::optional<int> year;
    std::optional<int> time;
    std::size_t used = 4;
    if (Month(words[0])) { // asctime: month day time year
        month = Month(words[0]);
        day = Number(words[1], 1, 2);
        time = TimeOfDay(words[2]);
        year = Number(words[3], 4, 4);
    } else { // day month year time, then the zone
        day = Number(words[0], 1, 2);
        month = Month(words[1]);
        // A three-digit year is refused here, since Number alone would take it.
        year = words[2].size() == 3 ? std::nullopt : Number(words[2], 2, 4);
        time = TimeOfDay(words[3]);
        // Two-digit years pivot at 70: "94" becomes 1994 and "05" becomes 2005.
        if (year && words[2].size() == 2) {
            *year += *year < 70 ? 2000 : 1900;
        }
        // Only GMT or UTC counts as a fifth word; any other zone leaves used at 4, so the count
        // check refuses the date, while four words with no zone pass.
        if (words.size() == 5 &&
            (AsciiEqualsNoCase(words[4], "GMT") || AsciiEqualsNoCase(words[4], "UTC"))) {
            used = 5;
        }
    }
    if (!day || !month || !year || !time || used != words.size()) {
        return std::nullopt;
    }
    const int y = *year;
    const int m = *month;
    const int d = *day;
    if (d < 1 || d > DaysInMonth(y, m)) {
        return std::nullopt;
    }
    // For "Sun, 06 Nov 1994 08:49:37 GMT" this gives 9075 * 86400 + 31777 = 784111777.
    return DaysFromCivil(y, m, d) * 86400 + *time;
}

} // namespace tov
