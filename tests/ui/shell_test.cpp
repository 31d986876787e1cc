#include <string>

#include <gtest/gtest.h>

#include "ui/window/shell.h"

namespace lumo::ui::shell_test {
namespace {

TEST(UiShell, AFailedOpenIsReportedAndFalse) {
    // A path that exists nowhere: no shell opens it.
    const std::string path = "Z:/no such folder/\xC3\xA9t\xC3\xA9.lumo";
    testing::internal::CaptureStderr();
    const bool opened = openExternal(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(opened);
    EXPECT_EQ(err, "lumo-ui: the system could not open " + path + "\n");
}

} // namespace
} // namespace lumo::ui::shell_test
