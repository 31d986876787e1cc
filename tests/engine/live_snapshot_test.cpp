#include "engine/live_snapshot.h"

#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

using namespace lumo::dsp;
using lumo::instrument::LiveSnapshot;
using lumo::instrument::ParamRow;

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
        std::vector<float> out[2][2];
        for (auto& o : out)
            for (auto& channel : o) channel.assign(64, 0.0f);
        for (int span = 0; span < 4; ++span) {
            int which = 0;
            for (SynthEngine* e : {settled.get(), plain.get()}) {
                float* outs[2] = {out[which][0].data(), out[which][1].data()};
                e->render(outs, 2, 64);
                RowMask changed;
                e->takeLiveRowChanges(changed);
                (which == 0 ? *shownSettled : *shownPlain).capture(*e, 0.0f, changed);
                ++which;
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ(bits(out[0][ch][static_cast<std::size_t>(i)]), bits(out[1][ch][static_cast<std::size_t>(i)]))
                        << "span " << span << " channel " << ch << " frame " << i;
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
