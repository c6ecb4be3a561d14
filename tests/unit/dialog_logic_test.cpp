/*
 * Tests the settings-dialog logic against fakes: LoadSettings and SaveSettings over fake controls
 * and a fake value store, StoredChoice, ImportBrowserProxy over a fake browser source, and the
 * helpers PlaceWithin and RefusedField. The store, the import callback and the apply callback all
 * push onto one shared Log, so a test can compare the whole order of reads, writes, import and
 * apply in one vector. The store and browser fakes throw tov::Error at a chosen value. That shows
 * how far a load or save got before it stopped and what it left written.
 */
#include "core/settings/dialog_logic.h"

#include "core/text/error.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using tov::Choice;
using tov::TextField;

// Every handler step lands in one log, so the order across store, import and apply shows.
using Log = std::vector<std::string>;

class FakeControls : public tov::SettingsControls {
public:
    // A field never set reads as empty, just as an unset value does in FakeStore.
    std::string Text(TextField field) const override {
        auto it = texts.find(field);
        return it == texts.end() ? std::string() : it->second;
    }
    void SetText(TextField field, const std::string& text) override { texts[field] = text; }
    // With nothing checked the optional is empty, so every Checked call gives false.
    bool Checked(Choice choice) const override { return checked == choice; }
    void Check(Choice choice) override { checked = choice; }

    std::map<TextField, std::string> texts;
    std::optional<Choice> checked;
};

class FakeStore : public tov::SettingsValues {
public:
    explicit FakeStore(Log& log) : log_(log) {}

    void ReadReg(const std::string& name, std::string& value) override {
        // The read is logged before the failure, so the failing name is the last log entry.
        log_.push_back("read " + name);
        if (name == failOn) {
            throw tov::Error("Invalid data type for '" + name + "'");
        }
        auto it = values.find(name);
        value = it == values.end() ? std::string() : it->second;
    }
    void WriteReg(const std::string& name, const std::string& value) override {
        // This is logged before the failure too. The failing value is not stored, and values
        // written before it stay written.
        log_.push_back("write " + name + "=" + value);
        if (name == failOn) {
            throw tov::Error("Failed to set data for '" + name + "'");
        }
        values[name] = value;
    }
    // As the store does it: every value sealed first, then written one by one.
    void WriteRegs(const tov::NamedTexts& named) override {
        // The seal fails before any write, so an unusable key leaves the values untouched and logs
        // only "seal failed".
        if (!sealError.empty()) {
            log_.push_back("seal failed");
            throw tov::Error(sealError);
        }
        for (const auto& [name, value] : named) {
            WriteReg(name, value);
        }
    }

    bool CanUnseal() override { return canUnseal; }

    std::map<std::string, std::string> values;
    std::string failOn;    // a registry failure at this value
    std::string sealError; // a key that cannot be used: no value is sealed
    bool canUnseal = true;

private:
    // Refers to the fixture's log. log is declared before store, so it already exists when the
    // store is built with it.
    Log& log_;
};

class DialogLogicTest : public ::testing::Test {
protected:
    void Load() {
        // The first callback stands in for the browser import and the second for applying the
        // settings.
        tov::LoadSettings(
            controls, store, [this] { log.push_back("ieClick"); },
            [this] { log.push_back("ApplySettings"); });
    }
    void Save() {
        tov::SaveSettings(
            controls, store,
            [this] {
                log.push_back("ApplySettings");
                // With failApply set, apply throws after the writes that come before it.
                if (failApply) {
                    throw tov::Error("'x' is not a valid integer value");
                }
            },
            alsoWritten);
    }

    Log log;
    FakeStore store{log};
    FakeControls controls;
    bool failApply = false;
    tov::NamedTexts alsoWritten;
};

TEST_F(DialogLogicTest, LoadReadsInOrderAndImportsOnlyOnFirstExactlyOne) {
    const struct {
        const char* first;
        bool imports;
    } cases[] = {{"1", true}, {"2", false}, {"", false}, {"1 ", false}, {"11", false}};
    for (const auto& c : cases) {
        // The fixture's log carries over between cases, so it is cleared. The controls are
        // overwritten with the same values each time.
        log.clear();
        store.values = {{"port", "3128"},   {"addres", "proxy"}, {"login", "user"},
                        {"password", "pw"}, {"period", "90"},    {"first", c.first}};
        Load();
        // Reads come in field order, then the choice, then the first-run flag. An import, when
        // there is one, comes before apply.
        Log expected = {"read port",   "read addres",  "read login", "read password",
                        "read period", "read checked", "read first"};
        if (c.imports) {
            expected.push_back("ieClick");
        }
        expected.push_back("ApplySettings");
        EXPECT_EQ(log, expected) << c.first;
        EXPECT_EQ(controls.Text(TextField::port), "3128");
        EXPECT_EQ(controls.Text(TextField::addres), "proxy");
        EXPECT_EQ(controls.Text(TextField::login), "user");
        EXPECT_EQ(controls.Text(TextField::password), "pw");
        EXPECT_EQ(controls.Text(TextField::period), "90");
    }
}

