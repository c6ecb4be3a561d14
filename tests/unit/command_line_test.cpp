#include "core/text/command_line.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

struct SplitCase {
    const char* line;
    Args expected;
};

TEST(SplitCommandLine, FollowsTheSplittingRules) {
    const SplitCase cases[] = {
        {"", {}},
        {"Tov.Exe", {"Tov.Exe"}},
        {"  Tov.Exe   a\tb\r\nc  ", {"Tov.Exe", "a", "b", "c"}},
        {"\x01x\x1Fy", {"x", "y"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\"b c\"d e", {"p", "ab cd", "e"}},
        {"p \"open to the end", {"p", "open to the end"}},
        {"p \"\" b", {"p", "b"}},
        {"p \"\"\"\" b", {"p", "b"}},
        {"p \"\"x", {"p", "x"}},
        {"p x\"\"y", {"p", "xy"}},
        {"p \"\"\"a b\"", {"p", "a b"}},
        {"p a \"", {"p", "a"}},
        {"p a \"\"\"", {"p", "a"}},
        {"p C:\\dir\\ \\\"q", {"p", "C:\\dir\\", "\\q"}},
        {"\"C:\\Program Files\\Tov\\Tov.Exe\" U P T 1 2 Add",
         {"C:\\Program Files\\Tov\\Tov.Exe", "U", "P", "T", "1", "2", "Add"}},
        {"p U P \"\" 1 2 Add", {"p", "U", "P", "1", "2", "Add"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tov::SplitCommandLine(c.line), c.expected) << "line: " << c.line;
    }
}

TEST(SplitCommandLine, StepsOverMultiByteCharactersWhole) {
    // 0x81 leads a two-byte character here; its trail bytes may look like a
    // quote or a blank and must not act as one.
    auto lead = [](unsigned char c) { return c == 0x81; };
    EXPECT_EQ(tov::SplitCommandLine("p \x81\" b", lead), (Args{"p", "\x81\"", "b"}));
    EXPECT_EQ(tov::SplitCommandLine("p \"\x81\" b\"", lead), (Args{"p", "\x81\" b"}));
    EXPECT_EQ(tov::SplitCommandLine("p a\x81 b c", lead), (Args{"p", "a\x81 b", "c"}));
    // Without the code page's knowledge the same bytes split as single bytes.
    EXPECT_EQ(tov::SplitCommandLine("p a\x81 b"), (Args{"p", "a\x81", "b"}));
    // A lead byte at the very end stands alone.
    EXPECT_EQ(tov::SplitCommandLine("p a\x81", lead), (Args{"p", "a\x81"}));
}

} // namespace
