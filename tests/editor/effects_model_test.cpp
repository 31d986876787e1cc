#include "editor/pages/effects_model.h"
#include "editor/graphs/tape_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor_rig.h"
#include "engine/dsp/effects/effect_chain.h"
#include "engine/param_store.h"
#include "engine/param_table.h"

namespace lumo::editor::effects_model_test {
namespace {

using lumo::instrument::ParamChange;
using lumo::instrument::ParamChangeKind;
using lumo::instrument::ParamRow;
using lumo::instrument::ParamStore;

constexpr EffectOrder kDefaultOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

TEST(EffectKinds, IdsTitlesAndSlots) {
    EXPECT_EQ(effectId(0), "texture");
    EXPECT_EQ(effectId(8), "volume_shaper");
    EXPECT_EQ(effectId(13), "stutter");
    EXPECT_EQ(effectId(14), "");
    EXPECT_EQ(effectId(-1), "");
    EXPECT_STREQ(effectDescriptor(4).title, "Multiband Sat");
    EXPECT_EQ(effectDescriptor(7).readoutRow, static_cast<std::uint32_t>(ParamRow::eq_mid_gain));
    EXPECT_EQ(effectDescriptor(13).readoutRow, static_cast<std::uint32_t>(ParamRow::stutter_chance));
    // Every bypass row is a two-state row named after its effect.
    for (std::int32_t kind = 0; kind < kEffectKindCount; ++kind) {
        const auto& def = lumo::instrument::paramDefs[effectDescriptor(kind).bypassRow];
        EXPECT_NE(std::string(def.id).find("bypass"), std::string::npos) << kind;
    }
    const struct {
        std::int32_t slot, kind;
    } slots[] = {{0, 2}, {7, 9}, {11, 13}, {12, 2}, {-1, 2}, {1000, 2}};
    for (const auto& s : slots) EXPECT_EQ(effectKindOfSlot(s.slot), s.kind) << s.slot;
}

TEST(EffectOrder, MoveTakesOutThenInsertsBeforeTheTarget) {
    const struct {
        std::int32_t from, to;
        EffectOrder expected;
    } cases[] = {
        {0, 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}},
        {6, 0, {6, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}},
        {11, 0, {11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {3, 3, kDefaultOrder},
        {2, 5, {0, 1, 3, 4, 5, 2, 6, 7, 8, 9, 10, 11}},
        {5, -4, {5, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}},  // target clamped to 0
        {0, 40, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}},  // and to 11
        {12, 0, kDefaultOrder},                          // no such row
    };
    for (const auto& c : cases) EXPECT_EQ(moveEffect(kDefaultOrder, c.from, c.to), c.expected) << c.from << c.to;
}

TEST(EffectOrder, RecordOfDefaultOrderAndOfSingleMoves) {
    EXPECT_EQ(orderRecordOf(kDefaultOrder), (EffectOrderRecord{0, {6, 7, 8, 9, 10, 11}}));
    // The volume shaper first: only its position changes, 6 -> 0.
    EXPECT_EQ(orderRecordOf(moveEffect(kDefaultOrder, 6, 0)), (EffectOrderRecord{0, {0, 7, 8, 9, 10, 11}}));
    // Auto-filter last: slots 0..5 read 1 2 3 4 5 0, digits 1 1 1 1 1 -> 120 + 24 + 6 + 2 + 1 = 153;
    // every insert slot now has one fewer lower entry before it.
    EXPECT_EQ(orderRecordOf(moveEffect(kDefaultOrder, 0, 11)), (EffectOrderRecord{153, {5, 6, 7, 8, 9, 10}}));
    // The reversed order of slots 0..5 is the last permutation.
    EXPECT_EQ(orderRecordOf({5, 4, 3, 2, 1, 0, 6, 7, 8, 9, 10, 11}).permutation, 719);
}

// Whatever order a move produces, its record plays exactly that order again.
TEST(EffectOrder, RecordIsTheInverseOfTheEnginesOrderForEveryMove) {
    const std::vector<EffectOrderRecord> starts = {
        {0, {6, 7, 8, 9, 10, 11}}, {719, {0, 0, 0, 0, 0, 0}}, {153, {3, 1, 8, 2, 11, 5}}, {400, {6, 6, 6, 6, 6, 6}}};
    for (const auto& start : starts) {
        const EffectOrder order = effectOrderOf(start);
        EXPECT_EQ(effectOrderOf(orderRecordOf(order)), order);
        for (std::int32_t from = 0; from < 12; ++from)
            for (std::int32_t to = 0; to < 12; ++to) {
                const EffectOrder moved = moveEffect(order, from, to);
                ASSERT_EQ(effectOrderOf(orderRecordOf(moved)), moved) << start.permutation << " " << from << " " << to;
            }
    }
}

TEST(EffectOrder, StoreReadClampsAndWriteTouchesOnlyChangedRowsInWholeEdits) {
    ParamStore store;
    store.setQuietly(ParamRow::fx_chain_order, 1.0f);
    store.setQuietly(ParamRow::tape_position, 3.0f);
    const auto record = readEffectOrder(store);
    EXPECT_EQ(record.permutation, 1);
    EXPECT_EQ(record.positions[1], 3);
    // A permutation number beyond 719 plays as 0.
    EffectOrderRecord wild{5000, {6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(effectOrderOf(wild), kDefaultOrder);

    editortest::drainChanges(store);
    EffectOrderRecord next = record;
    next.permutation = 1;      // unchanged
    next.positions[5] = 0;     // stutter first
    writeEffectOrder(store, next);
    const auto changes = editortest::drainChanges(store);
    ASSERT_EQ(changes.size(), 3u);
    for (const auto& c : changes) EXPECT_EQ(c.param, static_cast<std::uint32_t>(ParamRow::stutter_position));
    EXPECT_EQ(changes[0].kind, ParamChangeKind::BeginGesture);
    EXPECT_EQ(changes[1].kind, ParamChangeKind::Value);
    EXPECT_EQ(changes[1].value, 0.0f);
    EXPECT_EQ(changes[2].kind, ParamChangeKind::EndGesture);
    EXPECT_EQ(store.get(ParamRow::fx_chain_order), 1.0f);
}

TEST(EffectPower, ShowsBypassAsOnOff) {
    ParamStore store;
    EffectPower power(&store, ParamRow::reverb_bypass);
    EXPECT_EQ(power.info().choices, (std::vector<std::string>{"Off", "On"}));
    store.setQuietly(ParamRow::reverb_bypass, 0.0f);
    EXPECT_EQ(power.value(), 1.0f);
    store.setQuietly(ParamRow::reverb_bypass, 0.7f);
    EXPECT_EQ(power.value(), 0.0f);
    power.setValue(1.0f);
    EXPECT_EQ(store.get(ParamRow::reverb_bypass), 0.0f);
    power.setValue(0.2f);
    EXPECT_EQ(store.get(ParamRow::reverb_bypass), 1.0f);
}

TEST(TapeCurves, SaturationPassesZeroAndKeepsSevenTenthsWithoutBias) {
    for (float drive : {0.0f, 0.5f, 1.0f}) {
        EXPECT_NEAR(tapeSaturationCurve(drive, 0.0f, 0.0f), 0.0f, 1e-7f);
        EXPECT_NEAR(tapeSaturationCurve(drive, 1.0f, 0.0f), 0.0f, 1e-6f);
    }
    // Drive 0: G = 1, the curve is tanh(x) x 0.7 / tanh(0.7).
    for (float x : {-1.0f, -0.3f, 0.25f, 0.7f, 1.0f})
        EXPECT_NEAR(tapeSaturationCurve(0.0f, 0.0f, x), std::tanh(x) * 0.7f / std::tanh(0.7f), 1e-6f) << x;
    // At any drive the input 0.7 stays 0.7: the make-up gain is 0.7 / tanh(0.7 G).
    for (float drive : {0.0f, 0.3f, 0.8f, 1.0f}) EXPECT_NEAR(tapeSaturationCurve(drive, 0.0f, 0.7f), 0.7f, 1e-6f);
    // Bias makes it lopsided.
    EXPECT_GT(std::fabs(tapeSaturationCurve(0.5f, 1.0f, 0.5f) + tapeSaturationCurve(0.5f, 1.0f, -0.5f)), 0.01f);
}

TEST(TapeCurves, ToneIsFlatAtTheMiddleDarkBelowBrightAbove) {
    for (float f : {20.0f, 1000.0f, 8000.0f, 20000.0f}) EXPECT_EQ(tapeToneResponseDb(0.5f, 48000.0, f), 0.0f);
    EXPECT_LT(tapeToneResponseDb(0.1f, 48000.0, 10000.0f), -3.0f);
    EXPECT_NEAR(tapeToneResponseDb(0.1f, 48000.0, 20.0f), 0.0f, 0.1f);
    // Full brightness: a +6 dB shelf at 4 kHz, its top reached high up.
    EXPECT_NEAR(tapeToneResponseDb(1.0f, 48000.0, 20000.0f), 6.0f, 0.3f);
    EXPECT_NEAR(tapeToneResponseDb(1.0f, 48000.0, 50.0f), 0.0f, 0.05f);
    EXPECT_GE(tapeToneResponseDb(0.0f, 48000.0, 20000.0f), -24.0f);
}

TEST(TapeCurves, WobbleTraceIsFlatAtZeroAndFollowsItsDepth) {
    std::vector<float> trace(200, 1.0f);
    tapeWobbleTrace(0.0f, 0.0f, 1234u, 8000.0, 10.0, trace.data(), 200);
    for (float v : trace) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(tapeWowDepthCents(0.0f), 0.0f);
    EXPECT_EQ(tapeFlutterDepthCents(0.0f), 0.0f);

    // Full flutter swings the pitch by about its depth line, both ways.
    tapeWobbleTrace(0.0f, 1.0f, 1234u, 48000.0, 1.0, trace.data(), 200);
    const auto [lo, hi] = std::minmax_element(trace.begin(), trace.end());
    const float depth = tapeFlutterDepthCents(1.0f);
    EXPECT_GT(*hi, 0.6f * depth);
    EXPECT_LT(*lo, -0.6f * depth);
    EXPECT_LT(*hi, 1.3f * depth);
    // The same seed draws the same drift; another seed another one.
    std::vector<float> again(200), other(200);
    tapeWobbleTrace(1.0f, 0.0f, 99u, 8000.0, 10.0, trace.data(), 200);
    tapeWobbleTrace(1.0f, 0.0f, 99u, 8000.0, 10.0, again.data(), 200);
    tapeWobbleTrace(1.0f, 0.0f, 100u, 8000.0, 10.0, other.data(), 200);
    EXPECT_EQ(trace, again);
    EXPECT_NE(trace, other);
}

// An engine rate the effect chain does not run its units at draws the trace
// of the rate it does run them at.
TEST(TapeCurves, WobbleTraceAtARateTheChainDoesNotRunIsTheChainsOwn) {
    std::vector<float> chains(200), wanted(200);
    tapeWobbleTrace(0.0f, 1.0f, 7u, 44100.0, 1.0, chains.data(), 200);
    for (const double rate : {10.0, 999.0, 0.5}) {
        tapeWobbleTrace(0.0f, 1.0f, 7u, rate, 1.0, wanted.data(), 200);
        EXPECT_EQ(wanted, chains) << rate;
    }
}

} // namespace
} // namespace lumo::editor::effects_model_test
