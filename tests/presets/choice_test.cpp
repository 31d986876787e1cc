#include "presets/vocabulary/choice.h"

#include "engine/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace choice_test {

using lumo::editor::choiceIndex;
using lumo::editor::choiceValue;

TEST(ChoiceIndex, Table) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct { std::uint32_t count; float value; std::int32_t index; } cases[] = {
        {5, 0.125f, 1},  // 4 x 0.125 = 0.5, half away from zero
        {5, 0.1249f, 0},
        {5, 0.375f, 2},  // 1.5
        {5, 1.7f, 4},
        {5, -3.0f, 0},
        {5, 1.0f, 4},
        {1, 0.9f, 0},
        {1, -5.0f, 0},
        {0, 0.5f, -1},
        {0x80000000u, 0.5f, -1},  // read as a negative count
        {0xFFFFFFFFu, 0.5f, -1},
        {2, 0.5f, 1},
        {2, 0.4999f, 0},
        {5, nan, 0},
        {5, inf, 4},
        {5, -inf, 0},
        {0x7FFFFFFFu, 1.0f, 0x7FFFFFFE},  // the last choice, however many there are
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choiceIndex(c.count, c.value), c.index) << c.count << " " << c.value;
    }
}

TEST(ChoiceValue, Table) {
    const struct { std::int32_t index; std::uint32_t count; float value; } cases[] = {
        {2, 5, 0.5f}, {0, 1, 0.0f}, {-1, 5, 0.0f}, {6, 5, 1.5f},  // no clamp above
        {0, 5, 0.0f}, {1, 5, 0.25f}, {3, 5, 0.75f}, {4, 5, 1.0f}, {1, 2, 1.0f}, {1, 3, 0.5f},
        {5, 0, 0.0f}, {5, 0xFFFFFFFFu, 0.0f}, {1, 4, 1.0f / 3.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choiceValue(c.index, c.count), c.value) << c.index << " of " << c.count;
    }
}

// Every choice list of the parameter table survives value -> choice -> value,
// and a value nearer to a choice than to its neighbours picks that choice.
TEST(ChoiceConversions, EveryChoiceRowRoundTrips) {
    using namespace lumo::instrument;
    int choiceRows = 0;
    for (int row = 0; row < kParamCount; ++row) {
        if (!isChoiceParam(row)) continue;
        ++choiceRows;
        const ParamDef& def = *paramDef(row);
        const auto count = static_cast<std::uint32_t>(choiceLabels(def.kind).size());
        ASSERT_GE(count, 2u) << def.id;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(count); ++i) {
            const float value = choiceValue(i, count);
            EXPECT_GE(value, 0.0f);
            EXPECT_LE(value, 1.0f);
            const std::int32_t index = choiceIndex(count, value);
            EXPECT_EQ(index, i) << def.id;
            EXPECT_EQ(choiceValue(index, count), value) << def.id;
            const float step = 1.0f / static_cast<float>(count - 1);
            if (i > 0) {
                EXPECT_EQ(choiceIndex(count, value - 0.49f * step), i) << def.id;
            }
            if (i + 1 < static_cast<std::int32_t>(count)) {
                EXPECT_EQ(choiceIndex(count, value + 0.49f * step), i) << def.id;
            }
            // The stored form of the same choice (its index as the row's
            // value) names the same entry of the list.
            if (static_cast<float>(i) >= def.min && static_cast<float>(i) <= def.max) {
                const auto id = choiceIdForValue(row, static_cast<float>(i));
                ASSERT_TRUE(id.has_value()) << def.id << " " << i;
                EXPECT_EQ(valueForChoiceId(row, *id), static_cast<float>(i)) << def.id;
            }
        }
    }
    EXPECT_GT(choiceRows, 0);
}

} // namespace choice_test
} // namespace
