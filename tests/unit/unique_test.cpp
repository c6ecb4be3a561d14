/*
 * Checks Unique, which owns a value, closes it with the given function when it is reset, replaced
 * or destroyed, and uses -1 to mean it holds nothing. Also checks ScopeExit, which runs a callable
 * at the end of its scope unless released. Close logs each value into closed, so leaks and double
 * closes show in the log.
 */
#include "core/unique.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Every value let go, in order: a leak is a value missing here, a double close one twice.
std::vector<int> closed;

void Close(int value) {
    closed.push_back(value);
}

using Owned = tov::Unique<int, Close, -1>;

// An out-parameter in the system's style: writes the value on success only.
bool Open(int value, int* out) {
    if (value < 0) {
        return false;
    }
    *out = value;
    return true;
}

// Every test shares the log, so each one starts with it empty.
class UniqueTest : public testing::Test {
protected:
    void SetUp() override { closed.clear(); }
};

TEST_F(UniqueTest, PutTakesWhatAnOutParameterWrites) {
    {
        Owned owned;
        ASSERT_TRUE(Open(7, owned.Put()));
        EXPECT_EQ(owned.Get(), 7);
        EXPECT_TRUE(closed.empty());
    }
    EXPECT_EQ(closed, std::vector<int>{7});
}

TEST_F(UniqueTest, PutLetsGoOfWhatIsHeldFirst) {
    Owned owned(3);
    // Put closes the 3 it holds before handing out the slot for writing.
    ASSERT_TRUE(Open(4, owned.Put()));
    EXPECT_EQ(closed, std::vector<int>{3});
    EXPECT_EQ(owned.Get(), 4);
    owned.Reset();
    EXPECT_EQ(closed, (std::vector<int>{3, 4}));
}

TEST_F(UniqueTest, PutForAFailedCallLeavesNothingHeld) {
    Owned owned(3);
    // The slot Put handed back was left empty and Open wrote nothing, so the object holds nothing
    // and Reset closes nothing more.
    EXPECT_FALSE(Open(-5, owned.Put()));
    EXPECT_FALSE(owned);
    owned.Reset();
    EXPECT_EQ(closed, std::vector<int>{3});
}

TEST(ScopeExitTest, RunsAtScopeEndAlsoOnAThrowUnlessReleased) {
    struct Case {
        const char* name;
        bool release;
        bool raise;
        int runs;
    };
    const Case cases[] = {
        {"plain end", false, false, 1},
        {"left by a throw", false, true, 1},
        {"released", true, false, 0},
        {"released, then a throw", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        try {
            tov::ScopeExit cleanup([&runs] { ++runs; });
            if (c.release) {
                cleanup.release();
            }
            if (c.raise) {
                throw std::runtime_error("left");
            }
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(runs, c.runs);
    }
}

} // namespace
