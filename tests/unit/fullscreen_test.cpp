/*
 * Checks FullscreenInFront, which decides from facts about the foreground window, the widget's
 * monitor rectangle and the shell's user state whether another program is showing full screen on
 * that monitor. Window builds a present, visible foreground window whose monitor flag follows from
 * its left edge, With changes one fact of a copy, and each table row states the expected answer.
 */
#include "core/widget/fullscreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tov::ForegroundFacts;
using tov::FullscreenInFront;
using tov::ScreenRect;
using tov::ShellUserState;

// The widget's monitor: 1920 x 1080 with the taskbar's 40 pixels at the bottom; a second one
// of 1280 x 1024 to its right.
const ScreenRect kMonitor{0, 0, 1920, 1080};
// Rectangles are left, top, right and bottom, so this one is 1280 by 1024.
const ScreenRect kSecond{1920, 0, 3200, 1024};

ForegroundFacts Window(ScreenRect rect) {
    ForegroundFacts facts;
    facts.present = true;
    facts.visible = true;
    facts.rect = rect;
    // A window is on the widget's monitor when it starts left of that monitor's right edge, so a
    // left edge of 1920 puts it on the second.
    facts.onWidgetMonitor = rect.left < kMonitor.right;
    return facts;
}

// Takes the facts by value, so each case changes its own copy.
template <class Change> ForegroundFacts With(ForegroundFacts facts, Change change) {
    change(facts);
    return facts;
}

struct AsideCase {
    std::string what;
    ForegroundFacts front;
    ShellUserState shell;
    bool aside;
};

TEST(FullscreenInFront, OnlyForAFullScreenWindowOfAnotherProgramOnTheWidgetsMonitor) {
    const ForegroundFacts full = Window(kMonitor);
    const ForegroundFacts workArea = Window({0, 0, 1920, 1040});
    const ForegroundFacts maximised = With(Window({-8, -8, 1928, 1088}), [](auto& f) {
        f.maximizedWithCaption = true; // an auto-hidden taskbar: the frame reaches past
    });
    const auto none = ShellUserState::Unknown;
    // A window must cover the whole monitor, not just the work area, and must not be a maximised
    // window with a caption whose frame overshoots. A busy, Direct3D or presentation shell state
    // makes even a work-area window count, but not on another monitor or for the widget's own
    // process; the state Other adds nothing.
    const std::vector<AsideCase> cases = {
        {"borderless, the monitor exactly", full, none, true},
        {"larger than the monitor", Window({-10, -10, 1930, 1090}), none, true},
        {"over both monitors", Window({0, 0, 3200, 1080}), none, true},
        {"the work area only", workArea, none, false},
        {"one pixel short at the right", Window({0, 0, 1919, 1080}), none, false},
        {"one pixel short at the top", Window({0, 1, 1920, 1080}), none, false},
        {"maximised with its caption", maximised, none, false},
        {"maximised without a caption", With(full, [](auto& f) { f.maximizedWithCaption = false; }),
         none, true},
        {"full screen on the other monitor", Window(kSecond), none, false},
        {"the widget's own window", With(full, [](auto& f) { f.ownProcess = true; }), none, false},
        {"the shell's desktop", With(full, [](auto& f) { f.desktop = true; }), none, false},
        {"hidden", With(full, [](auto& f) { f.visible = false; }), none, false},
        {"minimised", With(full, [](auto& f) { f.minimized = true; }), none, false},
        {"no foreground window", ForegroundFacts{}, none, false},
        {"the shell: busy, here", workArea, ShellUserState::FullScreenBusy, true},
        {"the shell: Direct3D, here", workArea, ShellUserState::Direct3dFullScreen, true},
        {"the shell: presenting, here", workArea, ShellUserState::Presentation, true},
        {"the shell: busy, other monitor", Window({1920, 0, 2600, 600}),
         ShellUserState::FullScreenBusy, false},
        {"the shell: busy, own window", With(workArea, [](auto& f) { f.ownProcess = true; }),
         ShellUserState::FullScreenBusy, false},
        {"the shell: nothing special", workArea, ShellUserState::Other, false},
        {"the shell: nothing special, full", full, ShellUserState::Other, true},
    };
    for (const AsideCase& c : cases) {
        EXPECT_EQ(FullscreenInFront(c.front, kMonitor, c.shell), c.aside) << c.what;
    }
}

TEST(FullscreenInFront, TheWidgetsMonitorDecidesNotTheFirst) {
    ForegroundFacts second = Window(kSecond);
    // Window sets the flag against kMonitor, so it is set by hand here for a window on the second
    // monitor.
    second.onWidgetMonitor = true;
    EXPECT_TRUE(FullscreenInFront(second, kSecond, ShellUserState::Unknown));
    EXPECT_FALSE(FullscreenInFront(Window(kMonitor), kSecond, ShellUserState::Unknown));
    // An empty monitor rectangle gives false even for a window covering kMonitor.
    EXPECT_FALSE(FullscreenInFront(Window(kMonitor), ScreenRect{}, ShellUserState::Unknown));
}

} // namespace
