/*
 * Checks ApplySettings, PeriodHint and ApplySwitches against FakeWidget, a SettingsTarget that
 * keeps every field in public members and logs timer and hint writes. The rows pin what a call has
 * changed when it throws. A bad port leaves only the password written, while a bad period leaves
 * the proxy fields written but the timer and hint untouched. Period text is whole seconds, stored
 * as milliseconds, and empty period text keeps the interval and only refreshes the hint.
 */
#include "core/settings/apply_settings.h"

#include "core/text/error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using tov::SettingsTexts;

// The widget's fields as start-up leaves them, with every timer change recorded.
class FakeWidget : public tov::SettingsTarget {
public:
    tov::HttpProxyParams& Proxy() override { return proxy; }
    void SetSwitch(tov::Switch which, bool on) override { switches[which] = on; }
    std::uint32_t TimerInterval() const override { return interval; }
    // Every call is logged, even one with the current value, so an empty intervalsSet proves the
    // timer was not set at all.
    void SetTimerInterval(std::uint32_t value) override {
        intervalsSet.push_back(value);
        interval = value;
    }
    void SetImageHint(const std::string& text) override {
        hint = text;
        // The counter tells an untouched hint from one rewritten with the same text.
        ++hintsSet;
    }
    std::string HintImageUrl() const override { return imageUrl; }

    tov::HttpProxyParams proxy;
    std::map<tov::Switch, bool> switches;
    // 180000 ms is three minutes, which the first hint in PeriodSetsTheIntervalAndEmptyTextKeepsIt
    // shows.
    std::uint32_t interval = 180000;
    std::vector<std::uint32_t> intervalsSet;
    std::string hint;
    int hintsSet = 0;
    std::string imageUrl = "http://127.0.0.1/a.png";
};

SettingsTexts WithPeriod(const std::string& period) {
    SettingsTexts texts;
    texts.period = period;
    return texts;
}

std::string ErrorOf(const SettingsTexts& texts, FakeWidget& widget) {
    try {
        tov::ApplySettings(texts, widget);
    } catch (const tov::Error& e) {
        return e.what();
    }
    return "<none>";
}

