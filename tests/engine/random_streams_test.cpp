/*
 * Checks that one 64-bit seed fixes the random starting states of the engine. deriveStreams is
 * first pinned to constants worked out elsewhere, and its results then serve as the expected
 * values for the effect units and for a running engine. The later tests change the seed through
 * setRandomSeed and compare engine state, and finally rendered audio, between equal and different
 * seeds. Engine internals are read through SynthEngineTestAccess, modMatrix() and voicePool().
 */
#include "engine/dsp/common/random_streams.h"
#include "engine/dsp/effects/stutter.h"
#include "engine/dsp/effects/tape.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"
#include "engine/dsp/effects/effect_chain.h"
#include "engine/dsp/voice/voice.h"

#include <gtest/gtest.h>

namespace {
namespace random_streams_test {

using namespace lumo::dsp;

// Golden values derived independently (Python, arbitrary-precision integers):
// streamKey(name, s) = mix64((mix64(fnv1a64(name) + G) ^ s) + G) and so on, with
// s = "Orvantax" read big-endian = 0x4F7276616E746178.
TEST(RandomStreams, DefaultSeedGoldenValues) {
    // Checked first because every constant below was computed from this seed: if it changes, they
    // all have to be derived again.
    EXPECT_EQ(kDefaultRandomSeed, 0x4F7276616E746178ull);
    const DerivedStreams d = deriveStreams(kDefaultRandomSeed);
    EXPECT_EQ(d.liveNotes, 0x60573B7Au);
    EXPECT_EQ(d.sampleHold, 0x3A16313Du);
    EXPECT_EQ(d.lfo[0], 0x08F581BBu);
    EXPECT_EQ(d.lfo[1], 0x4A9DEC2Cu);
    EXPECT_EQ(d.lfo[2], 0x8A561DDFu);
    EXPECT_EQ(d.lfo[3], 0xDEEDF2FEu);
    EXPECT_EQ(d.tapeRaw, 0x638D9DE0u);
    EXPECT_EQ(d.tapeState1, 0x638D9DE0u);
    EXPECT_EQ(d.tapeState2, 0xFDBAE459u);
    EXPECT_EQ(d.stutterSeed, 0x07BF6171u);
    // The first argument is a sample clock position: the same seed and key one sample later must
    // give an unrelated state.
    EXPECT_EQ(noteRandomStateAt(0, kDefaultRandomSeed, 60), 0x1479FBAEu);
    EXPECT_EQ(noteRandomStateAt(1, kDefaultRandomSeed, 60), 0xD762A6F2u);
    EXPECT_EQ(noteRandomStateAt(0, kDefaultRandomSeed, -1), 0x02BBDF3Eu);  // key widened as signed
    EXPECT_EQ(arpRandomStateAt(0, kDefaultRandomSeed), 0xDFF5AE30u);
    EXPECT_EQ(arpRandomStateAt(1000, kDefaultRandomSeed), 0xB288F6B4u);
}

TEST(RandomStreams, TheEffectUnitsDeriveTheSameStreams) {
    // Seeds 0 and 42 show that the agreement does not depend on the default seed. The cast gives
    // the list a single element type.
    for (std::uint64_t seed : {static_cast<std::uint64_t>(kDefaultRandomSeed), std::uint64_t{0}, std::uint64_t{42}}) {
        const DerivedStreams d = deriveStreams(seed);
        EXPECT_EQ(tapeFlutterSeed(seed), d.tapeRaw);
        EXPECT_EQ(stutterSeed(seed), d.stutterSeed);
    }
    auto engine = orvanta::test::makeEngine();
    const DerivedStreams d = deriveStreams(kDefaultRandomSeed);
    EXPECT_EQ(SynthEngineTestAccess::effects(*engine).tape.wobble.flutterGenerator, d.tapeState1);
    EXPECT_EQ(SynthEngineTestAccess::effects(*engine).stutter.seed, d.stutterSeed);
}

// The two 32-bit halves are combined by exclusive or: 1 ^ 1 = 0 is replaced by 1, while 1 ^ 3 = 2
// is kept. A xorshift generator started at 0 would stay at 0.
TEST(RandomStreams, HostNoteSeedFoldsToNonZeroState) {
    EXPECT_EQ(hostNoteState(0x0000000100000001ull), 1u);  // halves cancel
    EXPECT_EQ(hostNoteState(0), 1u);
    EXPECT_EQ(hostNoteState(0x0000000100000003ull), 2u);
}

TEST(RandomStreams, EngineAppliesStreamsAtPrepareAndAfterSeedChange) {
    auto engine = orvanta::test::makeEngine();
    const DerivedStreams d = deriveStreams(kDefaultRandomSeed);
    EXPECT_EQ(SynthEngineTestAccess::liveNotesRandomState(*engine), d.liveNotes);
    EXPECT_EQ(engine->modMatrix().shState, d.sampleHold);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(engine->modMatrix().lfos[i].rng, d.lfo[i]);

    // Nothing is rendered between this call and the checks, so the new seed has to reach the
    // streams at once.
    engine->setRandomSeed(42);
    const DerivedStreams e = deriveStreams(42);
    EXPECT_EQ(engine->randomSeed(), 42u);
    EXPECT_EQ(SynthEngineTestAccess::liveNotesRandomState(*engine), e.liveNotes);
    EXPECT_NE(engine->modMatrix().shState, d.sampleHold);
    // A note's state depends on the clock as well as on seed and key, so the expected value uses
    // the engine's own current clock.
    EXPECT_EQ(SynthEngineTestAccess::noteRandomState(*engine, 60),
              noteRandomStateAt(SynthEngineTestAccess::sampleClock(*engine), 42, 60));
}

TEST(RandomStreams, TwoEnginesWithOneSeedRenderIdentically) {
    auto a = orvanta::test::makeEngine();
    auto b = orvanta::test::makeEngine();
    auto c = orvanta::test::makeEngine();
    a->setRandomSeed(0x1234);
    b->setRandomSeed(0x1234);
    c->setRandomSeed(0x5678);
    std::vector<float> shA, shC;
    for (auto* e : {a.get(), b.get(), c.get()}) {
        // All three engines get the same notes in the same order, so a and b make the same draws
        // and only the seed sets c apart.
        e->hostNoteOn(1, 60, 0.8f);  // draws from the live-notes stream
        e->hostNoteOn(1, 64, 0.7f);
    }
    const auto ra = orvanta::test::renderFrames(*a, 48000);
    const auto rb = orvanta::test::renderFrames(*b, 48000);
    // Whole buffers are compared without tolerance: one differing sample fails the test.
    EXPECT_EQ(ra.left, rb.left);
    EXPECT_EQ(ra.right, rb.right);
    EXPECT_EQ(a->voicePool()[0].random1, b->voicePool()[0].random1);
    EXPECT_NE(a->voicePool()[0].random1, c->voicePool()[0].random1);
    // The sample-and-hold target after a second of 4 Hz clock ticks differs
    // under another seed.
    orvanta::test::renderFrames(*c, 48000);
    // By now c has run the same 48000 frames as a and b, so the targets are compared at the same
    // point in time.
    EXPECT_EQ(a->modMatrix().shTarget, b->modMatrix().shTarget);
    EXPECT_NE(a->modMatrix().shTarget, c->modMatrix().shTarget);
}

} // namespace random_streams_test
} // namespace