TEST(StoredChoice, FirstCharacterAloneDecides) {
    const struct {
        const char* checked;
        std::optional<Choice> choice;
    } cases[] = {
        {"1", Choice::refresh}, {"2", Choice::open},  {"3", Choice::close}, {"2xyz", Choice::open},
        {"31", Choice::close},  {"", std::nullopt},   {"0", std::nullopt},  {"4", std::nullopt},
        {" 1", std::nullopt},   {"x1", std::nullopt},
    };
    for (const auto& c : cases) {
        // The first character alone decides: "1" is refresh, "2" open and "3" close, and anything
        // after it is ignored. A leading blank or any other character gives no choice.
        EXPECT_EQ(tov::StoredChoice(c.checked), c.choice) << c.checked;
    }
}

TEST_F(DialogLogicTest, LoadStopsAtAStoreErrorWithEarlierFieldsLoaded) {
    store.values = {{"port", "3128"}, {"addres", "proxy"}, {"login", "user"}, {"first", "1"}};
    store.failOn = "login";
    // Each field is set right after its read, so the failure at login leaves port and addres
    // filled and login never set.
    EXPECT_THROW(Load(), tov::Error);
    EXPECT_EQ(log, (Log{"read port", "read addres", "read login"}));
    EXPECT_EQ(controls.Text(TextField::port), "3128");
    EXPECT_EQ(controls.Text(TextField::addres), "proxy");
    EXPECT_EQ(controls.texts.count(TextField::login), 0u);
}

TEST_F(DialogLogicTest, SaveWritesEverythingThenAppliesThenMarksFirstRunDone) {
    controls.texts = {{TextField::port, "3128"},
                      {TextField::addres, "proxy"},
                      {TextField::login, ""},
                      {TextField::password, "pw"},
                      {TextField::period, "90"}};
    controls.checked = Choice::open;
    Save();
    // Open is written as 2. The empty login is still written, and first=2 comes only after apply
    // returns.
    EXPECT_EQ(log,
              (Log{"write port=3128", "write addres=proxy", "write login=", "write password=pw",
                   "write period=90", "write Checked=2", "ApplySettings", "write first=2"}));
}

TEST_F(DialogLogicTest, SaveSealsTheValuesBeyondTheFieldsWithThemBeforeApplying) {
    controls.checked = Choice::close;
    alsoWritten = {{"https", "1"}, {"fit", "0"}};
    Save();
    // Close is written as 3. The extra values follow Checked in the order given, and all come
    // before apply.
    EXPECT_EQ(log, (Log{"write port=", "write addres=", "write login=", "write password=",
                        "write period=", "write Checked=3", "write https=1", "write fit=0",
                        "ApplySettings", "write first=2"}));

    // One seal for all: a key that cannot be used writes none of them either.
    log.clear();
    store.values.clear();
    store.sealError = tov::UnreadableCipherKeyMessage("The data is invalid.");
    EXPECT_THROW(Save(), tov::Error);
    // The failing seal comes before any write or apply, so the log holds only that step and the
    // store stays empty.
    EXPECT_EQ(log, (Log{"seal failed"}));
    EXPECT_TRUE(store.values.empty());
}

TEST_F(DialogLogicTest, SaveWithNothingCheckedLeavesTheStoredChoice) {
    store.values["Checked"] = "3";
    // With no choice checked, Save writes no Checked value, so the stored "3" stays.
    Save();
    EXPECT_EQ(store.values["Checked"], "3");
    for (const std::string& step : log) {
        EXPECT_EQ(step.find("write Checked"), std::string::npos) << step;
    }
}

TEST_F(DialogLogicTest, SaveThatFailsToApplyHasWrittenAllButFirst) {
    store.values["first"] = "1";
    controls.checked = Choice::refresh;
    failApply = true;
    // Apply throws after every value is written, so Checked=1 is stored but first keeps "1". The
    // first-run mark is written only after apply succeeds.
    EXPECT_THROW(Save(), tov::Error);
    EXPECT_EQ(log.back(), "ApplySettings");
    EXPECT_EQ(store.values["Checked"], "1");
    EXPECT_EQ(store.values["first"], "1");
}

TEST_F(DialogLogicTest, SaveWithAKeyThatCannotBeUsedChangesNothing) {
    store.values = {{"port", "3128"}, {"Checked", "2"}, {"first", "1"}};
    controls.checked = Choice::close;
    store.sealError = tov::UnreadableCipherKeyMessage("The data is invalid.");
    EXPECT_THROW(Save(), tov::Error);
    EXPECT_EQ(log, (Log{"seal failed"})); // not applied either
    // The stored map is unchanged, and apply was never called.
    EXPECT_EQ(store.values, (std::map<std::string, std::string>{
                                {"port", "3128"}, {"Checked", "2"}, {"first", "1"}}));
}

TEST_F(DialogLogicTest, SaveStopsAtAStoreError) {
    store.failOn = "login";
    EXPECT_THROW(Save(), tov::Error);
    // Values are written one by one, so the failure at login stops the save there. Period,
    // Checked, apply and first are never reached.
    EXPECT_EQ(log, (Log{"write port=", "write addres=", "write login="}));
}

