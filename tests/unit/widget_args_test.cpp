/*
 * Checks how the widget's command line is read. HasWidgetArgs wants seven entries. ReadWidgetArgs
 * takes the three texts and then the position. ReadInstanceId reads the sixth argument after the
 * program on its own, turning an exact 'Add' into a new identity counted up from a tick count past
 * the identities of existing startup shortcuts. NewInstanceId bounds that search by
 * kMaxInstanceIdTries, and CheckInstanceId refuses identities that could not be part of a file
 * name. The tests also pin what WidgetArgs holds when reading stops partway: fields read before
 * the failure are kept.
 */
#include "core/text/error.h"
#include "core/widget/instance_id.h"
#include "core/widget/widget_args.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// The startup shortcuts that exist, by identity.
tov::ShortcutExists Shortcuts(std::set<std::string> ids) {
    // The set is moved into the closure, so the predicate owns it and stays usable after the
    // caller's set is gone; a lookup is an exact, case-sensitive string match.
    return [ids = std::move(ids)](const std::string& id) { return ids.count(id) != 0; };
}

// Builds a full command line: program, image URL, page URL, pass-through text, then the three
// arguments under test, at positions 4, 5 and 6.
Args CommandLine(const std::string& left, const std::string& top, const std::string& sixth) {
    return {"Tov.Exe", "U", "P", "T", left, top, sixth};
}

// Exactly six arguments after the program is enough, and extra ones are allowed; five is too few,
// whatever they hold.
TEST(HasWidgetArgs, WantsSixArgumentsAfterTheProgram) {
    EXPECT_FALSE(tov::HasWidgetArgs({}));
    EXPECT_FALSE(tov::HasWidgetArgs({"Tov.Exe"}));
    EXPECT_FALSE(tov::HasWidgetArgs({"Tov.Exe", "U", "P", "T", "1", "2"}));
    EXPECT_TRUE(tov::HasWidgetArgs({"Tov.Exe", "U", "P", "T", "1", "2", "Add"}));
    EXPECT_TRUE(tov::HasWidgetArgs({"Tov.Exe", "U", "P", "T", "1", "2", "Add", "more"}));
}

// Both '$' and '0x' mark hexadecimal, a leading blank and a plus sign are allowed, and '$FFFFFFFF'
// wraps to -1 in the signed 32-bit field.
TEST(ReadWidgetArgs, TakesTheTextsAndThePositionByTheIntegerConversion) {
    const struct {
        const char* left;
        const char* top;
        std::int32_t x;
        std::int32_t y;
    } cases[] = {
        {"100", "200", 100, 200},
        {"-40", "10", -40, 10},
        {"$20", "0x20", 32, 32},
        {" +7", "$FFFFFFFF", 7, -1},
    };
    for (const auto& c : cases) {
        tov::WidgetArgs args;
        tov::ReadWidgetArgs(CommandLine(c.left, c.top, "777"), args);
        EXPECT_EQ(args.ImageUrl, "U");
        EXPECT_EQ(args.PageUrl, "P");
        EXPECT_EQ(args.PassThroughArg, "T");
        EXPECT_EQ(args.Left, c.x) << c.left;
        EXPECT_EQ(args.Top, c.y) << c.top;
        EXPECT_EQ(args.InstanceId, ""); // the sixth is read apart
    }
}

