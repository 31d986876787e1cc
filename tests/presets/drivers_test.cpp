/*
 * Checks the fixed table of four drivers, whose index picks a name and falls back to the first
 * entry when out of range, and the word lists that turn an amount into text.
 */
#include "presets/vocabulary/drivers.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
namespace drivers_test {

namespace {

using namespace lumo::editor;

TEST(Drivers, TrayOrderNamesAndFallback) {
    const char* names[] = {"wobble", "velocity", "wheel", "random"};
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_STREQ(drivers[k].name, names[k]);
        EXPECT_EQ(driverName(k), names[k]);
    }
    EXPECT_STREQ(drivers[2].tooltip, "Drag onto something to follow the mod wheel");
    // 4 is the first index past the table, and the largest 32-bit value is what -1 turns into.
    for (std::uint32_t k : {4u, 99u, 0xFFFFFFFFu}) EXPECT_EQ(driverName(k), "wobble") << k;
}

TEST(AmountWords, ListsAndTheWordForAValue) {
    const std::vector<std::string> words = {"none", "a little", "half", "a lot", "all of it"};
    EXPECT_EQ(laneAmountWords(), words);
    EXPECT_EQ(effectAmountWords(), words);
    EXPECT_NE(&laneAmountWords(), &effectAmountWords());
    struct Case {
        float value;
        const char* word;
    };
    // Five words lie a quarter apart and the nearest wins: 0.125 is halfway and goes up to "a
    // little", 0.1249 stays "none". Values outside 0 to 1 take the end words, and NaN takes the
    // first.
    const Case cases[] = {
        {0.125f, "a little"}, {0.1249f, "none"},      {0.5f, "half"},
        {1.7f, "all of it"},  {-3.0f, "none"},        {std::numeric_limits<float>::quiet_NaN(), "none"},
        {0.875f, "all of it"}, {std::numeric_limits<float>::infinity(), "all of it"},
    };
    for (const Case& c : cases) EXPECT_EQ(amountWord(words, c.value), c.word) << c.value;
    EXPECT_EQ(amountWord({}, 0.5f), "");
    EXPECT_EQ(amountWord({"only"}, 0.9f), "only");
}

} // namespace

} // namespace drivers_test
} // namespace
