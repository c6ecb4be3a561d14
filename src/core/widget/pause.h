#pragma once

#include <cstdint>

namespace tov {

// What the widget does after an event of the pause rules: refresh now or not, and what becomes
// of the catch-up timer (a one-shot timer that exists only in the first minute after a resume).
struct PauseStep {
    enum class Retry { Keep, Start, Stop };

    bool refresh = false;
    Retry retry = Retry::Keep;
    std::uint32_t retryInMs = 0; // with Retry::Start

    bool operator==(const PauseStep&) const = default;
};

// The first minute after a resume, in which a catch-up that found no network is tried again.
inline constexpr std::uint64_t kCatchUpWindowMs = 60000;

// The two reports of the displays: the console's and the session's (they differ in a remote
// session). Their values: 0 off, 1 on, 2 dimmed.
enum class DisplayReport { Console, Session };

// Timed refreshes rest while nobody can see the widget (the session locked or disconnected,
// every display off) while the schedule goes on; on return one refresh catches up on the ticks
// that fell due. After a resume one refresh runs as soon as someone can see it, tried again a
// few times within the first minute while no server answers. A refresh that got no answer is
// run again at once when the network changes. Times are milliseconds of a steady clock.
class Pause {
public:
    bool Away() const { return locked_ || disconnected_ || DisplaysOff(); }

    // The refresh timer's tick: whether it fetches.
    PauseStep Tick();
    PauseStep SessionLocked(bool locked, std::uint64_t now);
    PauseStep SessionConnected(bool connected, std::uint64_t now);
    PauseStep DisplayChanged(DisplayReport report, std::uint32_t state, std::uint64_t now);
    PauseStep Suspending();
    PauseStep Resumed(std::uint64_t now);
    PauseStep NetworkChanged();
    PauseStep RetryDue();
    // After every refresh, whoever asked for it: whether any server answered.
    PauseStep Refreshed(bool answered, std::uint64_t now);

private:
    bool DisplaysOff() const;
    PauseStep Presence(bool wasAway, std::uint64_t now);
    PauseStep StartCatchUp(std::uint64_t now);

    bool locked_ = false;
    bool disconnected_ = false;
    // Per report: not yet heard, on (or dimmed) or off. Off only while every report heard says
    // so: a remote session's display is on while the console's is off.
    enum class Display { Unheard, On, Off };
    Display console_ = Display::Unheard;
    Display session_ = Display::Unheard;
    // A tick fell due (or the network came back) while away.
    bool missed_ = false;
    // A resume happened while away: the catch-up waits for the return.
    bool resumePending_ = false;
    // Between a suspend and its resume: a return then waits for the resume's catch-up, which
    // would otherwise follow it at once.
    bool suspended_ = false;
    bool catchingUp_ = false;
    std::uint64_t resumedAt_ = 0;
    int retries_ = 0;
    bool lastUnanswered_ = false;
};

} // namespace tov