// Reading goes in order, so when a position fails the three texts are already taken. '12px' throws
// before Left is set, leaving both positions at 0. In the second case Left gets 100 and only the
// empty Top fails.
TEST(ReadWidgetArgs, ABadPositionStopsThereWithTheTextsTaken) {
    const struct {
        const char* left;
        const char* top;
        const char* message;
        std::int32_t x;
    } cases[] = {
        {"12px", "10", "'12px' is not a valid integer value", 0},
        {"100", "", "'' is not a valid integer value", 100},
    };
    for (const auto& c : cases) {
        tov::WidgetArgs args;
        try {
            tov::ReadWidgetArgs(CommandLine(c.left, c.top, "Add"), args);
            ADD_FAILURE() << "accepted " << c.left << ", " << c.top;
        } catch (const tov::Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(args.ImageUrl, "U");
        EXPECT_EQ(args.PageUrl, "P");
        EXPECT_EQ(args.PassThroughArg, "T");
        EXPECT_EQ(args.Left, c.x);
        EXPECT_EQ(args.Top, 0);
    }
}

// Only the exact text 'Add' asks for a new identity; another case or a trailing blank is an
// ordinary identity taken as written. A new identity is the tick count in unsigned decimal, so
// 2147483648 stays positive, and the result tells which of the two happened.
TEST(ReadInstanceId, OnlyAddMakesANewIdentityFromTheTickCount) {
    const struct {
        const char* sixth;
        std::uint32_t tickCount;
        bool isNew;
        const char* instanceId;
    } cases[] = {
        {"Add", 777, true, "777"},
        {"Add", 2147483648u, true, "2147483648"}, // unsigned, never negative
        {"Add", 4294967295u, true, "4294967295"},
        {"add", 777, false, "add"},
        {"ADD", 777, false, "ADD"},
        {"Add ", 777, false, "Add "},
        {"777", 5, false, "777"},
    };
    for (const auto& c : cases) {
        tov::WidgetArgs args;
        EXPECT_EQ(
            tov::ReadInstanceId(CommandLine("1", "2", c.sixth), c.tickCount, Shortcuts({}), args),
            c.isNew)
            << c.sixth;
        EXPECT_EQ(args.InstanceId, c.instanceId) << c.sixth;
    }
}

// The identity is checked before it is stored, so a refused one throws InstanceIdError and leaves
// the earlier value 'before' in place.
TEST(ReadInstanceId, ARefusedIdentityIsNotTaken) {
    tov::WidgetArgs args;
    args.InstanceId = "before";
    try {
        tov::ReadInstanceId(CommandLine("1", "2", "..\\x"), 777, Shortcuts({}), args);
        ADD_FAILURE() << "accepted";
    } catch (const tov::InstanceIdError& e) {
        EXPECT_STREQ(e.what(), "'..\\x' is not a valid instance identifier");
    }
    EXPECT_EQ(args.InstanceId, "before");
}

// From the tick count the search counts up until no shortcut has that identity: with 777, 778 and
// 779 taken it reaches 780. The count is 32-bit unsigned, so after 4294967295 it wraps to 0.
// Identities are compared as decimal text, so '05' or '5 ' do not block 5.
TEST(ReadInstanceId, AddTakesTheNextNumberWithoutAShortcut) {
    const struct {
        const char* name;
        std::uint32_t tickCount;
        std::set<std::string> shortcuts;
        const char* instanceId;
    } cases[] = {
        {"free tick", 777, {"776", "778"}, "777"},
        {"same tick", 777, {"777"}, "778"},
        {"a run taken", 777, {"777", "778", "779", "781"}, "780"},
        {"wraps within 32 bits", 4294967294u, {"4294967294", "4294967295"}, "0"},
        // Identities that are not numbers never stand in the way.
        {"other names", 5, {"add", "05", "5 "}, "5"},
    };
    for (const auto& c : cases) {
        tov::WidgetArgs args;
        EXPECT_TRUE(tov::ReadInstanceId(CommandLine("1", "2", "Add"), c.tickCount,
                                        Shortcuts(c.shortcuts), args))
            << c.name;
        EXPECT_EQ(args.InstanceId, c.instanceId) << c.name;
    }
}

// An identity given on the command line is kept even when its shortcut exists, and the result is
// false because nothing new was made.
TEST(ReadInstanceId, AStartFromAShortcutKeepsItsIdentityWhateverExists) {
    tov::WidgetArgs args;
    EXPECT_FALSE(tov::ReadInstanceId(CommandLine("1", "2", "777"), 777, Shortcuts({"777"}), args));
    EXPECT_EQ(args.InstanceId, "777");
}

// Here every identity reports as taken, so the search asks about all 1000 numbers and then throws.
// Starting from 4294967295, the second number asked is 0 and the last is 998.
TEST(NewInstanceId, GivesUpAfterItsBound) {
    std::vector<std::string> asked;
    const tov::ShortcutExists all = [&asked](const std::string& id) {
        asked.push_back(id);
        return true;
    };
    try {
        tov::NewInstanceId(4294967295u, all);
        ADD_FAILURE() << "an identity of an existing shortcut was given";
    } catch (const tov::InstanceIdError& e) {
        EXPECT_STREQ(e.what(), "No free instance identifier among the 1000 from 4294967295");
    }
    // ASSERT rather than EXPECT, so asked[1] and asked.back() below are only read when enough
    // calls were made.
    ASSERT_EQ(asked.size(), tov::kMaxInstanceIdTries);
    EXPECT_EQ(asked[1], "0");
    EXPECT_EQ(asked.back(), "998");

    // The last number of the bound is still tried.
    std::set<std::string> taken;
    // Takes 100 to 1098, the first kMaxInstanceIdTries - 1 numbers, so only the last try, 1099, is
    // free.
    for (std::uint32_t i = 0; i + 1 < tov::kMaxInstanceIdTries; ++i) {
        taken.insert(std::to_string(100 + i));
    }
    EXPECT_EQ(tov::NewInstanceId(100, Shortcuts(taken)), "1099");
}

// Plain words, blanks, mixed case and dots pass, other than exactly '.' or '..'. Path separators,
// a drive colon, wildcards, a quote, angle brackets, the pipe and a tab throw. The refusal can
// also be caught as the base tov::Error, with the identity quoted in its text.
TEST(InstanceId, RefusesWhatCannotStandInAFileName) {
    for (const char* ok : {"777", "add", "ADD", "my widget", "a.b", "..."}) {
        EXPECT_NO_THROW(tov::CheckInstanceId(ok)) << ok;
    }
    for (const char* bad :
         {"..", ".", "a\\b", "a/b", "C:x", "*", "a?", "\"", "<", ">", "|", "tab\there"}) {
        EXPECT_THROW(tov::CheckInstanceId(bad), tov::InstanceIdError) << bad;
    }
    try {
        tov::CheckInstanceId("..");
    } catch (const tov::Error& e) {
        EXPECT_EQ(std::string(e.what()), "'..' is not a valid instance identifier");
    }
}

} // namespace
