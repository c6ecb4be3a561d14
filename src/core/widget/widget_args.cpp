/*
 * Reads a widget's arguments from a split command line whose element 0 is the program path.
 * HasWidgetArgs must be checked first: the readers use at(), which throws std::out_of_range on a
 * shorter line.
 */
#include "core/widget/widget_args.h"

#include "core/text/integer.h"
#include "core/widget/instance_id.h"

namespace tov {

namespace {

// The program's path comes first and is not counted.
constexpr std::size_t kWidgetArgCount = 6;

} // namespace

bool HasWidgetArgs(const std::vector<std::string>& commandLine) {
    // More than six elements means indices 0 to 6 all exist; a size of 7 is the path plus exactly
    // six arguments.
    return commandLine.size() > kWidgetArgCount;
}

void ReadWidgetArgs(const std::vector<std::string>& commandLine, WidgetArgs& args) {
    args.ImageUrl = commandLine.at(1);
    args.PageUrl = commandLine.at(2);
    args.PassThroughArg = commandLine.at(3);
    args.Left = StrToInt(commandLine.at(4));
    args.Top = StrToInt(commandLine.at(5));
}

bool ReadInstanceId(const std::vector<std::string>& commandLine, std::uint32_t tickCount,
                    const ShortcutExists& shortcutExists, WidgetArgs& args) {
    const std::string& sixth = commandLine.at(kWidgetArgCount);
    if (sixth == "Add") {
        args.InstanceId = NewInstanceId(tickCount, shortcutExists);
        return true;
    }
    CheckInstanceId(sixth);
    args.InstanceId = sixth;
    return false;
}

} // namespace tov