// Worked: 30000 ms is half a minute and goes down to 0, 90000 is 1.5 and goes up to 2, 150000 is
// 2.5 and goes down to 2, and 210000 is 3.5 and goes up to 4. Just past a half, as at 30001, goes
// up.
TEST(PeriodHint, ShowsTheIntervalInMinutesRoundedHalfToEven) {
    const struct {
        std::uint32_t interval;
        const char* hint;
    } cases[] = {
        {0, "0 min \"u\""},
        {29999, "0 min \"u\""},
        {30000, "0 min \"u\""},
        {30001, "1 min \"u\""},
        {45000, "1 min \"u\""},
        {60000, "1 min \"u\""},
        {89000, "1 min \"u\""},
        {90000, "2 min \"u\""},
        {91000, "2 min \"u\""},
        {150000, "2 min \"u\""},
        {210000, "4 min \"u\""},
        {4294967000u, "71583 min \"u\""},
        {0xFFFFFFFFu, "71583 min \"u\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tov::PeriodHint(c.interval, "u"), c.hint) << c.interval;
    }
}

TEST(ApplySettings, PeriodSetsTheIntervalAndEmptyTextKeepsIt) {
    FakeWidget widget;
    tov::ApplySettings(SettingsTexts{}, widget); // the hint of the interval start-up set
    EXPECT_TRUE(widget.intervalsSet.empty());
    EXPECT_EQ(widget.hint, "3 min \"http://127.0.0.1/a.png\"");

    // Period text is seconds: 2 becomes 2000 ms, and its hint rounds to 0 min.
    tov::ApplySettings(WithPeriod("2"), widget);
    EXPECT_EQ(widget.interval, 2000u);
    EXPECT_EQ(widget.hint, "0 min \"http://127.0.0.1/a.png\"");

    // intervalsSet still holds only the one earlier entry, so empty text did not set the timer
    // again.
    tov::ApplySettings(SettingsTexts{}, widget);
    EXPECT_EQ(widget.intervalsSet, std::vector<std::uint32_t>{2000u});
    EXPECT_EQ(widget.interval, 2000u);

    // A leading $ reads the digits as hexadecimal: $10 is 16 seconds, so 16000 ms.
    tov::ApplySettings(WithPeriod("$10"), widget);
    EXPECT_EQ(widget.interval, 16000u);
    tov::ApplySettings(WithPeriod("4294967"), widget); // the longest period
    EXPECT_EQ(widget.interval, 4294967000u);
    tov::ApplySettings(WithPeriod("0"), widget);
    EXPECT_EQ(widget.interval, 0u);
}

TEST(ApplySettings, ProxyFieldsAreReplacedAndAnEmptyPortKeepsThePort) {
    FakeWidget widget;
    // Fields in order: port, server, user name, password, period.
    tov::ApplySettings(SettingsTexts{"3128", "proxy", "user", "secret", ""}, widget);
    EXPECT_EQ(widget.proxy.ProxyServer, "proxy");
    EXPECT_EQ(widget.proxy.ProxyPort, 3128);
    EXPECT_EQ(widget.proxy.ProxyUsername, "user");
    EXPECT_EQ(widget.proxy.ProxyPassword, "secret");

    // All-empty texts clear server, user name and password, but an empty port keeps 3128.
    tov::ApplySettings(SettingsTexts{}, widget);
    EXPECT_EQ(widget.proxy.ProxyServer, "");
    EXPECT_EQ(widget.proxy.ProxyPort, 3128);
    EXPECT_EQ(widget.proxy.ProxyUsername, "");
    EXPECT_EQ(widget.proxy.ProxyPassword, "");
}

TEST(ApplySettings, BadPortLeavesOnlyThePasswordApplied) {
    FakeWidget widget;
    widget.proxy = {"old", 8080, "olduser", "oldpass"};
    widget.hint = "old hint";
    const std::string error =
        ErrorOf(SettingsTexts{"3128;https=s:443", "proxy", "user", "secret", "2"}, widget);
    EXPECT_EQ(error, "'3128;https=s:443' is not a valid integer value");
    EXPECT_EQ(widget.proxy.ProxyPassword, "secret");
    EXPECT_EQ(widget.proxy.ProxyPort, 8080);
    EXPECT_EQ(widget.proxy.ProxyServer, "old");
    EXPECT_EQ(widget.proxy.ProxyUsername, "olduser");
    EXPECT_TRUE(widget.intervalsSet.empty());
    EXPECT_EQ(widget.hintsSet, 0);
}

TEST(ApplySettings, BadPeriodLeavesTheProxyAppliedButNotTheTimerOrHint) {
    // Two errors: text that is no integer at all, and an integer that is negative or whose
    // thousandfold does not fit the uint32 interval. 4294968 is one past the longest accepted
    // period, and a hexadecimal number is held to the same range.
    const struct {
        const char* period;
        const char* error;
    } cases[] = {
        {"2 ", "'2 ' is not a valid integer value"},
        {"1.5", "'1.5' is not a valid integer value"},
        {"-1", "'-1' is not a valid period"},
        {"4294968", "'4294968' is not a valid period"},
        {"2147483647", "'2147483647' is not a valid period"},
        {"$FFFFFFFF", "'$FFFFFFFF' is not a valid period"},
    };
    for (const auto& c : cases) {
        // A fresh widget per row, so one row's writes cannot hide another's.
        FakeWidget widget;
        EXPECT_EQ(ErrorOf(SettingsTexts{"3128", "proxy", "user", "secret", c.period}, widget),
                  c.error);
        EXPECT_EQ(widget.proxy.ProxyServer, "proxy") << c.period;
        EXPECT_EQ(widget.proxy.ProxyPort, 3128) << c.period;
        EXPECT_EQ(widget.proxy.ProxyUsername, "user") << c.period;
        EXPECT_EQ(widget.proxy.ProxyPassword, "secret") << c.period;
        EXPECT_TRUE(widget.intervalsSet.empty()) << c.period;
        EXPECT_EQ(widget.hintsSet, 0) << c.period;
    }
}

// Every row of the table is applied, from its own stored value: each switch alone stored "1"
// turns that one on and leaves every other off.
TEST(ApplySwitches, EachRowTakesItsOwnStoredValue) {
    // For each row, the reader answers 1 for that row's name and 0 for every other.
    for (const tov::SwitchSetting& row : tov::kSwitches) {
        SCOPED_TRACE(row.name);
        FakeWidget widget;
        std::vector<std::string> read;
        tov::ApplySwitches(
            [&](const char* name) {
                // Names read are kept to check that the table is read in its own order, once per
                // row.
                read.emplace_back(name);
                return std::string(name) == row.name ? "1" : "0";
            },
            widget);
        // One SetSwitch per row: the map reaches the table's size only if no row is skipped and no
        // two rows share a switch.
        ASSERT_EQ(widget.switches.size(), std::size(tov::kSwitches));
        for (std::size_t i = 0; i < std::size(tov::kSwitches); ++i) {
            EXPECT_EQ(read[i], tov::kSwitches[i].name);
            // Compared by address, so exactly the row under test must be on.
            EXPECT_EQ(widget.switches[tov::kSwitches[i].which], &tov::kSwitches[i] == &row)
                << tov::kSwitches[i].name;
        }
    }
}

} // namespace
