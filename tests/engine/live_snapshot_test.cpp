#include "engine/live_snapshot.h"

#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace live_snapshot_test {

using namespace lumo::dsp;
using lumo::instrument::LiveSnapshot;
using lumo::instrument::ParamRow;

namespace {

// A 64-frame span of two engines, rendered side by side and compared bit
// for bit.
struct TwoSpans {
    std::vector<float> out[2][2];
    TwoSpans() {
        for (auto& o : out)
            for (auto& channel : o) channel.assign(64, 0.0f);
    }
    void render(SynthEngine& e, int which) {
        float* outs[2] = {out[which][0].data(), out[which][1].data()};
        e.render(outs, 2, 64);
    }
    // Where the spans first differ ("channel c frame i"); empty where they match.
    std::string firstDifference() const {
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < 64; ++i)
                if (std::bit_cast<std::uint32_t>(out[0][ch][i]) != std::bit_cast<std::uint32_t>(out[1][ch][i]))
                    return "channel " + std::to_string(ch) + " frame " + std::to_string(i);
        return {};
    }
    bool sounds(int which) const {
        for (const auto& channel : out[which])
            for (const float v : channel)
                if (v != 0.0f) return true;
        return false;
    }
};

} // namespace

TEST(LiveSnapshot, CapturesVoicesHeldNotesAndValues) {
    auto engine = orvanta::test::makeEngine();
    engine->hostNoteOn(1, 60, 1.0f);
    engine->hostNoteOn(1, 100, 1.0f);
    engine->hostNoteOn(1, 3, 1.0f);
    orvanta::test::renderFrames(*engine, 640);
    engine->hostNoteOff(1, 3);  // released: counted as active, not held
    engine->controlChange(1, 1, 0.25f);  // mod wheel
    orvanta::test::renderFrames(*engine, 64);
    auto snapshot = std::make_unique<LiveSnapshot>();
    snapshot->capture(*engine, 0.5f);
    EXPECT_EQ(snapshot->load.load(), 0.5f);
    EXPECT_EQ(snapshot->activeVoices.load(), 3u);
    EXPECT_EQ(snapshot->tempo.load(), 120.0);
    EXPECT_TRUE(snapshot->isNoteHeld(60));
    EXPECT_TRUE(snapshot->isNoteHeld(100));
    EXPECT_FALSE(snapshot->isNoteHeld(3));
    EXPECT_FALSE(snapshot->isNoteHeld(61));
    EXPECT_FALSE(snapshot->isNoteHeld(128));
    EXPECT_FALSE(snapshot->isNoteHeld(-1));
    EXPECT_EQ(snapshot->heldNotes[1].load(), 1ull << (100 - 64));
    const auto cutoff = snapshot->paramLive(ParamRow::filt_cutoff);
    EXPECT_EQ(cutoff.modulated, engine->liveParamValue(ParamRow::filt_cutoff));
    EXPECT_EQ(cutoff.high, engine->liveParamRange(ParamRow::filt_cutoff).second);
    EXPECT_EQ(snapshot->modSourceValue(10), 0.25f);  // mod wheel
    EXPECT_EQ(snapshot->modSourceValue(29), 0.0f);
    // The keys down on the keyboard, then none once every key is up.
    EXPECT_EQ(snapshot->heldKeyCount.load(), 2u);
    EXPECT_TRUE(snapshot->isKeyDown(60));
    EXPECT_TRUE(snapshot->isKeyDown(100));
    EXPECT_FALSE(snapshot->isKeyDown(3));
    engine->hostNoteOff(1, 60);
    engine->hostNoteOff(1, 100);
    orvanta::test::renderFrames(*engine, 64);
    snapshot->capture(*engine, 0.5f);
    EXPECT_EQ(snapshot->heldKeyCount.load(), 0u);
    EXPECT_EQ(snapshot->keysDown[0].load() | snapshot->keysDown[1].load(), 0u);
}

