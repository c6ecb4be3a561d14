/*
 * Drives tov::Pause through scripted events and checks the PauseStep each call returns: whether to
 * refresh now, and whether to keep, start or stop a retry timer with its delay. Apply turns each
 * Event into the matching Pause call, passing the script's second as milliseconds where the call
 * takes a time, and RunScripts plays every script against a fresh Pause so no state carries
 * between scripts. The scripts cover presence (lock, disconnect, displays), the catch-up after a
 * resume with its growing retries, and refreshes when the network returns.
 */
#include "core/widget/pause.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using tov::Pause;
using tov::PauseStep;
using Retry = PauseStep::Retry;

// One event of a script, at a time in seconds; `answered` for Refreshed.
enum class Event {
    // Tick, Suspend, Network and RetryDue reach Pause without a time; the other events pass the
    // line's second.
    Tick,
    Lock,
    Unlock,
    Disconnect,
    Reconnect,
    // The console display's report as Apply passes it to DisplayChanged: 0 off, 1 on, 2 dimmed.
    ConsoleOff,
    ConsoleOn,
    ConsoleDimmed,
    SessionOff,
    SessionOn,
    Suspend,
    Resume,
    Network,
    RetryDue,
    // Answered and Unanswered both go to Refreshed, telling whether the refresh got a reply.
    Answered,
    Unanswered
};

struct Line {
    Event event;
    // Seconds from the script's start; RunScripts multiplies by 1000, so 180 becomes 180000 ms.
    std::uint64_t second;
    PauseStep expected;
};

// Value-initialised: no refresh, zero delay, and the Retry whose value is 0.
const PauseStep kNothing{};
// A scheduled refresh that leaves any retry timer as it is.
const PauseStep kRefresh{true, Retry::Keep, 0};
// The resume's catch-up: refresh now and stop any retry; an Unanswered reply then starts the
// retries.
const PauseStep kCatchUp{true, Retry::Stop, 0};
// Stop retrying without refreshing, as after a suspend or an answered catch-up.
const PauseStep kStop{false, Retry::Stop, 0};

} // namespace

namespace tov {

// Readable failures: what the step says, not its bytes.
void PrintTo(const PauseStep& step, std::ostream* out) {
    // Indexed by the enum's integer value, so the names must follow the order of Retry's values;
    // defining PrintTo in tov lets gtest find it beside PauseStep by argument-dependent lookup.
    const char* retry[] = {"keep", "start", "stop"};
    *out << (step.refresh ? "refresh" : "no refresh") << ", retry "
         << retry[static_cast<int>(step.retry)] << " " << step.retryInMs;
}

} // namespace tov

namespace {

// A failed catch-up attempt: no refresh now, start the retry timer for ms, e.g. RetryIn(5000) for
// the first retry.
PauseStep RetryIn(std::uint32_t ms) {
    return PauseStep{false, Retry::Start, ms};
}

// Maps one script event onto the Pause call it stands for and returns that call's step; now is in
// milliseconds.
PauseStep Apply(Pause& pause, Event event, std::uint64_t now) {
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
    case Event::ConsoleOff:
        return pause.DisplayChanged(tov::DisplayReport::Console, 0, now);
    case Event::ConsoleOn:
        return pause.DisplayChanged(tov::DisplayReport::Console, 1, now);
    case Event::ConsoleDimmed:
        return pause.DisplayChanged(tov::DisplayReport::Console, 2, now);
    case Event::SessionOff:
        return pause.DisplayChanged(tov::DisplayReport::Session, 0, now);
    case Event::SessionOn:
        return pause.DisplayChanged(tov::DisplayReport::Session, 1, now);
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
    // Reached only for a value outside the enumerators, since every listed event returns inside
    // the switch.
    return {};
}

struct Script {
    std::string what;
    std::vector<Line> lines;
};

// Each script on a fresh state, every line's step checked.
void RunScripts(const std::vector<Script>& scripts) {
    for (const Script& script : scripts) {
        Pause pause;
        for (std::size_t i = 0; i < script.lines.size(); ++i) {
            const Line& line = script.lines[i];
            // The message names the script and the line's index, counted from 0, so a failure
            // points at its step.
            EXPECT_EQ(Apply(pause, line.event, line.second * 1000), line.expected)
                << script.what << ", line " << i;
        }
    }
}

TEST(Pause, RestsWhileAwayAndCatchesUpOnReturn) {
    // Ticks come every 180 s. Locked across ticks at 180 and 360 gives one refresh on the unlock
    // at 400, not one per missed tick; locked from 10 to 20, with no tick between, gives none; and
    // an Unlock with no Lock before it gives nothing.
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
         {{Event::ConsoleOff, 0, kNothing},
          {Event::Tick, 180, kNothing},
          {Event::ConsoleOn, 200, kRefresh}}},
        {"still away while any reason stays",
         {{Event::Lock, 0, kNothing},
          {Event::ConsoleOff, 5, kNothing},
          {Event::Tick, 180, kNothing},
          {Event::ConsoleOn, 190, kNothing},
          {Event::Tick, 360, kNothing},
          {Event::Unlock, 370, kRefresh}}},
        {"a repeated unlock is no return",
         {{Event::Tick, 0, kRefresh}, {Event::Unlock, 10, kNothing}}},
    };
    RunScripts(scripts);
}

