/*
 * Turns a widget's menu options into stored text and back, and derives the refresh interval they
 * give. Writing and reading apply the same checks (IsOwnPeriod, IsOpacityStep, IsPicturePart), so
 * a value failing one is neither written nor taken when read. Reading splits the text at ';', cuts
 * each field at its first '=', and ReadField changes only the option its name picks.
 */
#include "core/widget/widget_options.h"

#include "core/text/digits.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tov {

namespace {

bool IsOwnPeriod(int minutes) {
    return std::find(kOwnPeriodMinutes.begin(), kOwnPeriodMinutes.end(), minutes) !=
           kOwnPeriodMinutes.end();
}

bool IsOpacityStep(int percent) {
    return std::find(kOpacitySteps.begin(), kOpacitySteps.end(), percent) != kOpacitySteps.end();
}

std::optional<int> Number(std::string_view text) {
    const auto value = DigitsValue(text, INT32_MAX);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

// Only the exact texts "1" and "0" count; anything else, such as "true" or " 1", leaves the flag
// as it was.
std::optional<bool> Flag(std::string_view text) {
    if (text == "1") {
        return true;
    }
    if (text == "0") {
        return false;
    }
    return std::nullopt;
}

// Yields one piece more than there are separators: "a;;b" gives "a", "" and "b", and "" gives a
// single empty piece. The pieces point into the memory that text views.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(at + 1);
    }
}

// From "10,20,310,220,800,600" comes a rectangle with left 10, top 20, right 310 and bottom 220 on
// an 800 by 600 picture. A piece count other than six, a piece that is not a number, or a part
// IsPicturePart rejects gives nothing.
std::optional<PicturePart> Part(std::string_view text) {
    const std::vector<std::string_view> pieces = Split(text, ',');
    if (pieces.size() != 6) {
        return std::nullopt;
    }
    std::array<int, 6> n{};
    for (std::size_t i = 0; i < n.size(); ++i) {
        const auto value = Number(pieces[i]);
        if (!value) {
            return std::nullopt;
        }
        n[i] = *value;
    }
    const PicturePart part{PictureRect{n[0], n[1], n[2], n[3]}, PixelSize{n[4], n[5]}};
    return IsPicturePart(part) ? std::optional<PicturePart>(part) : std::nullopt;
}

// Fields land on one options value in order, so a repeated name keeps its last valid value; an
// unknown name or a value that fails its check leaves the option untouched.
void ReadField(std::string_view name, std::string_view value, WidgetOptions& options) {
    if (name == "period") {
        if (const auto minutes = Number(value); minutes && IsOwnPeriod(*minutes)) {
            options.periodMinutes = *minutes;
        }
    } else if (name == "opacity") {
        if (const auto percent = Number(value); percent && IsOpacityStep(*percent)) {
            options.opacity = *percent;
        }
    } else if (name == "place") {
        if (value == "windows") {
            options.place = WidgetPlace::AmongWindows;
        } else if (value == "desktop") {
            options.place = WidgetPlace::OnDesktop;
        }
    } else if (name == "through") {
        if (const auto on = Flag(value)) {
            options.clickThrough = *on;
        }
    } else if (name == "snap") {
        if (const auto on = Flag(value)) {
            options.snap = *on;
        }
    } else if (name == "part") {
        if (const auto part = Part(value)) {
            options.part = part;
        }
    }
}

} // namespace

// Default values and values that fail their checks give no field, so default options give empty
// text; period 15 with opacity 50 and nothing else changed gives "period=15;opacity=50".
std::string WidgetOptionsText(const WidgetOptions& options) {
    std::vector<std::string> fields;
    if (IsOwnPeriod(options.periodMinutes)) {
        fields.push_back("period=" + std::to_string(options.periodMinutes));
    }
    if (options.opacity != 100 && IsOpacityStep(options.opacity)) {
        fields.push_back("opacity=" + std::to_string(options.opacity));
    }
    if (options.place == WidgetPlace::AmongWindows) {
        fields.push_back("place=windows");
    } else if (options.place == WidgetPlace::OnDesktop) {
        fields.push_back("place=desktop");
    }
    if (options.clickThrough) {
        fields.push_back("through=1");
    }
    if (options.snap) {
        fields.push_back("snap=1");
    }
    if (options.part && IsPicturePart(*options.part)) {
        const PicturePart& p = *options.part;
        fields.push_back("part=" + std::to_string(p.rect.left) + "," + std::to_string(p.rect.top) +
                         "," + std::to_string(p.rect.right) + "," + std::to_string(p.rect.bottom) +
                         "," + std::to_string(p.picture.Width) + "," +
                         std::to_string(p.picture.Height));
    }
    std::string text;
    for (const std::string& field : fields) {
        text += (text.empty() ? "" : ";") + field;
    }
    return text;
}

WidgetOptions ReadWidgetOptions(const std::string& text) {
    WidgetOptions options;
    if (text.empty()) {
        return options;
    }
    for (std::string_view field : Split(text, ';')) {
        // The field is cut at the first '=', so a value may itself contain '='; a field without
        // any '=' is skipped.
        const std::size_t equals = field.find('=');
        if (equals != std::string_view::npos) {
            ReadField(field.substr(0, equals), field.substr(equals + 1), options);
        }
    }
    return options;
}

WidgetOptions OptionsInEffect(const WidgetOptions& kept, bool switchOn) {
    return switchOn ? kept : WidgetOptions{};
}

// Any period outside kOwnPeriodMinutes, the follow-settings 0 included, passes the dialog's
// interval through unchanged, 0 as well. Otherwise the result is minutes times 60000: 15 gives
// 900000 ms, and 360 gives 21600000.
std::uint32_t RefreshIntervalMs(const WidgetOptions& options, std::uint32_t dialogIntervalMs) {
    if (!IsOwnPeriod(options.periodMinutes)) {
        return dialogIntervalMs;
    }
    return static_cast<std::uint32_t>(options.periodMinutes) * 60000u;
}

} // namespace tov
