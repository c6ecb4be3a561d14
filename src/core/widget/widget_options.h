#pragma once

#include "core/widget/picture_part.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tov {

// Below the settings key: each widget's options, one sealed value named by its identity.
inline constexpr const char* kWidgetOptionsSubKey = "options";

// A widget's own refresh periods in minutes; 0 follows the settings dialog's period.
inline constexpr int kPeriodAsInSettings = 0;
inline constexpr std::array<int, 6> kOwnPeriodMinutes = {1, 5, 15, 30, 60, 360};

inline constexpr std::array<int, 5> kOpacitySteps = {100, 90, 75, 50, 25};

// Where the widget lies among the other windows.
enum class WidgetPlace { OnTop, AmongWindows, OnDesktop };

// What the user chose for one widget from its menu. The defaults are the widget as it always
// was: on top, opaque, taking every click, at the dialog's period, the whole picture.
struct WidgetOptions {
    int periodMinutes = kPeriodAsInSettings; // 0 or one of kOwnPeriodMinutes
    int opacity = 100;                       // one of kOpacitySteps
    WidgetPlace place = WidgetPlace::OnTop;
    bool clickThrough = false;
    bool snap = false;
    std::optional<PicturePart> part;

    bool operator==(const WidgetOptions&) const = default;
};

// The options as stored: "name=value" fields joined by ';', only those that differ from the
// default, so a widget without options stores empty text:
//   period=15;opacity=50;place=desktop;through=1;snap=1;part=10,20,310,220,800,600
// (period in minutes; place windows or desktop; the part's left, top, right, bottom and its
// picture's width and height).
std::string WidgetOptionsText(const WidgetOptions& options);

// The stored text back. Each field stands alone: a bad value, an unknown name or a field
// without '=' leaves that option at its default and the others as read.
WidgetOptions ReadWidgetOptions(const std::string& text);

// The options that apply: the kept ones while the switch is on, the defaults while it is off
// (the kept ones stay stored for when it is on again).
WidgetOptions OptionsInEffect(const WidgetOptions& kept, bool switchOn);

// The refresh timer's interval for the widget: its own period, or the dialog's interval
// (milliseconds, 0 for a stopped timer) while it follows the settings.
std::uint32_t RefreshIntervalMs(const WidgetOptions& options, std::uint32_t dialogIntervalMs);

} // namespace tov
