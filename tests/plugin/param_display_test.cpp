/*
 * Checks the descriptions that paramInfo derives from the parameter table for the editor. The
 * first test walks all rows and compares the ids whose mapping is 1 with a list written out by
 * hand, so a row that gains or loses that mapping fails either way. The second samples single rows
 * for choices, units, names and number format, and checks the defaults of a description nobody has
 * filled in.
 */
#include "plugin/gui/param_display.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/param_table.h"

namespace {
namespace param_display_test {

using namespace lumo::instrument;

TEST(ParamDisplay, LogarithmicRowsAreExactlyTheWideTimeAndFrequencyRows) {
    std::set<std::string> expected = {"noise_cutoff", "filt_cutoff", "filt2_cutoff", "phaser_center",
                                      "disperser_center", "delay_time_l", "delay_time_r"};
    for (int i = 1; i <= 4; ++i) expected.insert("lfo" + std::to_string(i) + "_rate");
    for (const char* e : {"amp", "modenv1", "modenv2"})
        for (const char* s : {"_attack", "_decay", "_release"}) expected.insert(std::string(e) + s);
    for (int i = 1; i <= 4; ++i)
        for (const char* s : {"_env_a", "_env_d", "_env_r"}) expected.insert("fm_op" + std::to_string(i) + s);
    // 7 single rows, 4 LFO rates, 3 x 3 envelope times and 4 x 3 operator times make 32; a
    // duplicate id would shrink the set.
    ASSERT_EQ(expected.size(), 32u);
    std::set<std::string> found;
    for (int r = 0; r < kParamCount; ++r)
        if (paramInfo(r).mapping == 1) found.insert(paramDefs[r].id);
    EXPECT_EQ(found, expected);
}

TEST(ParamDisplay, DescriptionsFollowKinds) {
    EXPECT_EQ(paramInfo(ParamRow::delay_division).choices.size(), 10u);
    EXPECT_EQ(paramInfo(ParamRow::delay_division).choices.front(), "1/4");
    EXPECT_EQ(paramInfo(ParamRow::delay_division).choices.back(), "1/32");
    EXPECT_EQ(paramInfo(ParamRow::lfo1_division).choices.size(), 13u);
    const auto& cutoff = paramInfo(ParamRow::filt_cutoff);
    EXPECT_EQ(cutoff.unitKind, lumo::ui::UnitKind::Hertz);
    EXPECT_EQ(cutoff.name, "Filter Cutoff");
    EXPECT_FALSE(cutoff.tooltip.empty());
    EXPECT_EQ(paramInfo(ParamRow::osc1_wt_pos).unitKind, lumo::ui::UnitKind::Percent);
    EXPECT_TRUE(paramInfo(ParamRow::osc1_semi).integer);
    // A rate or a crossover in the name does not make a row logarithmic: these two keep mapping 0.
    EXPECT_EQ(paramInfo(ParamRow::osc1_drift_rate).mapping, 0u);
    EXPECT_EQ(paramInfo(ParamRow::mbsat_low_xover).mapping, 0u);
    const auto& size = paramInfo(ParamRow::osc1_gran_size);
    EXPECT_EQ(size.unitKind, lumo::ui::UnitKind::Custom);
    EXPECT_EQ(size.unit, "ms");
    EXPECT_EQ(paramInfo(ParamRow::osc1_gran_density).unit, "/s");
    const lumo::ui::ParamInfo fresh;
    EXPECT_EQ(fresh.exponent, 1.0f);
    EXPECT_EQ(fresh.decimals, -1);
}

} // namespace param_display_test
} // namespace
