/*
 * Drives RefreshPause through scripted events and checks the PauseStep each call returns. Each
 * Script starts on a new RefreshPause and feeds its Lines in order through Apply. Apply maps an
 * Event to one method and passes the line's time, in milliseconds, to the methods that take one.
 * The scripts cover refreshes on ticks while someone is present, one catch-up when the session,
 * connection or displays come back, the retries after a resume, and the refresh on a network
 * change after an unanswered request.
 */
#include "core/widget/refresh_pause.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tov::PauseStep;
using tov::RefreshPause;
using Retry = PauseStep::Retry;

// One event of a script, at a time in seconds; `answered` for Refreshed.
enum class Event {
    Tick,
    Lock,
    Unlock,
    Disconnect,
    Reconnect,
    DisplaysOff,
    DisplayOn,
    Suspend,
    Resume,
    Network,
    RetryDue,
    Answered,
    Unanswered
};

// One step of a script: the event, the second it happens at, and the step the pause must return.
struct Line {
    Event event;
    std::uint64_t second;
    PauseStep expected;
};

// The value-initialized step, expected whenever a call asks for nothing.
const PauseStep kNothing{};
// kRefresh and kCatchUp both refresh and differ only in their retry field. kStop refreshes nothing
// and carries Retry::Stop.
const PauseStep kRefresh{true, Retry::Keep, 0};
const PauseStep kCatchUp{true, Retry::Stop, 0};
const PauseStep kStop{false, Retry::Stop, 0};

// The only expected step that carries a delay: start a retry after ms milliseconds.
PauseStep RetryIn(std::uint32_t ms) {
    return PauseStep{false, Retry::Start, ms};
}

// Tick, Suspending, NetworkChanged and RetryDue take no time, so the line's second matters only
// for the other events.
PauseStep Apply(RefreshPause& pause, Event event, std::uint64_t now) {
    switch (event) {
    case Event::Tick:
        return pause.Tick();
    case Event::Lock:
        return pause.SessionLocked(true, now);
    case Event::Unlock:
        return pause.SessionLocked(false, now);
    case Event::Disconnect:
        return pause.SessionConnected(false, now);
    case Event::Reconnect:
        return pause.SessionConnected(true, now);
    case Event::DisplaysOff:
        return pause.DisplaysOn(false, now);
    case Event::DisplayOn:
        return pause.DisplaysOn(true, now);
    case Event::Suspend:
        return pause.Suspending();
    case Event::Resume:
        return pause.Resumed(now);
    case Event::Network:
        return pause.NetworkChanged();
    case Event::RetryDue:
        return pause.RetryDue();
    case Event::Answered:
        return pause.Refreshed(true, now);
    case Event::Unanswered:
        return pause.Refreshed(false, now);
    }
    // Reached only for a value outside the enumerators, and gives the empty step.
    return {};
}

struct Script {
    std::string what;
    std::vector<Line> lines;
};

// Each script on a fresh state, every line's step checked.
void RunScripts(const std::vector<Script>& scripts) {
    for (const Script& script : scripts) {
        // A new state for each script, so no lock or pending catch-up carries into the next
        // script.
        RefreshPause pause;
        for (std::size_t i = 0; i < script.lines.size(); ++i) {
            const Line& line = script.lines[i];
            // Seconds become milliseconds here, so 180 in a script is passed on as 180000.
            EXPECT_EQ(Apply(pause, line.event, line.second * 1000), line.expected)
                << script.what << ", line " << i;
        }
    }
}

TEST(RefreshPause, RestsWhileAwayAndCatchesUpOnReturn) {
    // A catch-up needs a tick that fell while away. A lock at 10 and an unlock at 20 miss no tick,
    // so the unlock gives nothing. A lock over the tick at 180 gives kRefresh on the unlock, and
    // only once. With both the lock and displays-off set, turning a display on is not enough; only
    // the unlock, which clears the last reason, refreshes.
    const std::vector<Script> scripts = {
        {"ticks fetch while someone looks",
         {{Event::Tick, 0, kRefresh},
          {Event::Answered, 1, kNothing},
          {Event::Tick, 180, kRefresh}}},
        {"locked across ticks: nothing, then one refresh on unlock",
         {{Event::Lock, 0, kNothing},
          {Event::Tick, 180, kNothing},
          {Event::Tick, 360, kNothing},
          {Event::Unlock, 400, kRefresh},
          {Event::Answered, 401, kNothing},
          {Event::Tick, 540, kRefresh}}},
        {"locked between two ticks: nothing to catch up",
         {{Event::Lock, 10, kNothing},
          {Event::Unlock, 20, kNothing},
          {Event::Tick, 180, kRefresh}}},
        {"the catch-up is once only",
         {{Event::Lock, 0, kNothing},
          {Event::Tick, 180, kNothing},
          {Event::Unlock, 200, kRefresh},
          {Event::Lock, 210, kNothing},
          {Event::Unlock, 220, kNothing}}},
        {"disconnected and reconnected",
         {{Event::Disconnect, 0, kNothing},
          {Event::Tick, 180, kNothing},
          {Event::Reconnect, 200, kRefresh}}},
        {"every display off, then one on",
         {{Event::DisplaysOff, 0, kNothing},
          {Event::Tick, 180, kNothing},
          {Event::DisplayOn, 200, kRefresh}}},
        {"still away while any reason stays",
         {{Event::Lock, 0, kNothing},
          {Event::DisplaysOff, 5, kNothing},
          {Event::Tick, 180, kNothing},
          {Event::DisplayOn, 190, kNothing},
          {Event::Tick, 360, kNothing},
          {Event::Unlock, 370, kRefresh}}},
        {"a repeated unlock is no return",
         {{Event::Tick, 0, kRefresh}, {Event::Unlock, 10, kNothing}}},
    };
    RunScripts(scripts);
}