class FakeBrowser : public tov::BrowserProxySource {
public:
    std::uint32_t ProxyEnable() override {
        if (enableError) {
            throw tov::Error("Failed to get data for 'ProxyEnable'");
        }
        return enable;
    }
    std::string ProxyServer() override {
        if (serverError) {
            throw tov::Error("Invalid data type for 'ProxyServer'");
        }
        return server;
    }

    // enable defaults to 1, the switched-on case. Each error flag makes its getter throw.
    std::uint32_t enable = 1;
    std::string server;
    bool enableError = false;
    bool serverError = false;
};

TEST_F(DialogLogicTest, ImportFillsHostAndPortAndAlwaysEmptiesTheCredentials) {
    controls.texts = {{TextField::port, "1"},
                      {TextField::addres, "old"},
                      {TextField::login, "user"},
                      {TextField::password, "pw"},
                      {TextField::period, "90"}};
    FakeBrowser browser;
    browser.server = "ftp=f:21;http=w:3128";
    // Of the protocol entries, the http= one gives host and port. Login and password are cleared,
    // and period is left alone.
    tov::ImportBrowserProxy(controls, browser);
    EXPECT_EQ(controls.Text(TextField::addres), "w");
    EXPECT_EQ(controls.Text(TextField::port), "3128");
    EXPECT_EQ(controls.Text(TextField::login), "");
    EXPECT_EQ(controls.Text(TextField::password), "");
    EXPECT_EQ(controls.Text(TextField::period), "90");
}

TEST_F(DialogLogicTest, ImportSwitchedOffOrFailingLeavesTheProxyFieldsEmpty) {
    FakeBrowser off;
    off.enable = 0;
    off.server = "proxy:8080";
    FakeBrowser two;
    two.enable = 2;
    two.server = "proxy:8080";
    FakeBrowser noEnable;
    noEnable.enableError = true;
    FakeBrowser badServer;
    badServer.serverError = true;
    FakeBrowser emptyServer;
    // An enable of 0 and of 2 both leave the fields empty. So do a failing getter and an empty
    // server.
    for (FakeBrowser* browser : {&off, &two, &noEnable, &badServer, &emptyServer}) {
        controls.texts = {{TextField::port, "1"},
                          {TextField::addres, "old"},
                          {TextField::login, "user"},
                          {TextField::password, "pw"}};
        // The catch lets the field check run for the failing sources too; below, their errors are
        // shown to reach the caller.
        try {
            tov::ImportBrowserProxy(controls, *browser);
        } catch (const tov::Error&) {
        }
        for (TextField f :
             {TextField::port, TextField::addres, TextField::login, TextField::password}) {
            EXPECT_EQ(controls.Text(f), "");
        }
    }
    EXPECT_THROW(tov::ImportBrowserProxy(controls, noEnable), tov::Error);
    EXPECT_THROW(tov::ImportBrowserProxy(controls, badServer), tov::Error);
}

} // namespace

namespace {

TEST(PlaceWithin, KeepsTheCornerWhenItFitsElseMovesAsLittleAsItMust) {
    // One axis of a work area [0, 1280).
    const struct {
        int at;
        int size;
        int expected;
    } cases[] = {
        {100, 400, 100},  // fits
        {880, 400, 880},  // just fits
        {1200, 400, 880}, // off the far edge: moved back by what sticks out
        {-50, 400, 0},    // off the near edge
        {600, 1500, 0},   // larger than the area: its leading edge on it
    };
    for (const auto& c : cases) {
        // PlaceWithin(at, size, lo, hi): 1200 + 400 sticks out 320 past 1280, so the corner moves
        // to 880. A size wider than the area starts at lo.
        EXPECT_EQ(tov::PlaceWithin(c.at, c.size, 0, 1280), c.expected) << c.at << " " << c.size;
    }
    // A monitor left of the main one.
    EXPECT_EQ(tov::PlaceWithin(-100, 400, -1920, 0), -400);
}

TEST(RefusedField, NamesTheFieldTheApplyWouldFailOnPortFirst) {
    const struct {
        const char* port;
        const char* period;
        std::optional<TextField> refused;
    } cases[] = {
        {"", "", std::nullopt},
        {"3128", "90", std::nullopt},
        {"x", "90", TextField::port},
        {"3128 ", "", TextField::port},
        {"", "9 ", TextField::period},
        {"1", "-1", TextField::period},
        {"1", "4294968", TextField::period},
        {"x", "y", TextField::port},
    };
    // Port is checked before period, so "x" with "y" names port. Empty texts are accepted, while a
    // trailing blank, a sign or a period that is too large is refused.
    for (const auto& c : cases) {
        tov::SettingsTexts texts;
        texts.port = c.port;
        texts.period = c.period;
        EXPECT_EQ(tov::RefusedField(texts), c.refused) << c.port << "|" << c.period;
    }
}

} // namespace