// An engine whose rows were settled before its first span (working values,
// closed ranges, the snapshot's rows captured then) and one that does it all
// in that span: after each span the output, every working value, live value
// and range, and a snapshot following each engine's changed rows read alike
// bit for bit, whatever comes between the settling and the first span.
TEST(LiveSnapshot, RowsSettledBeforeTheFirstSpanReadAsThatSpanWouldLeaveThem) {
    enum class Between { Nothing, ValueSet, ValueSetThenSettledAgain, GlobalModulation, NotePlayed, Reset };
    struct Case {
        const char* what;
        Between between;
    };
    const Case cases[] = {
        {"nothing", Between::Nothing},
        {"a value set", Between::ValueSet},
        {"a value set, then the rows settled again", Between::ValueSetThenSettledAgain},
        {"a global LFO on a row", Between::GlobalModulation},
        {"a note played", Between::NotePlayed},
        {"a reset", Between::Reset},
    };
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto settled = orvanta::test::makeEngine();
        auto plain = orvanta::test::makeEngine();
        auto shownSettled = std::make_unique<LiveSnapshot>();
        auto shownPlain = std::make_unique<LiveSnapshot>();
        for (SynthEngine* e : {settled.get(), plain.get()}) {
            e->setParameter(ParamRow::filt_cutoff, 900.0f);
            e->setParameter(ParamRow::reverb_size, 0.3f);
            e->setParameter(ParamRow::lfo1_depth, 1.0f);
            e->setParameter(ParamRow::lfo1_rate, 5.0f);
        }
        settled->settleRowsBeforeFirstSpan();
        RowMask atSettling;
        settled->takeLiveRowChanges(atSettling);
        EXPECT_TRUE(atSettling.full());
        shownSettled->captureRows(*settled, atSettling);
        for (SynthEngine* e : {settled.get(), plain.get()}) {
            switch (c.between) {
            case Between::Nothing: break;
            case Between::ValueSet:
            case Between::ValueSetThenSettledAgain: e->setParameter(ParamRow::osc1_level, 0.25f); break;
            case Between::GlobalModulation:
                ASSERT_NE(e->addRouting(0, ParamRow::filt_cutoff, 0.5f, 0, false, 0.0f), SynthEngine::kNoRouting);
                break;
            case Between::NotePlayed: e->hostNoteOn(1, 60, 0.8f); break;
            case Between::Reset: e->reset(); break;
            }
        }
        if (c.between == Between::ValueSetThenSettledAgain) {
            settled->settleRowsBeforeFirstSpan();
            RowMask again;
            settled->takeLiveRowChanges(again);
            shownSettled->captureRows(*settled, again);
        }
        TwoSpans spans;
        for (int span = 0; span < 4; ++span) {
            int which = 0;
            for (SynthEngine* e : {settled.get(), plain.get()}) {
                spans.render(*e, which);
                RowMask changed;
                e->takeLiveRowChanges(changed);
                (which == 0 ? *shownSettled : *shownPlain).capture(*e, 0.0f, changed);
                ++which;
            }
            ASSERT_EQ(spans.firstDifference(), "") << "span " << span;
            for (int row = 0; row < lumo::instrument::kParamCount; ++row) {
                ASSERT_EQ(bits(SynthEngineTestAccess::working(*settled, row)),
                          bits(SynthEngineTestAccess::working(*plain, row)))
                    << "span " << span << " row " << row;
                const auto [lowA, highA] = settled->liveParamRange(row);
                const auto [lowB, highB] = plain->liveParamRange(row);
                ASSERT_EQ(bits(settled->liveParamValue(row)), bits(plain->liveParamValue(row))) << "span " << span << " row " << row;
                ASSERT_EQ(bits(lowA), bits(lowB)) << "span " << span << " row " << row;
                ASSERT_EQ(bits(highA), bits(highB)) << "span " << span << " row " << row;
                const LiveSnapshot::ParamLive a = shownSettled->paramLive(row);
                const LiveSnapshot::ParamLive b = shownPlain->paramLive(row);
                ASSERT_EQ(bits(a.modulated), bits(b.modulated)) << "span " << span << " row " << row;
                ASSERT_EQ(bits(a.low), bits(b.low)) << "span " << span << " row " << row;
                ASSERT_EQ(bits(a.high), bits(b.high)) << "span " << span << " row " << row;
            }
        }
    }
}

