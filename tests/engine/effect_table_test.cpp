#include "engine/dsp/effects/effect_chain.h"
#include "engine/dsp/effects/effect_table.h"
#include "engine/param_address.h"
#include "fx_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

namespace {
namespace effect_table_test {

using namespace lumo::dsp;
using lumo::instrument::kNoParam;
using lumo::instrument::paramDefs;
using lumo::instrument::ParamRow;
using lumo::instrument::PatchScope;

// The numbers stored files hold for each effect: its chain slot (what
// "fx_chain_order" and the insert positions order) and the scope its section
// presets carry. Reordering the table must not move them.
TEST(EffectTable, StoredSlotsAndScopesStay) {
    const struct {
        std::string_view id;
        std::uint32_t slot;
        std::uint32_t scope;
    } cases[] = {
        {"texture", kNoEffectSlot, 16}, {"distortion", kNoEffectSlot, 6}, {"autofilter", 0, 5},
        {"chorus", 1, 7},               {"mbsat", 2, 4},                  {"delay", 3, 8},
        {"reverb", 4, 9},               {"eq", 5, 10},                    {"volume_shaper", 6, 11},
        {"tape", 7, 12},                {"phaser", 8, 13},                {"flanger", 9, 14},
        {"disperser", 10, 15},          {"stutter", 11, 17},
    };
    ASSERT_EQ(std::size(cases), effectTable.size());
    for (const auto& c : cases) {
        const auto it = std::find_if(effectTable.begin(), effectTable.end(),
                                     [&](const EffectDescriptor& d) { return d.id == c.id; });
        ASSERT_NE(it, effectTable.end()) << c.id;
        EXPECT_EQ(it->slot, c.slot) << c.id;
        EXPECT_EQ(static_cast<std::uint32_t>(it->scope), c.scope) << c.id;
    }
    EXPECT_EQ(kEffectSlotCount, 12u);
    for (std::uint32_t s = 0; s < kEffectSlotCount; ++s) EXPECT_EQ(slotOf(kindInSlot(s)), s);
}

// A unit takes its settings again only when one of its listed rows moved:
// a row of the effect missing from the list would leave the unit on stale
// settings. Every row of the effect's group is listed, bar the position row
// (the order's), and nothing else; each lies in the effect's section.
TEST(EffectTable, EachEffectListsEveryRowOfItsGroupInItsSection) {
    for (const EffectDescriptor& d : effectTable) {
        SCOPED_TRACE(std::string(d.id));
        const std::string_view group = paramDefs[static_cast<std::size_t>(d.bypassRow)].group;
        std::set<int> inGroup;
        for (int row = 0; row < lumo::instrument::kParamCount; ++row)
            if (paramDefs[static_cast<std::size_t>(row)].group == group && row != d.positionRow) inGroup.insert(row);
        const std::set<int> listed(d.rows.begin(), d.rows.end());
        EXPECT_EQ(listed.size(), d.rows.size()) << "a row listed twice";
        EXPECT_EQ(listed, inGroup);
        for (const int row : d.rows) EXPECT_EQ(lumo::instrument::paramScope(row), d.scope) << paramDefs[row].id;
        if (d.mixRow != kNoParam) {
            EXPECT_TRUE(listed.contains(d.mixRow));
        }
        EXPECT_EQ(paramDefs[static_cast<std::size_t>(d.bypassRow)].kind, lumo::instrument::ParamKind::OnBypass);
    }
}

// The order rows: "fx_chain_order", then each inserted slot's position row,
// whose range reaches just its own slot (a slot inserted at the end of the
// list built before it).
TEST(EffectTable, PositionRowsReachTheirOwnSlot) {
    ASSERT_EQ(effectOrderRows.size(), kInsertedSlotCount + 1);
    EXPECT_EQ(effectOrderRows[0], ParamRow::fx_chain_order);
    for (std::uint32_t k = 0; k < kInsertedSlotCount; ++k) {
        const EffectDescriptor& d = effectOf(kindInSlot(kPermutedSlotCount + k));
        EXPECT_EQ(effectOrderRows[k + 1], d.positionRow) << d.id;
        const auto& row = paramDefs[static_cast<std::size_t>(d.positionRow)];
        EXPECT_EQ(row.min, 0.0f) << d.id;
        EXPECT_EQ(row.max, static_cast<float>(d.slot)) << d.id;
        EXPECT_EQ(row.defaultValue, static_cast<float>(d.slot)) << d.id;
    }
}

// Each slot run alone through processEffectSlot is the unit its table row
// names: switched on by that row's bypass, it changes the sound, and with
// the bypass at 1 it passes the sound unchanged.
TEST(EffectTable, EachSlotRunsTheUnitItsRowSwitches) {
    for (std::uint32_t s = 0; s < kEffectSlotCount; ++s) {
        const EffectDescriptor& d = effectOf(kindInSlot(s));
        SCOPED_TRACE(std::string(d.id));
        auto w = fxtest::defaultWorking();
        for (const EffectDescriptor& other : effectTable) w[static_cast<std::size_t>(other.bypassRow)] = 1.0f;
        w[static_cast<std::size_t>(d.bypassRow)] = 0.0f;
        if (d.mixRow != kNoParam) w[static_cast<std::size_t>(d.mixRow)] = 1.0f;
        // Settings that make every unit audible on a steady tone.
        w[ParamRow::eq_low_gain] = 6.0f;
        w[ParamRow::volshaper_division] = 9.0f;
        w[ParamRow::stutter_interval] = 0.0f;
        w[ParamRow::stutter_offset] = 0.0f;
        w[ParamRow::stutter_length] = 1.0f;
        w[ParamRow::stutter_grid] = 9.0f;
        w[ParamRow::stutter_repeats] = 2.0f;
        w[ParamRow::delay_time_l] = 0.01f;
        w[ParamRow::delay_time_r] = 0.02f;
        w[ParamRow::tape_drive] = 0.8f;
        w[ParamRow::mbsat_low_drive] = 0.8f;

        const auto run = [&](const std::vector<float>& values) {
            auto chain = std::make_unique<EffectChain>();
            chain->prepare(48000.0);
            std::vector<float> l(4096), r(4096);
            for (std::size_t i = 0; i < l.size(); ++i) {
                l[i] = 0.5f * std::sin(0.03f * static_cast<float>(i));
                r[i] = 0.4f * std::sin(0.05f * static_cast<float>(i));
            }
            const auto dry = l;
            fxtest::runBlocks([&](float* a, float* b, int n) {
                processEffectSlot(*chain, s, values.data(), {}, a, b, n);
            }, l, r);
            return l != dry;
        };
        EXPECT_TRUE(run(w)) << "switched on, the slot's unit changes the sound";
        w[static_cast<std::size_t>(d.bypassRow)] = 1.0f;
        EXPECT_FALSE(run(w)) << "bypassed, the sound passes unchanged";
    }
}

} // namespace effect_table_test
} // namespace
