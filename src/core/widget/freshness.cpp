/*
 * Decides when a widget may try its server again and how far the picture it shows can be trusted.
 * RetryAfterSeconds and BackOffMs feed TryGate: Tried updates it after a refresh, and TimedTryDue
 * consults it on each timer tick. PictureTrust takes the same outcomes separately to judge
 * staleness and build the hint line. AgoText and FailureText put that line into words.
 */
#include "core/widget/freshness.h"

#include "core/http/http_date.h"
#include "core/text/ascii.h"
#include "core/text/digits.h"

#include <algorithm>

namespace tov {

namespace {

std::string Count(std::uint64_t n, const char* unit) {
    // The unit gets an "s" unless the count is exactly 1, so Count(0, "minute") is "0 minutes".
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

} // namespace

std::optional<std::uint32_t> RetryAfterSeconds(const std::string& value, const std::string& date,
                                               std::int64_t nowUnixSeconds) {
    const std::string text = TrimBlanks(value);
    const LeadingDigits digits = ReadLeadingDigits(text);
    // Only a value made wholly of digits counts as seconds: "120" gives 120, while "120s" goes on
    // to the date parser.
    if (digits.count > 0 && digits.count == text.size()) {
        return static_cast<std::uint32_t>(digits.ValueUpTo(kMaxRetryAfterSeconds));
    }
    const std::optional<std::int64_t> until = ParseHttpDate(text);
    if (!until) {
        return std::nullopt;
    }
    // The answer's Date is preferred; nowUnixSeconds is used only when Date does not parse.
    const std::int64_t from = ParseHttpDate(date).value_or(nowUnixSeconds);
    // A date already past gives a negative difference and so 0; more than a day is cut to 86400.
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(*until - from, 0, kMaxRetryAfterSeconds));
}

std::uint64_t BackOffMs(std::uint64_t periodMs, int failuresInRow) {
    if (failuresInRow <= 0) {
        return 0;
    }
    // Eight periods are the third doubling: no need to shift further.
    const int doublings = std::min(failuresInRow - 1, 3);
    const std::uint64_t wait =
        std::min({periodMs << doublings, periodMs * kMaxBackOffPeriods, kMaxBackOffMs});
    // When the period itself exceeds an hour, the hour cap above would undercut it, so the period
    // is returned.
    return std::max(wait, periodMs);
}

TryGate::TryGate(std::uint64_t periodMs, Draw draw) : periodMs_(periodMs), draw_(std::move(draw)) {}

bool TryGate::TimedTryDue(std::uint64_t now) const {
    // The back-off is counted in ticks, which come a period apart and never quite on time: a
    // tick within a tenth of a period of the try time is the one meant. A server's own word
    // is kept to the letter.
    return now >= heldUntil_ && now + periodMs_ / 10 >= backOffUntil_;
}

void TryGate::Tried(const RefreshOutcome& outcome, std::uint64_t startedAt, std::uint64_t now,
                    std::int64_t nowUnixSeconds) {
    // A success clears the failure count and both holds together.
    if (outcome.Succeeded()) {
        failures_ = 0;
        backOffUntil_ = 0;
        heldUntil_ = 0;
        return;
    }
    ++failures_;
    // A random tenth either way, so that widgets started together drift apart.
    const auto wait = static_cast<std::int64_t>(BackOffMs(periodMs_, failures_));
    const std::int64_t tenths = static_cast<std::int64_t>(draw_(2001)) - 1000; // -1000..1000
    // tenths counts ten-thousandths of the wait, so the wait lands between 0.9 and 1.1 of itself:
    // for 120000 with tenths -1000, that is 108000. It runs from when the refresh started.
    backOffUntil_ = startedAt + static_cast<std::uint64_t>(wait + wait * tenths / 10000);
    // Only 503 and 429 answers may hold tries back. The max keeps an earlier hold that reaches
    // further.
    if (outcome.Status == 503 || outcome.Status == 429) {
        if (const auto seconds =
                RetryAfterSeconds(outcome.RetryAfter, outcome.Date, nowUnixSeconds)) {
            // The seconds become milliseconds counted from when the refresh ended.
            heldUntil_ = std::max(heldUntil_, now + std::uint64_t{*seconds} * 1000);
        }
    }
}

void PictureTrust::Refreshed(const RefreshOutcome& outcome, std::uint64_t now) {
    refreshed_ = true;
    last_ = outcome;
    if (outcome.Succeeded()) {
        confirmed_ = true;
        confirmedAt_ = now;
    }
}

bool PictureTrust::Stale(std::uint64_t now, std::uint64_t periodMs) const {
    // Needs a confirmation at some point and a failed last refresh. With a period of 60000
    // confirmed at 0, it is stale from 120001 on.
    return confirmed_ && refreshed_ && !last_.Succeeded() && now - confirmedAt_ > 2 * periodMs;
}

std::string PictureTrust::HintLine(std::uint64_t now, const std::string& confirmedTime) const {
    if (!refreshed_) {
        return {};
    }
    if (last_.Succeeded()) {
        // The last refresh succeeded, so confirmedAt_ is that refresh's own time.
        return "Updated " + confirmedTime + ", " + AgoText(now - confirmedAt_);
    }
    const std::string since = confirmed_ ? "Not updated since " + confirmedTime : "Not updated yet";
    return since + ": " + FailureText(last_);
}

std::string AgoText(std::uint64_t elapsedMs) {
    const std::uint64_t minutes = elapsedMs / 60000;
    const std::uint64_t hours = minutes / 60;
    const std::uint64_t days = hours / 24;
    if (minutes == 0) {
        return "just now";
    }
    if (hours == 0) {
        return Count(minutes, "minute") + " ago";
    }
    if (days == 0) {
        return Count(hours, "hour") + " ago";
    }
    return Count(days, "day") + " ago";
}

std::string FailureText(const RefreshOutcome& outcome) {
    switch (outcome.Failure) {
    case RefreshFailure::Status:
        return "the server said " + std::to_string(outcome.Status);
    case RefreshFailure::NoAnswer:
        // A wait under one second is still reported as "1 second".
        return "no answer in " +
               Count(static_cast<std::uint64_t>(std::max(outcome.WaitedSeconds, 1)), "second");
    case RefreshFailure::NameNotFound:
        return "the server's name was not found";
    case RefreshFailure::NotConnected:
        return "the server could not be reached";
    case RefreshFailure::ConnectionBroken:
        return "the connection broke off";
    case RefreshFailure::HttpsOff:
        return "the address is https, which is switched off";
    case RefreshFailure::NotAPicture:
        return "the answer is not a picture";
    case RefreshFailure::NotStored:
        return "the picture could not be saved on this computer";
    case RefreshFailure::None:
        break;
    }
    // RefreshFailure::None and any value the switch does not name get this generic wording.
    return "the refresh failed";
}

std::string HintWithLine(const std::string& hint, const std::string& line) {
    // The line goes under the hint after a Windows-style "\r\n" break.
    return line.empty() ? hint : hint + "\r\n" + line;
}

} // namespace tov