TEST(Pause, RestsOnlyWhileEveryDisplayOfTheSessionIsOff) {
    // A dimmed display counts as present, and while the session's own display is reported on, the
    // console going off does not pause; with both off, the session's on at 400 is a return and
    // refreshes.
    const std::vector<Script> scripts = {
        {"a dimmed display is still read",
         {{Event::ConsoleDimmed, 0, kNothing},
          {Event::Tick, 180, kRefresh},
          {Event::Answered, 181, kNothing},
          {Event::Tick, 360, kRefresh}}},
        {"dimmed after off is a return",
         {{Event::ConsoleOff, 0, kNothing},
          {Event::Tick, 180, kNothing},
          {Event::ConsoleDimmed, 200, kRefresh}}},
        {"a remote session: the console goes off after the session's display is on",
         {{Event::SessionOn, 0, kNothing},
          {Event::ConsoleOff, 1, kNothing},
          {Event::Tick, 180, kRefresh}}},
        {"a remote session: the console off before the session's display is on",
         {{Event::ConsoleOff, 0, kNothing},
          {Event::SessionOn, 1, kNothing},
          {Event::Tick, 180, kRefresh}}},
        {"both off, then the session's on",
         {{Event::ConsoleOn, 0, kNothing},
          {Event::SessionOff, 1, kNothing},
          {Event::Tick, 180, kRefresh},
          {Event::ConsoleOff, 200, kNothing},
          {Event::Tick, 360, kNothing},
          {Event::SessionOn, 400, kRefresh}}},
        {"the session's report alone",
         {{Event::SessionOff, 0, kNothing},
          {Event::Tick, 180, kNothing},
          {Event::SessionOn, 200, kRefresh}}},
    };
    RunScripts(scripts);
}

TEST(Pause, AfterResumeRefreshesUntilTheNetworkAnswersWithinAMinute) {
    // After Resume, each Unanswered asks for a retry 5000 ms longer than the previous one: 5000,
    // 10000, 15000, 20000 ms at 0, 5, 15 and 30 s; at 50 s the step is Stop, and the RetryDue at
    // 70 does nothing. In the slow script, a failure at 45 s still gets 10000 ms, but one at 56 s
    // gets Stop. A Lock during the catch-up silences RetryDue, and the Unlock at 300 starts again
    // with CatchUp and 5000 ms.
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
        {"a display on before the resume: one catch-up, not two refreshes",
         {{Event::ConsoleOff, 0, kNothing},
          {Event::Tick, 180, kNothing},
          {Event::Suspend, 200, kStop},
          {Event::ConsoleOn, 900, kNothing},
          {Event::Resume, 901, kCatchUp},
          {Event::Answered, 902, kStop},
          {Event::ConsoleOff, 950, kNothing},
          {Event::ConsoleOn, 960, kNothing},
          {Event::Tick, 1080, kRefresh}}},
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

TEST(Pause, TheNetworkComingBackRefreshesOnlyAfterARefreshWithoutAnswer) {
    // Network refreshes only while the last refresh went unanswered: after Unanswered at 1 it
    // refreshes at 5, again after Unanswered at 6, and no longer once Answered at 8; while locked
    // it waits, and the Unlock refreshes.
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
