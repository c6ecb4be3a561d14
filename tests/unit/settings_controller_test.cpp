/*
 * Drives SettingsController against a fake host and a fake browser that write to one shared log,
 * so each test can check both the results and the order of store reads, browser reads, writes and
 * what is handed to the widget. Start is expected to read every switch and then the fields. It
 * imports the browser's proxy only when "first" reads "1", applies the switches before the fields
 * and writes nothing. Save writes, applies and only then marks the first run, while Reload only
 * reads. Stale tracks fields that were loaded while the host could not unseal them.
 */
#include "core/settings/settings_controller.h"

#include "core/text/error.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using tov::Choice;
using tov::Switch;
using tov::TextField;

// Store reads and writes, the browser's reads and what reaches the widget, in one log, so the
// order across load, import and apply shows.
using Log = std::vector<std::string>;

// Values sit in a case-sensitive map, so the tests also pin the exact spelling the controller
// uses: "checked" when it reads and "Checked" when it writes.
class FakeHost : public tov::SettingsHost {
public:
    // The read is logged before any failure, so a read that throws still shows where loading
    // stopped. The name held in failOn throws the store's type error, and an absent name reads as
    // an empty string.
    void ReadReg(const std::string& name, std::string& value) override {
        log.push_back("read " + name);
        if (name == failOn) {
            throw tov::Error("Invalid data type for '" + name + "'");
        }
        auto it = values.find(name);
        value = it == values.end() ? std::string() : it->second;
    }
    void WriteReg(const std::string& name, const std::string& value) override {
        log.push_back("write " + name + "=" + value);
        values[name] = value;
    }
    // Each pair goes through WriteReg, so a batch write shows in the log value by value.
    void WriteRegs(const tov::NamedTexts& named) override {
        for (const auto& [name, value] : named) {
            WriteReg(name, value);
        }
    }
    bool CanUnseal() override { return canUnseal; }

    tov::HttpProxyParams& Proxy() override { return proxy; }
    // The switch is named by indexing kSwitches with the enum's integer value. It is logged rather
    // than stored, since the tests read what was applied from the log.
    void SetSwitch(Switch which, bool on) override {
        log.push_back(std::string("switch ") + tov::kSwitches[static_cast<int>(which)].name +
                      (on ? "=on" : "=off"));
    }
    std::uint32_t TimerInterval() const override { return interval; }
    void SetTimerInterval(std::uint32_t value) override {
        log.push_back("interval " + std::to_string(value));
        interval = value;
    }
    void SetImageHint(const std::string& text) override {
        log.push_back("hint");
        hint = text;
    }
    // The "u" returned here appears quoted in the hint the tests expect, as in 2 min "u".
    std::string HintImageUrl() const override { return "u"; }
    int WidgetLeft() const override { return 0; }
    int WidgetTop() const override { return 0; }

    Log log;
    std::map<std::string, std::string> values;
    std::string failOn;
    bool canUnseal = true;
    tov::HttpProxyParams proxy;
    // The starting interval; the failure cases expect it unchanged whenever Start stops before the
    // period is applied.
    std::uint32_t interval = 180000;
    std::string hint;
};

// Writes into the host's log, so browser reads line up with store reads. When disabled,
// ProxyEnable throws before ProxyServer is ever asked.
class FakeBrowser : public tov::BrowserProxySource {
public:
    FakeBrowser(Log& log, bool enabled) : log_(log), enabled_(enabled) {}
    std::uint32_t ProxyEnable() override {
        log_.push_back("browser ProxyEnable");
        if (!enabled_) {
            throw tov::Error("Failed to get data for 'ProxyEnable'");
        }
        return 1;
    }
    std::string ProxyServer() override {
        // The tests expect "w:3128" to become proxy server "w" and port 3128.
        log_.push_back("browser ProxyServer");
        return "w:3128";
    }

private:
    Log& log_;
    bool enabled_;
};

class SettingsControllerTest : public ::testing::Test {
protected:
    // The log's entries that start with prefix, in order.
    Log Only(const std::string& prefix) const {
        Log picked;
        for (const std::string& entry : host.log) {
            // rfind from position 0 can match only at the start, so this is a prefix test.
            if (entry.rfind(prefix, 0) == 0) {
                picked.push_back(entry);
            }
        }
        return picked;
    }
    // Gives the index of the first matching entry. When none matches, it records a failure and
    // returns the log's size, which lies past every real index.
    std::size_t Position(const std::string& entry) const {
        for (std::size_t i = 0; i < host.log.size(); ++i) {
            if (host.log[i] == entry) {
                return i;
            }
        }
        ADD_FAILURE() << "no " << entry;
        return host.log.size();
    }

