/*
 * Pins down, through table-driven cases, how the widget judges the freshness of a fetched picture.
 * It covers parsing HTTP dates and Retry-After values, doubling the back-off after failures,
 * letting timed tries through a TryGate, and marking and describing a picture with PictureTrust.
 * The helpers Failure, Success and Failed build RefreshOutcome values, which are fed in time order
 * to TryGate::Tried or PictureTrust::Refreshed before TimedTryDue, BackOffUntil, Stale or HintLine
 * is checked. Gate and trust times are milliseconds from an arbitrary start, while HTTP dates are
 * seconds since the Unix epoch. Each parameterised suite names its cases from their name field.
 */
#include "core/http/http_date.h"
#include "core/settings/random.h"
#include "core/widget/freshness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tov {
namespace {

constexpr std::int64_t kNov6 = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT

// One parse case; an empty seconds means the text must be rejected rather than read as some nearby
// date.
struct DateCase {
    const char* name;
    const char* text;
    std::optional<std::int64_t> seconds;
};

class HttpDates : public ::testing::TestWithParam<DateCase> {};

// The first three cases give the same instant in the three accepted forms, so all must yield
// kNov6.
TEST_P(HttpDates, ParseInAllThreeForms) {
    EXPECT_EQ(ParseHttpDate(GetParam().text), GetParam().seconds);
}

// The rejected cases check the calendar (29 February only in leap years, no 31 November), the hour
// range up to 23, GMT as the only zone, that a time is required, and that no text may follow. The
// two-digit year 04 must be read as 2004, not 1904.
INSTANTIATE_TEST_SUITE_P(
    Freshness, HttpDates,
    ::testing::Values(DateCase{"Fixdate", "Sun, 06 Nov 1994 08:49:37 GMT", kNov6},
                      DateCase{"Rfc850", "Sunday, 06-Nov-94 08:49:37 GMT", kNov6},
                      DateCase{"Asctime", "Sun Nov  6 08:49:37 1994", kNov6},
                      DateCase{"TwoDigitYearAfter2000", "Thu, 01-Jan-04 00:00:00 GMT", 1072915200},
                      DateCase{"LeapDay", "Tue, 29 Feb 2028 12:00:00 GMT", 1835438400},
                      DateCase{"NoLeapDay", "Thu, 29 Feb 2027 12:00:00 GMT", std::nullopt},
                      DateCase{"DayOutOfMonth", "Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
                      DateCase{"HourOutOfDay", "Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
                      DateCase{"OtherZone", "Sun, 06 Nov 1994 08:49:37 PST", std::nullopt},
                      DateCase{"NoTime", "Sun, 06 Nov 1994", std::nullopt},
                      DateCase{"TrailingWords", "Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},
                      DateCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// One Retry-After case; date is empty when the answer carried no Date header, and an empty seconds
// means the value is ignored.
struct RetryAfterCase {
    const char* name;
    const char* value;
    const char* date; // the answer's Date
    std::optional<std::uint32_t> seconds;
};

class RetryAfter : public ::testing::TestWithParam<RetryAfterCase> {};

// The widget's clock stands at kNov6 throughout.
TEST_P(RetryAfter, IsSecondsOrADateBoundedToADay) {
    // The third argument is our clock in seconds since the epoch, used for a dated value when no
    // usable Date header comes with it.
    EXPECT_EQ(RetryAfterSeconds(GetParam().value, GetParam().date, kNov6), GetParam().seconds);
}

// Values must be whole, non-negative seconds, and surrounding spaces are allowed. Anything above a
// day is clamped to kMaxRetryAfterSeconds rather than rejected, even one too long for any integer.
// A date counts from the server's Date when that parses, else from our clock: 10:00:30 against a
// Date of 10:00:00 gives 30 whatever our clock says, while 08:50:37 with the Date "yesterday"
// falls back to kNov6 and gives 60. A past date gives 0.
INSTANTIATE_TEST_SUITE_P(
    Freshness, RetryAfter,
    ::testing::Values(
        RetryAfterCase{"Seconds", "120", "", 120}, RetryAfterCase{"Zero", " 0 ", "", 0},
        RetryAfterCase{"PastADay", "86401", "", kMaxRetryAfterSeconds},
        RetryAfterCase{"Huge", "99999999999999999999999", "", kMaxRetryAfterSeconds},
        RetryAfterCase{"Negative", "-5", "", std::nullopt},
        RetryAfterCase{"Fraction", "1.5", "", std::nullopt},
        RetryAfterCase{"Word", "soon", "", std::nullopt},
        RetryAfterCase{"Empty", "", "", std::nullopt},
        RetryAfterCase{"DateAgainstOurClock", "Sun, 06 Nov 1994 08:51:37 GMT", "", 120},
        // The server's clock may be off from ours: its Date says what its date means.
        RetryAfterCase{"DateAgainstTheServersClock", "Sun, 06 Nov 1994 10:00:30 GMT",
                       "Sun, 06 Nov 1994 10:00:00 GMT", 30},
        RetryAfterCase{"BadDateHeaderIgnored", "Sun, 06 Nov 1994 08:50:37 GMT", "yesterday", 60},
        RetryAfterCase{"DatePast", "Sat, 05 Nov 1994 08:49:37 GMT", "", 0},
        RetryAfterCase{"DateAWeekAway", "Sun, 13 Nov 1994 08:49:37 GMT", "",
                       kMaxRetryAfterSeconds}),
    [](const auto& info) { return std::string(info.param.name); });

// Gate and back-off times are in milliseconds.
constexpr std::uint64_t kSecond = 1000;
constexpr std::uint64_t kMinute = 60 * kSecond;

// waits lists the expected BackOffMs for 1, 2, 3, ... failures in a row.
struct BackOffCase {
    const char* name;
    std::uint64_t periodMs;
    std::vector<std::uint64_t> waits; // after the 1st, 2nd, ... failure in a row
};

class BackOff : public ::testing::TestWithParam<BackOffCase> {};

TEST_P(BackOff, DoublesUpToEightPeriodsAndAnHour) {
    std::vector<std::uint64_t> waits;
    for (int n = 1; n <= static_cast<int>(GetParam().waits.size()); ++n) {
        waits.push_back(BackOffMs(GetParam().periodMs, n));
    }
    EXPECT_EQ(waits, GetParam().waits);
}

// The wait starts at one period and doubles per failure, clamped to the smaller of eight periods
// and an hour but never below one period. So 3 min stops at 24 min, 10 min stops at 60 because 80
// would pass the hour, and 90 min stays at 90 because the hour bound lies below the period.
INSTANTIATE_TEST_SUITE_P(
    Freshness, BackOff,
    ::testing::Values(
        BackOffCase{"EightPeriods",
                    3 * kMinute,
                    {3 * kMinute, 6 * kMinute, 12 * kMinute, 24 * kMinute, 24 * kMinute}},
        BackOffCase{
            "AnHour", 10 * kMinute, {10 * kMinute, 20 * kMinute, 40 * kMinute, 60 * kMinute}},
        BackOffCase{"NeverLessThanThePeriod", 90 * kMinute, {90 * kMinute, 90 * kMinute}},
        BackOffCase{
            "ShortPeriod", 2 * kSecond, {2 * kSecond, 4 * kSecond, 8 * kSecond, 16 * kSecond}}),
    [](const auto& info) { return std::string(info.param.name); });

// A large count must not overflow the doubling: 30 s is clamped at eight periods, 4 min, and zero
// failures means no wait.
TEST(BackOff, ManyFailuresStayAtTheBound) {
    EXPECT_EQ(BackOffMs(30 * kSecond, 1000), 4 * kMinute);
    EXPECT_EQ(BackOffMs(30 * kSecond, 0), 0u);
}

// Builds a failed outcome: status 0 gives a connection that could not be made, any other status
// gives a server answer with that status and Retry-After text.
RefreshOutcome Failure(int status = 500, std::string retryAfter = "") {
    RefreshOutcome outcome;
    outcome.Failure = status == 0 ? RefreshFailure::NotConnected : RefreshFailure::Status;
    outcome.Status = status;
    outcome.RetryAfter = std::move(retryAfter);
    return outcome;
}

// Builds a successful outcome: 200 for a new picture, 304 for one the server says has not changed.
RefreshOutcome Success(RefreshEnd end = RefreshEnd::Updated) {
    RefreshOutcome outcome;
    outcome.End = end;
    outcome.Status = end == RefreshEnd::Updated ? 200 : 304;
    return outcome;
}

// The widget's timer: ticks a period apart; a due tick tries and gets the next answer.
std::vector<int> TriedTicks(TryGate& gate, std::uint64_t periodMs, int ticks,
                            const std::vector<RefreshOutcome>& answers) {
    // Collects the tick numbers at which the gate let a try through.
    std::vector<int> tried;
    for (int tick = 0; tick < ticks; ++tick) {
        const std::uint64_t now = static_cast<std::uint64_t>(tick) * periodMs;
        if (gate.TimedTryDue(now)) {
            // Answers are used in order and the last one repeats once they run out; answers must
            // not be empty, since size() - 1 would wrap.
            const RefreshOutcome& answer = answers[std::min(tried.size(), answers.size() - 1)];
            tried.push_back(tick);
            // The try takes a while: the next wait counts from its start.
            gate.Tried(answer, now, now + periodMs / 3, 0);
        }
    }
    return tried;
}

// Ignores the bound and returns the same number each time, so the random spread of the back-off is
// fixed.
TryGate::Draw Fixed(std::uint32_t draw) {
    return [draw](std::uint32_t) { return draw; };
}

TEST(TryGate, FailuresInARowSkipTicksAndASuccessReturnsToThePeriod) {
    TryGate gate(10 * kSecond, Fixed(1000)); // the middle of the random tenth
    std::vector<RefreshOutcome> answers(7, Failure(0));
    answers.push_back(Success());
    // With a 10 s period the failures wait 10, 20 and 40 s, then 80 s (eight periods), so tries
    // fall at ticks 0, 1, 3, 7, 15, 23, 31 and 39. The success at 39 puts the gate back on every
    // tick. Ticks 1 and 3 are reached only because each wait counts from the try's start, not from
    // its end a third of a period later.
    EXPECT_EQ(TriedTicks(gate, 10 * kSecond, 63, answers),
              (std::vector<int>{0,  1,  3,  7,  15, 23, 31, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62}));
    EXPECT_EQ(gate.FailuresInRow(), 0);
}

// Four failures at a 3 min period give a 24 min wait, and each gate's draw may move it by at most
// a tenth either way.
TEST(TryGate, ARandomTenthEitherWay) {
    const std::uint64_t period = 3 * kMinute;
    const std::uint64_t wait = 24 * kMinute; // the fourth failure's
    std::uint64_t lowest = UINT64_MAX;
    std::uint64_t highest = 0;
    // The fixed seed makes the 200 draws the same on every run.
    RandomSource random(MsSinceMidnight(8, 0, 0, 0), 42);
    for (int widget = 0; widget < 200; ++widget) {
        TryGate gate(period, [&random](std::uint32_t bound) { return random.Below(bound); });
        for (int n = 0; n < 4; ++n) {
            gate.Tried(Failure(), 0, 0, 0);
        }
        // Each try started at 0, so BackOffUntil equals the jittered wait itself.
        lowest = std::min(lowest, gate.BackOffUntil());
        highest = std::max(highest, gate.BackOffUntil());
    }
    EXPECT_GE(lowest, wait - wait / 10);
    EXPECT_LE(highest, wait + wait / 10);
    // The spread must pass a twentieth on both sides, which shows the draw is really applied.
    EXPECT_LT(lowest, wait - wait / 20) << "widgets started together drift apart";
    EXPECT_GT(highest, wait + wait / 20);

    // The two ends of the draw must give exactly the two ends of the tenth: 24 min less 144 s, and
    // 24 min plus 144 s.
    for (const auto& [draw, until] :
         {std::pair{0u, wait - wait / 10}, std::pair{2000u, wait + wait / 10}}) {
        TryGate gate(period, Fixed(draw));
        for (int n = 0; n < 4; ++n) {
            gate.Tried(Failure(), 0, 0, 0);
        }
        EXPECT_EQ(gate.BackOffUntil(), until) << "draw " << draw;
    }
}

// One hold case; firstDueMs is the first 100 ms step at which the gate again allows a timed try.
struct HoldCase {
    const char* name;
    RefreshOutcome answer; // to the try at 0 s, which ends at 1 s
    std::uint64_t firstDueMs;
};

class RetryAfterHold : public ::testing::TestWithParam<HoldCase> {};

// A 2 s period; the gate is asked every 100 ms.
TEST_P(RetryAfterHold, KeepsTimedTriesBackUntilThen) {
    TryGate gate(2 * kSecond, Fixed(1000));
    // The try runs from 0 to 1 s with our clock at kNov6, so a Retry-After counts from 1 s: 10
    // gives 11 s, and a date 30 s after kNov6 gives 31 s.
    gate.Tried(GetParam().answer, 0, 1 * kSecond, kNov6);
    std::uint64_t now = 100;
    // The 48 hour bound ends the search if the gate never opens.
    while (!gate.TimedTryDue(now) && now < 48 * 3600 * kSecond) {
        now += 100;
    }
    EXPECT_EQ(now, GetParam().firstDueMs);
}

// Only 503 and 429 set a hold, and a hold beyond a day is clamped: 100000 becomes 86400, due at
// 86401 s. With no hold, or a shorter one, the first back-off wait governs: 2 s from the start at
// 0, less 200 ms, gives 1800 ms.
INSTANTIATE_TEST_SUITE_P(
    Freshness, RetryAfterHold,
    ::testing::Values(HoldCase{"Unavailable", Failure(503, "10"), 11 * kSecond},
                      HoldCase{"TooManyRequests", Failure(429, "10"), 11 * kSecond},
                      HoldCase{"AsADate", Failure(503, "Sun, 06 Nov 1994 08:50:07 GMT"),
                               31 * kSecond},
                      HoldCase{"AtMostADay", Failure(503, "100000"), 86401 * kSecond},
                      // The back-off's first wait, less the tick's allowance, is longer.
                      HoldCase{"ShorterThanTheBackOff", Failure(503, "0"), 1800},
                      HoldCase{"OtherStatusIgnored", Failure(500, "10"), 1800},
                      HoldCase{"GarbageIgnored", Failure(503, "later"), 1800}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TryGate, AnySuccessEndsTheHold) {
    TryGate gate(2 * kSecond, Fixed(1000));
    // An hour's hold followed by a failure with no Retry-After keeps the gate shut at 60 s.
    gate.Tried(Failure(503, "3600"), 0, 0, 0);
    gate.Tried(Failure(0), 0, 0, 0);
    EXPECT_FALSE(gate.TimedTryDue(60 * kSecond));
    EXPECT_EQ(gate.FailuresInRow(), 2);
    // A success clears both the hold and the failure count, whether a timed try or another refresh
    // brought it.
    gate.Tried(Success(RefreshEnd::NotModified), 0, 0, 0); // the user's Refresh, say
    EXPECT_TRUE(gate.TimedTryDue(60 * kSecond));
    EXPECT_EQ(gate.FailuresInRow(), 0);
}

// A refresh at a time in ms, and whether it succeeded.
struct StaleStep {
    std::uint64_t at;
    bool succeeded;
};

// checkedAt is when Stale is asked; stale is the expected answer.
struct StaleCase {
    const char* name;
    std::vector<StaleStep> refreshes;
    std::uint64_t checkedAt;
    bool stale;
};

class StaleRule : public ::testing::TestWithParam<StaleCase> {};

// A one-minute period.
TEST_P(StaleRule, MarksAPictureUnconfirmedForTwoPeriodsWhileFailing) {
    PictureTrust trust;
    for (const StaleStep& step : GetParam().refreshes) {
        trust.Refreshed(step.succeeded ? Success() : Failure(), step.at);
    }
    EXPECT_EQ(trust.Stale(GetParam().checkedAt, kMinute), GetParam().stale);
}

// A picture is stale once more than two periods have passed since the last success and the latest
// refresh failed: with a success at 0 and failures after it, 2 min is still fresh and 2 min + 1 ms
// is stale. With no success there is no picture to mark, and a later success restarts the count
// from its own time, here from 3 min to 5 min.
INSTANTIATE_TEST_SUITE_P(
    Freshness, StaleRule,
    ::testing::Values(
        StaleCase{"Placeholder",
                  {{0, false}, {kMinute, false}, {2 * kMinute, false}},
                  10 * kMinute,
                  false},
        StaleCase{
            "TwoPeriods", {{0, true}, {kMinute, false}, {2 * kMinute, false}}, 2 * kMinute, false},
        StaleCase{"PastTwoPeriods",
                  {{0, true}, {kMinute, false}, {2 * kMinute, false}},
                  2 * kMinute + 1,
                  true},
        StaleCase{"LastRefreshSucceeded", {{0, true}}, 10 * kMinute, false},
        StaleCase{"GoneAtTheNextSuccess",
                  {{0, true}, {kMinute, false}, {3 * kMinute, true}, {4 * kMinute, false}},
                  5 * kMinute,
                  false},
        StaleCase{"BackAfterTheSuccess",
                  {{0, true}, {kMinute, false}, {3 * kMinute, true}, {4 * kMinute, false}},
                  5 * kMinute + 1,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds a failure of a given kind; seconds fills WaitedSeconds, how long a try went unanswered.
RefreshOutcome Failed(RefreshFailure failure, int status = 0, int seconds = 0) {
    RefreshOutcome outcome;
    outcome.Failure = failure;
    outcome.Status = status;
    outcome.WaitedSeconds = seconds;
    return outcome;
}

// refreshes are applied one minute apart from 0; shownAt is when the line is asked for.
struct HintCase {
    const char* name;
    std::vector<RefreshOutcome> refreshes; // at 0, 1 min, 2 min, ...
    std::uint64_t shownAt;
    const char* line;
};

class HintLines : public ::testing::TestWithParam<HintCase> {};

TEST_P(HintLines, SayWhenAndWhy) {
    PictureTrust trust;
    std::uint64_t at = 0;
    for (const RefreshOutcome& outcome : GetParam().refreshes) {
        trust.Refreshed(outcome, at);
        at += kMinute;
    }
    // The second argument is the text shown as the time of the last success.
    EXPECT_EQ(trust.HintLine(GetParam().shownAt, "14:05"), GetParam().line);
}

// The age counts from the last success, a 304 included, and is floored: 119 min reads as 1 hour
// and 50 h as 2 days, with singular units for 1. After a failure the line gives the latest
// failure's cause instead, as "since" the last success or "yet" without one. A later success
// brings back the age form.
INSTANTIATE_TEST_SUITE_P(
    Freshness, HintLines,
    ::testing::Values(
        HintCase{"BeforeAnyRefresh", {}, 0, ""},
        HintCase{"JustNow", {Success()}, 59 * kSecond, "Updated 14:05, just now"},
        HintCase{"OneMinute", {Success()}, kMinute, "Updated 14:05, 1 minute ago"},
        HintCase{"Minutes",
                 {Success(), Success(RefreshEnd::NotModified)},
                 4 * kMinute,
                 "Updated 14:05, 3 minutes ago"},
        HintCase{"OneHour", {Success()}, 119 * kMinute, "Updated 14:05, 1 hour ago"},
        HintCase{"Hours", {Success()}, 23 * 60 * kMinute, "Updated 14:05, 23 hours ago"},
        HintCase{"Days", {Success()}, 50 * 60 * kMinute, "Updated 14:05, 2 days ago"},
        HintCase{"ServerStatus",
                 {Success(), Failed(RefreshFailure::Status, 503)},
                 kMinute,
                 "Not updated since 14:05: the server said 503"},
        HintCase{"NoAnswer",
                 {Success(), Failed(RefreshFailure::NoAnswer, 0, 60)},
                 kMinute,
                 "Not updated since 14:05: no answer in 60 seconds"},
        HintCase{"NoAnswerInASecond",
                 {Success(), Failed(RefreshFailure::NoAnswer, 0, 1)},
                 kMinute,
                 "Not updated since 14:05: no answer in 1 second"},
        HintCase{"NotAPicture",
                 {Success(), Failed(RefreshFailure::NotAPicture, 200)},
                 kMinute,
                 "Not updated since 14:05: the answer is not a picture"},
        HintCase{"NameNotFound",
                 {Success(), Failed(RefreshFailure::NameNotFound)},
                 kMinute,
                 "Not updated since 14:05: the server's name was not found"},
        HintCase{"Refused",
                 {Success(), Failed(RefreshFailure::NotConnected)},
                 kMinute,
                 "Not updated since 14:05: the server could not be reached"},
        HintCase{"BrokeOff",
                 {Success(), Failed(RefreshFailure::ConnectionBroken)},
                 kMinute,
                 "Not updated since 14:05: the connection broke off"},
        HintCase{"HttpsOff",
                 {Success(), Failed(RefreshFailure::HttpsOff)},
                 kMinute,
                 "Not updated since 14:05: the address is https, which is switched off"},
        HintCase{"NotStored",
                 {Success(), Failed(RefreshFailure::NotStored, 200)},
                 kMinute,
                 "Not updated since 14:05: the picture could not be saved on this computer"},
        HintCase{"NeverUpdated",
                 {Failed(RefreshFailure::Status, 404)},
                 kMinute,
                 "Not updated yet: the server said 404"},
        HintCase{"UpdatedAgain",
                 {Success(), Failed(RefreshFailure::Status, 503), Success(RefreshEnd::NotModified)},
                 2 * kMinute,
                 "Updated 14:05, just now"}),
    [](const auto& info) { return std::string(info.param.name); });

// The status line follows the hint after a CRLF; an empty line leaves the hint unchanged.
TEST(Freshness, HintLineGoesUnderTheHint) {
    EXPECT_EQ(HintWithLine("3 min \"http://a.test/\"", "Updated 14:05, just now"),
              "3 min \"http://a.test/\"\r\nUpdated 14:05, just now");
    EXPECT_EQ(HintWithLine("3 min \"http://a.test/\"", ""), "3 min \"http://a.test/\"");
}

} // namespace
} // namespace tov
