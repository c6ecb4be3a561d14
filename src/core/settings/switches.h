#pragma once

#include <string>

namespace tov {

// Behaviour beyond the widget's first design, each behind a sealed value of its own: only "1"
// switches it on (absent, empty, "0" and anything else leave it off), so that with every switch
// off the widget is what it always was. The installer turns each on for a new installation and
// where the value is missing; /set and the settings dialog change them.
// Which switch a row is: what the settings target is told when the settings apply.
enum class Switch { https, fit, animate, transparent, fullscreen, pause, fresh, buttons, options };

struct SwitchSetting {
    Switch which;
    const char* name;  // the sealed value's name
    const char* label; // the settings dialog's check box
};

inline constexpr char kHttpsSetting[] = "https";
inline constexpr char kFitSetting[] = "fit";
inline constexpr char kAnimateSetting[] = "animate";
inline constexpr char kTransparentSetting[] = "transparent";
inline constexpr char kFullscreenSetting[] = "fullscreen";
inline constexpr char kPauseSetting[] = "pause";
inline constexpr char kFreshSetting[] = "fresh";
inline constexpr char kButtonsSetting[] = "buttons";
inline constexpr char kOptionsSetting[] = "options";

inline constexpr SwitchSetting kSwitches[] = {
    {Switch::https, kHttpsSetting, "Fetch https pictures"},
    {Switch::fit, kFitSetting, "Fit large pictures to the screen"},
    {Switch::animate, kAnimateSetting, "Play animated pictures"},
    {Switch::transparent, kTransparentSetting, "Show the desktop through transparent parts"},
    {Switch::fullscreen, kFullscreenSetting, "Step aside for full-screen programs"},
    {Switch::pause, kPauseSetting, "Rest while the screen is locked or off"},
    {Switch::fresh, kFreshSetting, "Ask for the current picture and mark an old one"},
    {Switch::buttons, kButtonsSetting, "OK and Cancel in this dialog"},
    {Switch::options, kOptionsSetting, "Options for each widget in its menu"},
};

inline bool SwitchedOn(const std::string& stored) {
    return stored == "1";
}

// Whether name is one of the switches (matched as given: callers pass the canonical name).
inline bool IsSwitchSetting(const std::string& name) {
    for (const SwitchSetting& item : kSwitches) {
        if (name == item.name) {
            return true;
        }
    }
    return false;
}

} // namespace tov
