#include "win32/ui/application.h"

#include "error_boxes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The box that start-up falls back on when no window could be made follows the error box's
// rules: the message with its full stop, the executable's name as caption, the error icon.
TEST(ErrorBox, ShowsTheMessageUnderTheApplicationsTitleWithTheErrorIcon) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Cannot create window", "Cannot create window."},
        {"Invalid data type for 'dir'", "Invalid data type for 'dir'"},
        {"Out of memory.", "Out of memory."},
    };
    EXPECT_EQ(tov::win32::ExecutableTitle(), "tov_unit_tests");
    for (const auto& c : cases) {
        ErrorBoxes boxes;
        tov::win32::ShowErrorBox(nullptr, c.message);
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.message;
        const ErrorBoxes::Box& box = boxes.Boxes()[0];
        EXPECT_EQ(box.text, c.shown);
        EXPECT_EQ(box.caption, "tov_unit_tests");
        EXPECT_TRUE(box.icon) << c.message;
        EXPECT_EQ(box.owner, nullptr);
    }
}

} // namespace
