/*
 * Tests the setup program's command line. It is split into arguments with the Windows quoting and
 * backslash rules, and the actions and switches are read from it. /D= takes the rest of the line,
 * and each refused combination or value gets its error text. WantsSilent must find /S even on
 * lines that fail to parse. The names /set accepts are pinned in order, along with which of them
 * are proxy settings.
 */
#include "core/setup/setup_options.h"

#include "core/text/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tov::SetupAction;
using tov::SetupOptions;

SetupOptions Parse(const std::string& arguments) {
    // Puts a quoted program path that holds a blank in front, so every parse also checks that the
    // program path is skipped whole.
    return tov::ParseSetupCommandLine("\"C:\\Down loads\\TovSetup.exe\" " + arguments);
}

// Returns the error text, or "<no error>" when the line parses.
std::string ParseError(const std::string& arguments) {
    try {
        Parse(arguments);
    } catch (const tov::Error& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(SplitSetupArguments, FollowsTheRulesWindowsProgramsShare) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"  a\tb  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"\"a \"\"q\"\" b\"", {"a \"q\" b"}},
        {"\\\"x", {"\"x"}},
        {"\"C:\\dir\\\\\" next", {"C:\\dir\\", "next"}},
        {"C:\\a\\b", {"C:\\a\\b"}},
        {"p\\\\\\\"w", {"p\\\"w"}},
        {"\"open to the end", {"open to the end"}},
    };
    // Blanks and tabs separate arguments, and quotes group text even inside a word; inside quotes,
    // a doubled quote is a literal quote. Backslashes matter only before a quote: pairs become
    // single backslashes, and an odd one left over makes the quote literal, so p\\\"w gives p\"w.
    // An unclosed quote runs to the end.
    for (const auto& c : cases) {
        EXPECT_EQ(tov::SplitSetupArguments(c.text), c.expected) << c.text;
    }
}

TEST(ParseSetupCommandLine, ReadsTheActionsAndSwitches) {
    SetupOptions plain = Parse("");
    EXPECT_EQ(plain.action, SetupAction::Install);
    EXPECT_FALSE(plain.silent);
    EXPECT_EQ(plain.folder, "");

    // The program's path alone, unquoted.
    EXPECT_EQ(tov::ParseSetupCommandLine("TovSetup.exe").action, SetupAction::Install);
    EXPECT_TRUE(tov::ParseSetupCommandLine("TovSetup.exe /S").silent);

    // Switches match without regard to case.
    SetupOptions uninstall = Parse("/uninstall /s /PURGE");
    EXPECT_EQ(uninstall.action, SetupAction::Uninstall);
    EXPECT_TRUE(uninstall.silent);
    EXPECT_TRUE(uninstall.purge);

    SetupOptions set = Parse("/S /set CHECKED 2");
    EXPECT_EQ(set.action, SetupAction::Set);
    EXPECT_EQ(set.name, "Checked"); // the listed spelling
    EXPECT_EQ(set.value, "2");

    // A value may be empty, hold blanks and quotes, or look like a switch.
    EXPECT_EQ(Parse("/set password \"\"").value, "");
    EXPECT_EQ(Parse("/set password \"a \\\"b\\\" c\"").value, "a \"b\" c");
    EXPECT_EQ(Parse("/set login /S").value, "/S");
    EXPECT_EQ(Parse("/?").action, SetupAction::Help);
    // Help asks for nothing else, whatever came before it.
    const SetupOptions help = Parse("/purge \"/?\"");
    EXPECT_EQ(help.action, SetupAction::Help);
    EXPECT_FALSE(help.purge);

    // /reset-key may repeat and may come with /S in either case; only the line with no /S stays
    // not silent.
    for (const char* line : {"/reset-key", "/S /Reset-Key", "/reset-key /s /reset-key"}) {
        SetupOptions reset = Parse(line);
        EXPECT_EQ(reset.action, SetupAction::ResetKey) << line;
        EXPECT_EQ(reset.silent, std::string(line) != "/reset-key") << line;
    }
}

TEST(ParseSetupCommandLine, FolderTakesTheRestOfTheLine) {
    struct Case {
        const char* arguments;
        const char* folder;
        bool silent;
    };
    const Case cases[] = {
        {"/D=C:\\Tov", "C:\\Tov", false},
        {"/S /D=C:\\Program Files\\My  Tov  ", "C:\\Program Files\\My  Tov", true},
        {"/S /D=\"C:\\a b\\Tov\"", "C:\\a b\\Tov", true},
        {"\"/D=C:\\a b\\Tov\"", "C:\\a b\\Tov", false},
        {"/d=C:\\x /S", "C:\\x /S", false}, // all of it is the folder
        {"/uninstall /D=C:\\Tov\\", "C:\\Tov\\", false},
    };
    // /D= takes everything after it on the raw line, later switches included, dropping trailing
    // blanks but keeping inner ones. Quotes around the folder or around the whole argument are
    // removed, and a trailing backslash is kept.
    for (const auto& c : cases) {
        SetupOptions options = Parse(c.arguments);
        EXPECT_EQ(options.folder, c.folder) << c.arguments;
        EXPECT_EQ(options.silent, c.silent) << c.arguments;
    }
}

