#include "core/widget/pause.h"

#include <iterator>

namespace tov {

namespace {

// The waits before each further catch-up attempt: four within the first minute when the
// attempts fail at once, fewer when they take their time.
constexpr std::uint32_t kRetryDelaysMs[] = {5000, 10000, 15000, 20000};

PauseStep RefreshNow() {
    PauseStep step;
    step.refresh = true;
    return step;
}

} // namespace

PauseStep Pause::Tick() {
    if (Away()) {
        missed_ = true;
        return {};
    }
    return RefreshNow();
}

PauseStep Pause::SessionLocked(bool locked, std::uint64_t now) {
    const bool wasAway = Away();
    locked_ = locked;
    return Presence(wasAway, now);
}

PauseStep Pause::SessionConnected(bool connected, std::uint64_t now) {
    const bool wasAway = Away();
    disconnected_ = !connected;
    return Presence(wasAway, now);
}

PauseStep Pause::DisplayChanged(DisplayReport report, std::uint32_t state, std::uint64_t now) {
    const bool wasAway = Away();
    // A dimmed display is still read; a value unknown to us never makes the widget rest.
    (report == DisplayReport::Console ? console_ : session_) =
        state == 0 ? Display::Off : Display::On;
    return Presence(wasAway, now);
}

bool Pause::DisplaysOff() const {
    const bool heard = console_ != Display::Unheard || session_ != Display::Unheard;
    return heard && console_ != Display::On && session_ != Display::On;
}

PauseStep Pause::Presence(bool wasAway, std::uint64_t now) {
    if (!wasAway || Away() || suspended_) {
        return {};
    }
    if (resumePending_) {
        return StartCatchUp(now);
    }
    if (missed_) {
        missed_ = false;
        return RefreshNow();
    }
    return {};
}

PauseStep Pause::Suspending() {
    suspended_ = true;
    catchingUp_ = false;
    PauseStep step;
    step.retry = PauseStep::Retry::Stop;
    return step;
}

PauseStep Pause::Resumed(std::uint64_t now) {
    suspended_ = false;
    if (Away()) {
        resumePending_ = true;
        catchingUp_ = false;
        PauseStep step;
        step.retry = PauseStep::Retry::Stop;
        return step;
    }
    return StartCatchUp(now);
}

PauseStep Pause::StartCatchUp(std::uint64_t now) {
    resumePending_ = false;
    missed_ = false;
    catchingUp_ = true;
    resumedAt_ = now;
    retries_ = 0;
    PauseStep step = RefreshNow();
    step.retry = PauseStep::Retry::Stop;
    return step;
}

PauseStep Pause::NetworkChanged() {
    if (!lastUnanswered_) {
        return {};
    }
    if (Away()) {
        missed_ = true;
        return {};
    }
    return RefreshNow();
}

PauseStep Pause::RetryDue() {
    if (!catchingUp_) {
        return {};
    }
    if (Away()) {
        // Tried again once someone can see it, with a fresh minute.
        catchingUp_ = false;
        resumePending_ = true;
        return {};
    }
    return RefreshNow();
}

PauseStep Pause::Refreshed(bool answered, std::uint64_t now) {
    lastUnanswered_ = !answered;
    if (!catchingUp_) {
        return {};
    }
    PauseStep step;
    if (!answered && retries_ < static_cast<int>(std::size(kRetryDelaysMs))) {
        const std::uint32_t delay = kRetryDelaysMs[retries_];
        if (now + delay <= resumedAt_ + kCatchUpWindowMs) {
            ++retries_;
            step.retry = PauseStep::Retry::Start;
            step.retryInMs = delay;
            return step;
        }
    }
    // Answered, or the minute is over: the schedule goes on.
    catchingUp_ = false;
    step.retry = PauseStep::Retry::Stop;
    return step;
}

} // namespace tov
