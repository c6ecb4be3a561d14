#pragma once

#include "core/widget/instance_id.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tov {

// The refresh period from start-up until the settings give another, in milliseconds.
inline constexpr std::uint32_t kDefaultRefreshPeriod = 180000;

// The six command-line arguments of one widget as its window holds them.
struct WidgetArgs {
    std::string ImageUrl;
    std::string PageUrl;
    std::string PassThroughArg; // never interpreted
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::string InstanceId;
};

// Whether the command line (the program's path first) carries a widget's six arguments;
// those after the sixth are ignored.
bool HasWidgetArgs(const std::vector<std::string>& commandLine);

// The readers below expect HasWidgetArgs.

// Arguments 1 to 5 in order: the three texts, then Left and then Top by the integer
// conversion. A position that is no integer raises that conversion's error; what was taken
// before it stays, so the widget runs on with its texts.
void ReadWidgetArgs(const std::vector<std::string>& commandLine, WidgetArgs& args);

// Argument 6. Exactly "Add" makes a new widget: its InstanceId is NewInstanceId of the tick
// count, and the result is true. Any other text is the InstanceId itself once CheckInstanceId
// accepts it. Either may raise InstanceIdError, which leaves InstanceId as it was.
bool ReadInstanceId(const std::vector<std::string>& commandLine, std::uint32_t tickCount,
                    const ShortcutExists& shortcutExists, WidgetArgs& args);

} // namespace tov