TEST(RefreshPause, AfterResumeRefreshesUntilTheNetworkAnswersWithinAMinute) {
    // Unanswered catch-ups wait 5, 10, 15 and 20 s, so retries come due at 5, 15, 30 and 50 s. The
    // failure at 50 s then gives kStop, and the RetryDue at 70 gives nothing. When failures arrive
    // slowly the minute runs out sooner: the one at 56 s stops after only two retries. A resume
    // into a locked session gives kStop, and the catch-up starts on the unlock at 600. A lock
    // during the catch-up turns the pending retry into nothing, and the unlock starts a fresh
    // minute.
    const std::vector<Script> scripts = {
        {"answered at once",
         {{Event::Suspend, 0, kStop},
          {Event::Resume, 1000, kCatchUp},
          {Event::Answered, 1001, kStop},
          {Event::Network, 1002, kNothing}}},
        {"four retries within the minute, then the schedule",
         {{Event::Resume, 0, kCatchUp},
          {Event::Unanswered, 0, RetryIn(5000)},
          {Event::RetryDue, 5, kRefresh},
          {Event::Unanswered, 5, RetryIn(10000)},
          {Event::RetryDue, 15, kRefresh},
          {Event::Unanswered, 15, RetryIn(15000)},
          {Event::RetryDue, 30, kRefresh},
          {Event::Unanswered, 30, RetryIn(20000)},
          {Event::RetryDue, 50, kRefresh},
          {Event::Unanswered, 50, kStop},
          {Event::RetryDue, 70, kNothing}}},
        {"slow failures leave fewer retries",
         {{Event::Resume, 0, kCatchUp},
          {Event::Unanswered, 30, RetryIn(5000)},
          {Event::RetryDue, 35, kRefresh},
          {Event::Unanswered, 45, RetryIn(10000)},
          {Event::RetryDue, 55, kRefresh},
          {Event::Unanswered, 56, kStop}}},
        {"the network coming back refreshes at once",
         {{Event::Resume, 0, kCatchUp},
          {Event::Unanswered, 0, RetryIn(5000)},
          {Event::Network, 2, kRefresh},
          {Event::Answered, 3, kStop},
          {Event::RetryDue, 5, kNothing}}},
        {"resumed into a locked session: the catch-up waits for the unlock",
         {{Event::Lock, 0, kNothing},
          {Event::Suspend, 1, kStop},
          {Event::Resume, 500, kStop},
          {Event::Tick, 540, kNothing},
          {Event::Unlock, 600, kCatchUp},
          {Event::Unanswered, 600, RetryIn(5000)},
          {Event::RetryDue, 605, kRefresh},
          {Event::Answered, 606, kStop}}},
        {"locked again during the catch-up: a fresh minute on return",
         {{Event::Resume, 0, kCatchUp},
          {Event::Unanswered, 0, RetryIn(5000)},
          {Event::Lock, 2, kNothing},
          {Event::RetryDue, 5, kNothing},
          {Event::Unlock, 300, kCatchUp},
          {Event::Unanswered, 300, RetryIn(5000)}}},
        {"a suspend ends the catch-up",
         {{Event::Resume, 0, kCatchUp},
          {Event::Unanswered, 0, RetryIn(5000)},
          {Event::Suspend, 2, kStop},
          {Event::RetryDue, 5, kNothing}}},
        {"the menu's refresh during the catch-up answers it",
         {{Event::Resume, 0, kCatchUp},
          {Event::Unanswered, 0, RetryIn(5000)},
          {Event::Answered, 3, kStop}}},
    };
    RunScripts(scripts);
}

TEST(RefreshPause, TheNetworkComingBackRefreshesOnlyAfterARefreshWithoutAnswer) {
    // A network change refreshes only while the last refresh is unanswered, and does so each time
    // until one is answered. While locked, the change waits and the unlock gives the refresh.
    const std::vector<Script> scripts = {
        {"after an answer: nothing",
         {{Event::Tick, 0, kRefresh},
          {Event::Answered, 1, kNothing},
          {Event::Network, 5, kNothing}}},
        {"after no answer: once, until one answers",
         {{Event::Tick, 0, kRefresh},
          {Event::Unanswered, 1, kNothing},
          {Event::Network, 5, kRefresh},
          {Event::Unanswered, 6, kNothing},
          {Event::Network, 7, kRefresh},
          {Event::Answered, 8, kNothing},
          {Event::Network, 9, kNothing}}},
        {"while locked: on the unlock",
         {{Event::Tick, 0, kRefresh},
          {Event::Unanswered, 1, kNothing},
          {Event::Lock, 2, kNothing},
          {Event::Network, 5, kNothing},
          {Event::Unlock, 9, kRefresh}}},
    };
    RunScripts(scripts);
}

} // namespace