    FakeHost host;
    bool browserEnabled = true;
    // The factory lambda reads browserEnabled when it is called, not when it is built, so a test
    // can change the flag before Start and the next browser follows it.
    tov::SettingsController controller{
        host, [this] { return std::make_unique<FakeBrowser>(host.log, browserEnabled); }};
};

TEST_F(SettingsControllerTest, StartLoadsSwitchesThenFieldsImportsOnFirstRunThenApplies) {
    // Runs Start once with "first" at "1", which imports the browser's proxy, and once at "2",
    // which keeps the stored proxy.
    for (const char* first : {"1", "2"}) {
        host.log.clear();
        host.values = {{"addres", "stored"}, {"port", "1"},    {"period", "90"},
                       {"checked", "2"},     {"first", first}, {"fit", "1"}};
        // A fresh controller for each pass, with a browser that always answers, so the fixture's
        // controller and its flag play no part here.
        tov::SettingsController started(
            host, [this] { return std::make_unique<FakeBrowser>(host.log, true); });
        started.Start();
        const bool imports = std::string(first) == "1";

        // Every switch is read before the first field, the import comes after "first" and the
        // widget is told nothing before the import.
        const std::size_t lastSwitchRead =
            Position(std::string("read ") + tov::kSwitches[tov::kSwitchCount - 1].name);
        EXPECT_LT(lastSwitchRead, Position("read port")) << first;
        // An import asks the browser twice, ProxyEnable and then ProxyServer; without an import
        // the browser is not asked at all.
        EXPECT_EQ(Only("browser").size(), imports ? 2u : 0u) << first;
        if (imports) {
            EXPECT_LT(Position("read first"), Position("browser ProxyEnable"));
            // The import must be over before the https switch reaches the widget.
            EXPECT_LT(Position("browser ProxyServer"), Position("switch https=off"));
        }
        // Applied: the switches as stored, in the table's order, before the fields.
        Log switches;
        // Only "fit" was stored as "1", so the expected log has fit on and every other switch off,
        // in kSwitches order.
        for (const tov::SwitchSetting& s : tov::kSwitches) {
            switches.push_back(std::string("switch ") + s.name +
                               (std::string(s.name) == "fit" ? "=on" : "=off"));
        }
        EXPECT_EQ(Only("switch"), switches) << first;
        EXPECT_LT(Position(switches.back()), Position("interval 90000"));
        // With the import, "w:3128" replaces the stored address "stored" and the stored port 1.
        EXPECT_EQ(host.proxy.ProxyServer, imports ? "w" : "stored");
        EXPECT_EQ(host.proxy.ProxyPort, imports ? 3128 : 1);
        EXPECT_EQ(host.hint, "2 min \"u\"");
        // Held for the dialog's first show; loading writes nothing.
        EXPECT_TRUE(started.Held().Checked(Choice::open));
        EXPECT_TRUE(started.Held().SwitchChecked(1));
        EXPECT_EQ(started.Held().Text(TextField::addres), imports ? "w" : "stored");
        EXPECT_TRUE(Only("write").empty()) << first;
    }
}

TEST_F(SettingsControllerTest, StartFailuresLeaveTheStepsBeforeDone) {
    // Each case gives the stored values, the read that fails and whether the browser answers. It
    // also gives what should have reached the host when Start stops: whether all switches were
    // applied, the proxy server, the timer interval and whether a hint was set.
    const struct {
        const char* what;
        std::map<std::string, std::string> values;
        const char* failOn;
        bool browserEnabled;
        bool switchesApplied;
        const char* server; // applied proxy server
        std::uint32_t interval;
        bool hint;
    } cases[] = {
        {"bad port",
         {{"port", "x"}, {"addres", "s"}, {"password", "pw"}, {"period", "90"}},
         "",
         true,
         true,
         "",
         180000,
         false},
        {"bad period",
         {{"port", "1"}, {"addres", "s"}, {"period", "9 "}},
         "",
         true,
         true,
         "s",
         180000,
         false},
        {"no browser proxy",
         {{"addres", "s"}, {"period", "90"}, {"first", "1"}},
         "",
         false,
         false,
         "",
         180000,
         false},
        {"store error",
         {{"addres", "s"}, {"period", "90"}},
         "login",
         true,
         false,
         "",
         180000,
         false},
        {"all well", {{"addres", "s"}, {"period", "90"}}, "", true, true, "s", 90000, true},
    };
    // The expected outcomes show the order of work. A bad port and a bad period both fail after
    // the switches are applied; the bad port fails before the address reaches the proxy and the
    // bad period after it. A browser that refuses, or a store read that fails on "login", stops
    // Start before anything is applied.
    for (const auto& c : cases) {
        // Assigning a new FakeHost resets, in place, the same object the fixture's controller was
        // given, clearing its log, values and proxy between cases.
        host = FakeHost();
        host.values = c.values;
        host.failOn = c.failOn;
        browserEnabled = c.browserEnabled;
        // Only the last case is expected to succeed, and only it sets the interval and the hint.
        const bool ok = std::string(c.what) == "all well";
        if (ok) {
            EXPECT_NO_THROW(controller.Start()) << c.what;
        } else {
            EXPECT_THROW(controller.Start(), tov::Error) << c.what;
        }
        EXPECT_EQ(Only("switch").size(), c.switchesApplied ? tov::kSwitchCount : 0u) << c.what;
        EXPECT_EQ(host.proxy.ProxyServer, c.server) << c.what;
        EXPECT_EQ(host.interval, c.interval) << c.what;
        EXPECT_EQ(!host.hint.empty(), c.hint) << c.what;
    }
    // A bad port applies the password that comes before it.
    host = FakeHost();
    // The password is expected on the proxy even though the port read after it fails, so fields
    // applied before a failure stay applied.
    host.values = {{"port", "x"}, {"password", "pw"}};
    EXPECT_THROW(controller.Start(), tov::Error);
    EXPECT_EQ(host.proxy.ProxyPassword, "pw");
}