TEST(ParseSetupCommandLine, RefusesWhatItDoesNotUnderstand) {
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"/x", "Unknown option '/x'; /? lists the options"},
        {"install", "Unknown option 'install'; /? lists the options"},
        {"/set period", "/set needs a name and a value, such as /set period 60"},
        {"/set dir C:\\x", "'dir' cannot be set; the names are port, addres, login, password, "
                           "period, Checked, first, https, fit, animate, transparent, fullscreen, "
                           "pause, fresh, buttons, options"},
        {"/set key 00", "'key' cannot be set; the names are port, addres, login, password, "
                        "period, Checked, first, https, fit, animate, transparent, fullscreen, "
                        "pause, fresh, buttons, options"},
        {"/set period 60 /set port 1", "/set comes once: one name and one value"},
        {"/set period 60 /uninstall", "/set and /uninstall do not go together"},
        {"/set period 60 /D=C:\\x", "/set changes the settings only; it takes no /D="},
        {"/purge", "/purge goes with /uninstall"},
        {"/reset-key /set period 60", "/reset-key goes alone, with /S at most"},
        {"/uninstall /reset-key", "/reset-key goes alone, with /S at most"},
        {"/reset-key /D=C:\\x", "/reset-key goes alone, with /S at most"},
        {"/reset-key /purge", "/purge goes with /uninstall"},
        {"/resetkey", "Unknown option '/resetkey'; /? lists the options"},
        {"/D=", "/D= needs a folder, such as /D=C:\\Tov"},
        {"/set period 1min", "'1min' is not a valid integer value"},
        {"/set period -5", "'-5' is not a valid period"},
        {"/set port 80 ", "<no error>"},
        {"/set port http", "'http' is not a valid integer value"},
        {"/set https 1", "<no error>"},
        {"/set HTTPS 0", "<no error>"},
        {"/set https on", "'on' is not a valid value for https: use 0 (off) or 1 (on)"},
        {"/set https \"\"", "'' is not a valid value for https: use 0 (off) or 1 (on)"},
        {"/set https 01", "'01' is not a valid value for https: use 0 (off) or 1 (on)"},
        {"/set https \" 1\"", "' 1' is not a valid value for https: use 0 (off) or 1 (on)"},
        {"/set fit 1", "<no error>"},
        {"/set Fit 0", "<no error>"},
        {"/set fit yes", "'yes' is not a valid value for fit: use 0 (off) or 1 (on)"},
        {"/set fit \"\"", "'' is not a valid value for fit: use 0 (off) or 1 (on)"},
        {"/set fullscreen 1", "<no error>"},
        {"/set Pause 0", "<no error>"},
        {"/set fullscreen yes", "'yes' is not a valid value for fullscreen: use 0 (off) or 1 (on)"},
        {"/set pause \"\"", "'' is not a valid value for pause: use 0 (off) or 1 (on)"},
    };
    // -5 parses as an integer but is refused as a period, and a blank at the end of the line is
    // harmless. dir and key are refused as names. A switch's value must be exactly 0 or 1, so 01,
    // a leading blank or an empty value is refused.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseError(c.arguments), c.message) << c.arguments;
    }
}

TEST(WantsSilent, FindsTheSwitchOnLinesThatDoNotParse) {
    struct Case {
        const char* line;
        bool silent;
    };
    const Case cases[] = {
        {"TovSetup.exe", false},
        {"TovSetup.exe /S", true},
        {"\"C:\\Down loads\\TovSetup.exe\" /s", true},
        {"TovSetup.exe /x /S", true},           // the complaint about /x goes to the console
        {"TovSetup.exe /set port x /S", true},  // and so does the one about the value
        {"TovSetup.exe /set addres /S", false}, // /S is the value here, as the parse reads it
        {"TovSetup.exe /set /S", true},         // no value to take it: the complaint is silent
        {"TovSetup.exe /D=C:\\x /S", false},    // all of it is the folder
        {"TovSetup.exe \"/D=C:\\a b\" /S", false},
        {"TovSetup.exe /S /D=C:\\x", true},
        {"TovSetup.exe /Silent", false},
    };
    for (const auto& c : cases) {
        // /S counts only where the parse would read it as the switch. It does not count when /set
        // takes it as its value or /D= swallows it, and /Silent is not /S. It still counts on
        // lines refused for an unknown option or a bad value.
        EXPECT_EQ(tov::WantsSilent(c.line), c.silent) << c.line;
    }
}

TEST(SettableNames, AreTheDialogsSevenAndTheSwitches) {
    // Sixteen names in this order. SettableName maps any case to the listed spelling, the four
    // names listed first are proxy settings, and the others checked are not.
    EXPECT_EQ(tov::SettableNames(),
              (std::vector<std::string>{"port", "addres", "login", "password", "period", "Checked",
                                        "first", "https", "fit", "animate", "transparent",
                                        "fullscreen", "pause", "fresh", "buttons", "options"}));
    EXPECT_EQ(tov::SettableName("Period"), "period");
    EXPECT_EQ(tov::SettableName("Https"), "https");
    EXPECT_EQ(tov::SettableName("FIT"), "fit");
    for (const char* name : {"port", "addres", "login", "password"}) {
        EXPECT_TRUE(tov::IsProxySetting(name)) << name;
    }
    for (const char* name : {"period", "Checked", "first", "https", "fit", "animate", "transparent",
                             "fullscreen", "pause", "fresh", "buttons"}) {
        EXPECT_FALSE(tov::IsProxySetting(name)) << name;
    }
}

} // namespace
