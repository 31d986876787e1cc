/*
 * Checks that the built-in function table and its name lookup agree in both directions, and pins
 * the row order, argument counts and help texts that other code relies on.
 */
#include "script/builtins.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace builtins_table_test {

using namespace lumoscript;

TEST(ScriptBuiltinTable, LookupAndFlags) {
    ASSERT_EQ(builtins.size(), 32u);
    // A lookup returns one index per name, so two rows sharing a name would fail here.
    for (int i = 0; i < kBuiltinCount; ++i) EXPECT_EQ(findBuiltin(builtins[static_cast<std::size_t>(i)].name), i);
    // Exact match only: case, length and surrounding bytes all count.
    for (const char* miss : {"Sin", "sin ", "si", "", "random_in", "held_count_", "LOG"})
        EXPECT_EQ(findBuiltin(miss), -1) << miss;
    // Five bytes with a NUL inside: a comparison that stopped at the NUL would wrongly match
    // "sin".
    EXPECT_EQ(findBuiltin(std::string("sin\0x", 5)), -1);

    // Row indices are part of the compiled form.
    EXPECT_EQ(findBuiltin("log"), static_cast<int>(Builtin::Log));
    EXPECT_EQ(findBuiltin("random_int"), 30);
    EXPECT_EQ(findBuiltin("skip"), 31);

    std::string pathRows;
    for (const BuiltinInfo& b : builtins) {
        if (b.path) pathRows += std::string(b.name) + " ";
        if (std::string(b.name) != "log") {
            EXPECT_EQ(b.minArgs, b.maxArgs) << b.name;
        }
    }
    // Rows are joined in table order, so reordering path functions fails too.
    EXPECT_EQ(pathRows, "modulate ramp set get ");
    const BuiltinInfo& log = builtins[static_cast<std::size_t>(Builtin::Log)];
    EXPECT_EQ(log.minArgs, 1);
    EXPECT_EQ(log.maxArgs, 8);
    EXPECT_STREQ(builtins[static_cast<std::size_t>(Builtin::Modulate)].help, "path, amount: -1..1");
    EXPECT_STREQ(builtins[static_cast<std::size_t>(Builtin::Play)].help, "pitch: 0..127, velocity: 0..127, durationMs");
    EXPECT_STREQ(builtins[static_cast<std::size_t>(Builtin::Random)].help, "");
}

} // namespace builtins_table_test
} // namespace