TEST_F(SettingsControllerTest, SaveWritesFieldsChoiceAndSwitchesAppliesThenMarksTheFirstRun) {
    // Saves the same held form the controller loads into, edited as a dialog would edit it.
    tov::HeldSettings& form = controller.Held();
    form.SetText(TextField::addres, "a");
    form.SetText(TextField::period, "90");
    // The test expects Choice::close to be stored under "Checked" as "3", switch 0 to be written
    // as "1" and the other switches as "0".
    form.Check(Choice::close);
    form.CheckSwitch(0, true);
    controller.Save(form);
    EXPECT_EQ(host.values["addres"], "a");
    EXPECT_EQ(host.values["Checked"], "3");
    EXPECT_EQ(host.values[tov::kSwitches[0].name], "1");
    EXPECT_EQ(host.values[tov::kSwitches[1].name], "0");
    // Every write, down to the last switch, comes before the interval is applied, and the hint
    // comes before "first=2", which marks the first run as done.
    EXPECT_LT(Position(std::string("write ") + tov::kSwitches[tov::kSwitchCount - 1].name + "=0"),
              Position("interval 90000"));
    EXPECT_LT(Position("hint"), Position("write first=2"));

    // A period the widget refuses: all written, the first run not marked.
    host.log.clear();
    // Erasing "first" means any later write of it shows up as a present key.
    host.values.erase("first");
    form.SetText(TextField::period, "-1");
    // Save is expected to throw only after writing, so the values already written stay written.
    EXPECT_THROW(controller.Save(form), tov::Error);
    EXPECT_EQ(host.values["period"], "-1");
    EXPECT_EQ(host.values.count("first"), 0u);
}

// What a dialog closed unsaved shows again: the stored values, without the first run's import
// and without applying anything.
TEST_F(SettingsControllerTest, ReloadReadsTheStoredValuesAndNeitherImportsNorApplies) {
    tov::HeldSettings& form = controller.Held();
    form.SetText(TextField::period, "5");
    form.Check(Choice::close);
    // The form is edited first so that the reload must overwrite it. "first" is "1" to show that
    // Reload does not import even then.
    host.values = {{"period", "90"}, {"checked", "1"}, {"first", "1"}, {"fit", "1"}};
    controller.Reload(form);
    EXPECT_EQ(form.Text(TextField::period), "90");
    // "checked" stored as "1" shows as Choice::refresh.
    EXPECT_TRUE(form.Checked(Choice::refresh));
    EXPECT_TRUE(form.SwitchChecked(tov::SwitchIndex(Switch::fit)));
    EXPECT_TRUE(Only("browser").empty());
    EXPECT_TRUE(Only("switch").empty());
    EXPECT_TRUE(Only("interval").empty());
    EXPECT_TRUE(Only("write").empty());
}

TEST_F(SettingsControllerTest, FieldsLoadedUnreadableAreStaleOnceAKeyReadsThemUntilSaved) {
    // With canUnseal false, Start loads fields that it cannot read.
    host.canUnseal = false;
    controller.Start();
    EXPECT_FALSE(controller.Stale()); // still no key: nothing better to load
    host.canUnseal = true;
    // Stale is judged when it is asked: the same loaded state turns stale once the host can
    // unseal.
    EXPECT_TRUE(controller.Stale());
    controller.Save(controller.Held());
    EXPECT_FALSE(controller.Stale());

    // A later load of the switches alone while unreadable makes them stale again.
    host.canUnseal = false;
    // A load of the switches alone, reported through NoteSwitchesLoaded while the host cannot
    // unseal, is expected to be enough to mark the held values stale again.
    controller.NoteSwitchesLoaded(controller.LoadSwitches(controller.Held()));
    host.canUnseal = true;
    EXPECT_TRUE(controller.Stale());
}

} // namespace
