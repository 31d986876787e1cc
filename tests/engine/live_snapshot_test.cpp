#include "engine/live_snapshot.h"

#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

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
