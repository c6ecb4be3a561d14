/*
 * Checks the widget's options in both directions: WidgetOptionsText writes them as
 * semicolon-separated name=value fields, and ReadWidgetOptions reads such text back. Only fields
 * that differ from a default WidgetOptions are written, so the defaults give empty text, and every
 * written case must read back equal. Reading judges each field alone, so a bad field falls back to
 * its default without spoiling the others. RefreshIntervalMs and OptionsInEffect decide which
 * period and options apply, given the dialog's period and the switch.
 */
#include "core/widget/widget_options.h"

#include "every_option.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tov::PicturePart;
using tov::ReadWidgetOptions;
using tov::RefreshIntervalMs;
using tov::WidgetOptions;
using tov::WidgetOptionsText;
using tov::WidgetPlace;

// The part that EveryOption holds, used to set a part alone; it is dereferenced at start-up, so
// EveryOption must carry a part.
const PicturePart kPart = *tov_test::EveryOption().part;

// Starts from the defaults and applies one change, so each case differs from WidgetOptions{} in
// just what the lambda sets.
template <typename Change> WidgetOptions With(Change change) {
    WidgetOptions o;
    change(o);
    return o;
}

struct TextCase {
    std::string what;
    WidgetOptions options;
    std::string text;
};

TEST(WidgetOptionsText, WritesOnlyWhatDiffersFromTheDefault) {
    const std::vector<TextCase> cases = {
        {"the defaults", WidgetOptions{}, ""},
        {"every option", tov_test::EveryOption(),
         "period=15;opacity=50;place=desktop;through=1;snap=1;part=10,20,310,220,800,600"},
        {"six hours", With([](auto& o) { o.periodMinutes = 360; }), "period=360"},
        {"among windows", With([](auto& o) { o.place = WidgetPlace::AmongWindows; }),
         "place=windows"},
        {"25 %", With([](auto& o) { o.opacity = 25; }), "opacity=25"},
        {"snapping alone", With([](auto& o) { o.snap = true; }), "snap=1"},
        {"a part alone", With([](auto& o) { o.part = kPart; }), "part=10,20,310,220,800,600"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(WidgetOptionsText(c.options), c.text) << c.what;
        // Reading the written text must give back the same options, so the writer and reader agree
        // on every name and value.
        EXPECT_EQ(ReadWidgetOptions(c.text), c.options) << c.what;
    }
}

// Text that the widget never writes (another version's, or a damaged value): each bad field
// is its option's default, and the good fields beside it still count.
TEST(ReadWidgetOptions, TakesTheDefaultForEachBadField) {
    // Values count only from the offered sets, spelt exactly: a period of 2 and an opacity of 33
    // or 0 are dropped, names and place words are case-sensitive, switches take just 0 or 1, and
    // blanks are not trimmed. A part needs six numbers, a rectangle and then its picture's size,
    // such as 10,20,310,220 within 800x600. A part is dropped when it is backwards, empty, outside
    // the picture, the whole picture or has a picture beyond the limits. A repeated name with a
    // bad value leaves the earlier good one.
    const std::vector<TextCase> cases = {
        {"no fields", WidgetOptions{}, ";;;"},
        {"not a field", WidgetOptions{}, "period"},
        {"no name", WidgetOptions{}, "=15"},
        {"a period not offered", With([](auto& o) { o.opacity = 50; }), "period=2;opacity=50"},
        {"a period in words", WidgetOptions{}, "period=fifteen"},
        {"a negative period", WidgetOptions{}, "period=-15"},
        {"a period too large", WidgetOptions{}, "period=99999999999999999999"},
        {"an opacity not offered", With([](auto& o) { o.periodMinutes = 15; }),
         "period=15;opacity=33"},
        {"no opacity", WidgetOptions{}, "opacity=0"},
        {"a place spelt otherwise", WidgetOptions{}, "place=Desktop"},
        {"the default place", WidgetOptions{}, "place=top"},
        {"click-through not 0 or 1", With([](auto& o) { o.snap = true; }), "through=yes;snap=1"},
        {"snapping off", WidgetOptions{}, "snap=0"},
        {"a blank around a value", WidgetOptions{}, "period= 15;snap=1 "},
        {"names as written only", WidgetOptions{}, "Period=15"},
        {"an unknown name", With([](auto& o) { o.snap = true; }), "zoom=200;snap=1"},
        {"a later bad value keeps the good one", With([](auto& o) { o.periodMinutes = 15; }),
         "period=15;period=x"},
        {"a part of five numbers", WidgetOptions{}, "part=10,20,310,220,800"},
        {"a part of seven numbers", WidgetOptions{}, "part=10,20,310,220,800,600,1"},
        {"a part backwards", WidgetOptions{}, "part=310,20,10,220,800,600"},
        {"an empty part", WidgetOptions{}, "part=10,20,10,220,800,600"},
        {"a part beyond its picture", WidgetOptions{}, "part=10,20,801,220,800,600"},
        {"a part left of its picture", WidgetOptions{}, "part=-1,20,310,220,800,600"},
        {"the whole picture is no part", WidgetOptions{}, "part=0,0,800,600,800,600"},
        {"a picture beyond the limits", WidgetOptions{}, "part=0,0,10,10,100000,10"},
        {"a part with an empty number", WidgetOptions{}, "part=10,,310,220,800,600"},
        {"a bad part keeps the rest", With([](auto& o) {
             o.place = WidgetPlace::AmongWindows;
             o.clickThrough = true;
         }),
         "place=windows;part=a,b,c,d,e,f;through=1"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(ReadWidgetOptions(c.text), c.options) << c.what;
    }
}

// kPeriodAsInSettings passes the dialog's period through, 0 included. Any other value is minutes
// times 60000 and ignores the dialog: 15 gives 900000.
TEST(RefreshIntervalMs, IsTheWidgetsOwnPeriodOrTheDialogs) {
    const struct {
        const char* what;
        int periodMinutes;
        std::uint32_t dialogMs;
        std::uint32_t expected;
    } cases[] = {
        {"as in settings", tov::kPeriodAsInSettings, 120000, 120000},
        {"as in settings, a stopped timer", tov::kPeriodAsInSettings, 0, 0},
        {"one minute", 1, 2000, 60000},
        {"15 minutes against a 2 s dialog", 15, 2000, 900000},
        {"one hour", 60, 0, 3600000},
        {"six hours", 360, 120000, 21600000},
    };
    for (const auto& c : cases) {
        WidgetOptions o;
        o.periodMinutes = c.periodMinutes;
        EXPECT_EQ(RefreshIntervalMs(o, c.dialogMs), c.expected) << c.what;
    }
}

// With the switch off every kept option is ignored, the period too.
TEST(OptionsInEffect, AreTheDefaultsWhileTheSwitchIsOff) {
    // With the switch on, the kept options apply unchanged. With it off they give way to the
    // defaults, whose period follows the dialog, so 2000 ms comes through.
    EXPECT_EQ(OptionsInEffect(tov_test::EveryOption(), true), tov_test::EveryOption());
    EXPECT_EQ(OptionsInEffect(tov_test::EveryOption(), false), WidgetOptions{});
    EXPECT_EQ(RefreshIntervalMs(OptionsInEffect(tov_test::EveryOption(), false), 2000), 2000u);
}

} // namespace
