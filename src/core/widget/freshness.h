#pragma once

// How far the shown picture can be trusted, and how often a widget may ask its server: the
// pace of timed tries after failures and a busy server's Retry-After, the mark of an old
// picture, and the hint's line that says when the picture was last confirmed.

#include "core/widget/refresh.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tov {

inline constexpr std::uint32_t kMaxRetryAfterSeconds = 86400;
inline constexpr std::uint64_t kMaxBackOffMs = 3600000;
inline constexpr int kMaxBackOffPeriods = 8;

// A Retry-After value as the seconds to wait: a number of seconds or an HTTP date, which is
// measured against the answer's Date when that parses (the server's own clock), else against
// nowUnixSeconds. Bounded to a day; a date already past is 0; nothing for anything else.
std::optional<std::uint32_t> RetryAfterSeconds(const std::string& value, const std::string& date,
                                               std::int64_t nowUnixSeconds);

// The wait after the n-th failure in a row, before the random part: the period doubled for
// each failure after the first, at most eight periods and an hour, never less than the period.
std::uint64_t BackOffMs(std::uint64_t periodMs, int failuresInRow);

// Whether the widget's timer tick may fetch. The timer keeps ticking at the period; a tick
// before the next try time fetches nothing. Times are milliseconds of a steady clock.
class TryGate {
public:
    // A uniform integer in [0, bound): RandomSource::Below in the widget.
    using Draw = std::function<std::uint32_t(std::uint32_t bound)>;

    TryGate(std::uint64_t periodMs, Draw draw);

    void SetPeriod(std::uint64_t periodMs) { periodMs_ = periodMs; }

    bool TimedTryDue(std::uint64_t now) const;

    // After every refresh, whoever asked for it (a refresh the user asked for is not gated,
    // but it counts). startedAt is when it began, now when it ended; nowUnixSeconds is the
    // wall clock, for a Retry-After given as a date.
    void Tried(const RefreshOutcome& outcome, std::uint64_t startedAt, std::uint64_t now,
               std::int64_t nowUnixSeconds);

    int FailuresInRow() const { return failures_; }
    // The earliest time of the next timed try by the back-off (random part included) and by a
    // server's Retry-After; 0 when nothing holds the tries back.
    std::uint64_t BackOffUntil() const { return backOffUntil_; }
    std::uint64_t HeldUntil() const { return heldUntil_; }

private:
    std::uint64_t periodMs_;
    Draw draw_;
    int failures_ = 0;
    std::uint64_t backOffUntil_ = 0;
    std::uint64_t heldUntil_ = 0;
};

// What the refreshes have confirmed of the shown picture.
class PictureTrust {
public:
    // After every refresh, whoever asked for it.
    void Refreshed(const RefreshOutcome& outcome, std::uint64_t now);

    // Not confirmed for more than two periods while the last refresh failed; never the
    // placeholder, which no server has confirmed.
    bool Stale(std::uint64_t now, std::uint64_t periodMs) const;

    // The hint's line: when the picture was last confirmed (confirmedTime is that time as the
    // platform writes it for the user), or why it has not been since. Empty before the first
    // refresh ends.
    std::string HintLine(std::uint64_t now, const std::string& confirmedTime) const;

    bool EverConfirmed() const { return confirmed_; }
    std::uint64_t ConfirmedAt() const { return confirmedAt_; }

private:
    bool confirmed_ = false;
    std::uint64_t confirmedAt_ = 0;
    bool refreshed_ = false;
    RefreshOutcome last_;
};

// "just now", "1 minute ago", "5 minutes ago", "1 hour ago", "3 hours ago", "2 days ago".
std::string AgoText(std::uint64_t elapsedMs);

// Why a refresh failed, in words a user understands: "the server said 503".
std::string FailureText(const RefreshOutcome& outcome);

// The hint with the line under it; the hint alone when the line is empty.
std::string HintWithLine(const std::string& hint, const std::string& line);

} // namespace tov