// The effect units take their settings when the rows settle: the first span
// then takes only those whose rows moved since. Every unit on, a note played
// through the chain from the first span: whatever moves between the settling
// and that span, the output matches an engine that took the settings there,
// bit for bit, through the 5 ms mix ramps and on.
TEST(LiveSnapshot, EffectSettingsTakenWhenTheRowsSettleSoundAsTheFirstSpansWould) {
    using Change = std::pair<int, float>;
    // Every unit switched on, with settings away from their defaults.
    const std::vector<Change> atSettling = {
        {ParamRow::autofilter_bypass, 0.0f}, {ParamRow::autofilter_mix, 0.6f},
        {ParamRow::chorus_bypass, 0.0f},     {ParamRow::chorus_mix, 0.5f},
        {ParamRow::chorus_mode, 1.0f},       {ParamRow::mbsat_bypass, 0.0f},
        {ParamRow::mbsat_mix, 0.7f},         {ParamRow::mbsat_low_xover, 300.0f},
        {ParamRow::mbsat_high_xover, 6000.0f}, {ParamRow::delay_bypass, 0.0f},
        {ParamRow::delay_mix, 0.4f},         {ParamRow::delay_time_l, 0.05f},
        {ParamRow::reverb_bypass, 0.0f},     {ParamRow::reverb_mix, 0.5f},
        {ParamRow::reverb_pre_delay, 20.0f}, {ParamRow::reverb_long_mode, 1.0f},
        {ParamRow::reverb_shimmer_amount, 0.3f}, {ParamRow::reverb_shimmer_pitch, 7.0f},
        {ParamRow::eq_bypass, 0.0f},         {ParamRow::eq_low_gain, 6.0f},
        {ParamRow::eq_high_gain, -4.0f},     {ParamRow::volshaper_bypass, 0.0f},
        {ParamRow::volshaper_mix, 0.5f},     {ParamRow::tape_bypass, 0.0f},
        {ParamRow::tape_mix, 0.8f},          {ParamRow::tape_drive, 0.7f},
        {ParamRow::tape_tone, 0.2f},         {ParamRow::phaser_bypass, 0.0f},
        {ParamRow::phaser_mix, 0.5f},        {ParamRow::phaser_sync, 1.0f},
        {ParamRow::flanger_bypass, 0.0f},    {ParamRow::flanger_mix, 0.5f},
        {ParamRow::flanger_sync, 1.0f},      {ParamRow::disperser_bypass, 0.0f},
        {ParamRow::disperser_mix, 0.5f},     {ParamRow::stutter_bypass, 0.0f},
        {ParamRow::stutter_mix, 0.5f},
    };
    struct Case {
        const char* what;
        std::vector<Change> between;
        double tempo = 0.0;  // > 0: the host's tempo arrives before the first span
    };
    std::vector<Case> cases = {
        {"nothing", {}},
        {"every mix moved",
         {{ParamRow::autofilter_mix, 0.3f}, {ParamRow::chorus_mix, 0.9f}, {ParamRow::mbsat_mix, 0.2f},
          {ParamRow::delay_mix, 0.8f}, {ParamRow::reverb_mix, 0.1f}, {ParamRow::volshaper_mix, 1.0f},
          {ParamRow::tape_mix, 0.3f}, {ParamRow::phaser_mix, 0.9f}, {ParamRow::flanger_mix, 0.2f},
          {ParamRow::disperser_mix, 1.0f}, {ParamRow::stutter_mix, 0.9f}}},
        {"designed settings moved",
         {{ParamRow::tape_tone, 0.8f}, {ParamRow::tape_drive, 0.1f}, {ParamRow::eq_low_gain, -6.0f},
          {ParamRow::eq_mid_gain, 3.0f}, {ParamRow::mbsat_low_xover, 120.0f}, {ParamRow::mbsat_high_xover, 9000.0f},
          {ParamRow::reverb_long_mode, 0.0f}, {ParamRow::reverb_pre_delay, 55.0f},
          {ParamRow::reverb_shimmer_pitch, -12.0f}, {ParamRow::delay_sync, 1.0f}, {ParamRow::chorus_mode, 0.0f}}},
        {"the host's tempo for the synced units", {{ParamRow::delay_sync, 1.0f}}, 93.0},
        {"units switched off", {{ParamRow::chorus_bypass, 1.0f}, {ParamRow::reverb_bypass, 1.0f},
                                {ParamRow::tape_bypass, 1.0f}, {ParamRow::eq_bypass, 1.0f}}},
    };
    // Every row of atSettling back to its default: a mix back where the unit
    // was made, so that a lone setting would find nothing to change.
    Case back{"back to the defaults", {}};
    for (const auto& [row, value] : atSettling)
        back.between.emplace_back(row, lumo::instrument::paramDefs[static_cast<std::size_t>(row)].defaultValue);
    cases.push_back(back);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto settled = orvanta::test::makeEngine();
        auto plain = orvanta::test::makeEngine();
        for (SynthEngine* e : {settled.get(), plain.get()})
            for (const auto& [row, value] : atSettling) e->setParameter(row, value);
        settled->settleRowsBeforeFirstSpan();
        for (SynthEngine* e : {settled.get(), plain.get()}) {
            for (const auto& [row, value] : c.between) e->setParameter(row, value);
            if (c.tempo > 0.0) e->setTransport(c.tempo, true, 0.0);
            e->hostNoteOn(1, 57, 0.9f);
        }
        TwoSpans spans;
        bool heard = false;
        for (int span = 0; span < 40; ++span) {
            spans.render(*settled, 0);
            spans.render(*plain, 1);
            heard = heard || spans.sounds(1);
            ASSERT_EQ(spans.firstDifference(), "") << "span " << span;
        }
        EXPECT_TRUE(heard);
    }
}

} // namespace live_snapshot_test
} // namespace
