#include "core/settings/apply_settings.h"

#include "core/text/error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tov::SettingsTexts;

// The widget's fields as start-up leaves them, with every timer change recorded.
class FakeWidget : public tov::SettingsTarget {
public:
    tov::HttpProxyParams& Proxy() override { return proxy; }
    std::uint32_t TimerInterval() const override { return interval; }
    void SetTimerInterval(std::uint32_t value) override {
        intervalsSet.push_back(value);
        interval = value;
    }
    void SetImageHint(const std::string& text) override {
        hint = text;
        ++hintsSet;
    }
    std::string HintImageUrl() const override { return imageUrl; }

    tov::HttpProxyParams proxy;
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

TEST(ApplySettings, HintShowsThePeriodInMinutesRoundedHalfToEven) {
    const struct {
        const char* period;
        const char* hint;
    } cases[] = {
        {"30", "0 min \"u\""},  {"45", "1 min \"u\""},
        {"90", "2 min \"u\""},  {"150", "2 min \"u\""},
        {"210", "4 min \"u\""}, {"0", "0 min \"u\""},
        {"", "3 min \"u\""}, // the interval start-up set stays
        {"60", "1 min \"u\""},  {"89", "1 min \"u\""},
        {"91", "2 min \"u\""},  {"4294967", "71583 min \"u\""},
    };
    for (const auto& c : cases) {
        FakeWidget widget;
        widget.imageUrl = "u";
        tov::ApplySettings(WithPeriod(c.period), widget);
        EXPECT_EQ(widget.hint, c.hint) << c.period;
    }
}

TEST(ApplySettings, PeriodSetsTheIntervalAndEmptyTextKeepsIt) {
    FakeWidget widget;
    tov::ApplySettings(WithPeriod("2"), widget);
    EXPECT_EQ(widget.interval, 2000u);
    EXPECT_EQ(widget.hint, "0 min \"http://127.0.0.1/a.png\"");

    tov::ApplySettings(SettingsTexts{}, widget);
    EXPECT_EQ(widget.intervalsSet, std::vector<std::uint32_t>{2000u});
    EXPECT_EQ(widget.interval, 2000u);

    tov::ApplySettings(WithPeriod("$10"), widget);
    EXPECT_EQ(widget.interval, 16000u);
    tov::ApplySettings(WithPeriod("0"), widget);
    EXPECT_EQ(widget.interval, 0u);
}

TEST(ApplySettings, ProxyFieldsAreReplacedAndAnEmptyPortKeepsThePort) {
    FakeWidget widget;
    tov::ApplySettings(SettingsTexts{"3128", "proxy", "user", "secret", ""}, widget);
    EXPECT_EQ(widget.proxy.ProxyServer, "proxy");
    EXPECT_EQ(widget.proxy.ProxyPort, 3128);
    EXPECT_EQ(widget.proxy.ProxyUsername, "user");
    EXPECT_EQ(widget.proxy.ProxyPassword, "secret");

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

TEST(PeriodHint, UsesTheWholeUnsignedRange) {
    EXPECT_EQ(tov::PeriodHint(0xFFFFFFFFu, ""), "71583 min \"\"");
    EXPECT_EQ(tov::PeriodHint(29999, "x"), "0 min \"x\"");
    EXPECT_EQ(tov::PeriodHint(30001, "x"), "1 min \"x\"");
}

} // namespace
