/*
 * Plays single voices, mostly through VoiceRig and for the tuning table through a whole engine,
 * and checks their pitch, state, gains, exact samples and heap use. The usual path is to set
 * parameter rows, start a note, render blocks, then look at the voice or its output. Parameter
 * changes and releases take effect in a later render, so the order of calls and the block lengths
 * are part of what is tested. Pitch tests beyond the first read the voice's trace array, where
 * entries 0, 4 and 8 hold the frequencies of oscillators 1, 2 and 3. Frame counts are for 48 kHz:
 * 4800 frames are 0.1 s.
 */
#include "engine/dsp/common/pan.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/dsp/voice/voice.h"
#include "engine_fixture.h"
#include "float_bits.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/simd_levels.h"
#include "voice_fixture.h"
#include "engine/dsp/sequencing/note_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace voice_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;
using orvanta::test::VoiceRig;

TEST(Voice, Key69WithASineIs440HzWithinAHundredthOfACent) {
    VoiceRig rig;
    rig.noteOn(69);
    rig.render(24000);  // past attack and decay
    const auto x = rig.render(96000);
    // The search band is 2 Hz either side of 440. The tolerance is far finer: 0.01 cent at 440 Hz
    // is about 0.0025 Hz, hence the long, steady stretch of 96000 frames.
    const double f = orvanta::test::peakFrequency(x, VoiceRig::kRate, 438.0, 442.0);
    EXPECT_NEAR(orvanta::test::cents(f, 440.0), 0.0, 0.01) << f;
}

TEST(Voice, LifeCycle) {
    VoiceRig rig;
    EXPECT_TRUE(rig.voice.isFree());
    rig.voice.release();  // nothing on a free voice
    EXPECT_TRUE(rig.voice.isFree());
    rig.noteOn(60);
    EXPECT_EQ(rig.voice.state, VoiceState::Playing);
    rig.render(64);
    EXPECT_EQ(rig.voice.state, VoiceState::Playing);  // still in the attack
    rig.render(48000);  // the decay ends within 0.0001 of the sustain level after about 0.52 s
    EXPECT_EQ(rig.voice.state, VoiceState::Sustaining);
    rig.voice.release();
    EXPECT_EQ(rig.voice.state, VoiceState::Released);
    // One second is enough for the release to end, and the voice frees itself inside render, with
    // no further call.
    rig.render(48000);
    EXPECT_TRUE(rig.voice.isFree());
}

TEST(Voice, ReleaseWithTheAmpStartStillPendingStartsAndReleasesAtOnce) {
    VoiceRig rig;
    rig.noteOn(60);
    // No frame has been rendered since noteOn, so the envelope has no level to fade from. The
    // stage changes inside release() itself, and the next block frees the voice with samples that
    // are exactly zero.
    rig.voice.release();
    EXPECT_EQ(rig.voice.ampEnv.stage, Envelope::Release);
    const auto x = rig.render(64);
    EXPECT_TRUE(rig.voice.isFree());
    for (float v : x) EXPECT_EQ(v, 0.0f);
}

TEST(Voice, SameCallerStateReproducesTheSoundAfterResetAll) {
    VoiceRig rig;
    rig.set(ParamRow::osc1_unison, 6.0f);
    rig.set(ParamRow::osc1_drift_amt, 20.0f);
    rig.noteOn(57, 0.9f, 0.0f, 0.0f, 777);
    const auto first = rig.render(4096);
    const float r1 = rig.voice.random1;
    // Clears what the first note left behind, so that the second can repeat it sample for sample.
    // The last noteOn argument is then the one thing that differs between the equal runs (777) and
    // the unequal one (778).
    rig.voice.resetAll(0);
    rig.noteOn(57, 0.9f, 0.0f, 0.0f, 777);
    EXPECT_EQ(rig.voice.random1, r1);
    EXPECT_EQ(rig.render(4096), first);
    rig.voice.resetAll(0);
    rig.noteOn(57, 0.9f, 0.0f, 0.0f, 778);
    EXPECT_NE(rig.render(4096), first);
}

TEST(Voice, SourcesSnapshot) {
    VoiceRig rig;
    // The repetition count is kept per pitch class: key 60 reads entry 0.
    rig.counts[60 % 12] = 4;
    rig.noteOn(60, 0.6f);
    VoiceSources s;
    rig.voice.modSources(s);
    EXPECT_EQ(s.values[VoiceSources::Velocity], 0.6f);
    EXPECT_EQ(s.values[VoiceSources::Keytrack], 0.0f);
    EXPECT_FLOAT_EQ(s.values[VoiceSources::RepetitionBloom], 0.5f);  // log2(4) / 4
    EXPECT_EQ(s.values[VoiceSources::NoteLength], 1.0f);
    EXPECT_GE(s.values[VoiceSources::RandomVoice1], -1.0f);
    EXPECT_LT(s.values[VoiceSources::RandomVoice1], 1.0f);
    // Keytrack is (key - 60) / 60, so key 0 gives -1 and key 127 gives 67 / 60, about 1.117. The
    // upper end is not clamped to 1.
    rig.voice.retargetKey(0);
    rig.voice.modSources(s);
    EXPECT_EQ(s.values[VoiceSources::Keytrack], -1.0f);
    rig.voice.retargetKey(127);
    rig.voice.modSources(s);
    EXPECT_NEAR(s.values[VoiceSources::Keytrack], 67.0f / 60.0f, 1e-6f);
    // The value is log2(seconds / 0.05) / 7: 6.4 s is 128 times 50 ms, seven doublings, hence 1,
    // and 100 ms is one doubling, hence 1/7. A length of 0 frames does not follow the formula and
    // reads as 1, the same as the snapshot above.
    EXPECT_FLOAT_EQ(noteLengthValue(2400, 48000.0), 0.0f);          // 50 ms
    EXPECT_FLOAT_EQ(noteLengthValue(307200, 48000.0), 1.0f);        // 6.4 s
    EXPECT_FLOAT_EQ(noteLengthValue(4800, 48000.0), 1.0f / 7.0f);   // 100 ms
    EXPECT_EQ(noteLengthValue(0, 48000.0), 1.0f);
}

TEST(Voice, LegatoNotesKeepTheirLfosRunning) {
    VoiceRig rig;
    rig.noteOn(60);
    EXPECT_TRUE(rig.voice.lfoRestart);
    const std::uint64_t seed = rig.voice.lfoSeed;
    // Cleared by hand so that the next noteOn shows whether it raises the flag again. A nonzero
    // third argument, the frequency to glide from, makes the note legato and leaves flag and seed
    // alone; the later note with 0 there restarts the LFOs and takes a new seed.
    rig.voice.lfoRestart = false;
    rig.noteOn(62, 1.0f, 261.6f);
    EXPECT_FALSE(rig.voice.lfoRestart);
    EXPECT_EQ(rig.voice.lfoSeed, seed);
    rig.noteOn(64, 1.0f, 0.0f, 0.0f, 99);
    EXPECT_TRUE(rig.voice.lfoRestart);
    EXPECT_NE(rig.voice.lfoSeed, seed);
}

// Pitch as the trace record reports it: osc 1 and osc 2 frequencies.
TEST(Voice, TuningOffsetsAndOsc2DegreeTable) {
    struct Case {
        const char* what;
        int root, scale, tuning, key, degree;
        double cents;         // tuning offset of the key
        int osc2Semitones;    // osc2_degree transposition
    };
    // Offsets are measured from equal temperament. A just third is 5/4, or 386.31 cents, against
    // 400, which gives -13.69; with root 2 the same offset falls on key 66. Degrees count scale
    // steps, so +2 is four semitones from C (to E) but three from B (to D).
    const Case cases[] = {
        {"equal", 0, 0, 0, 64, 0, 0.0, 0},
        {"just third", 0, 0, 1, 64, 0, -13.69, 0},
        {"just third above D", 2, 0, 1, 66, 0, -13.69, 0},
        {"pythagorean fifth", 0, 0, 2, 67, 0, 1.96, 0},
        {"meantone minor sixth", 0, 0, 3, 68, 0, -27.38, 0},
        {"degree +2 on C in C major", 0, 1, 0, 60, 2, 0.0, 4},
        {"degree +2 on B in C major", 0, 1, 0, 71, 2, 0.0, 3},
        {"degree -1 on C in C major", 0, 1, 0, 60, -1, 0.0, -1},
        {"degree +7 wraps an octave", 0, 1, 0, 62, 7, 0.0, 12},
        {"degree +1 off the scale", 0, 1, 0, 61, 1, 0.0, 2},  // C# counts as C, whose next degree lies 2 above
    };
    for (const Case& c : cases) {
        // A new engine per case keeps parameters and sounding notes from carrying over, and lets
        // the test find its note in voice 0.
        auto engine = orvanta::test::makeEngine();
        engine->setParameter(ParamRow::scale_root, static_cast<float>(c.root));
        engine->setParameter(ParamRow::scale_type, static_cast<float>(c.scale));
        engine->setParameter(ParamRow::tuning_type, static_cast<float>(c.tuning));
        engine->setParameter(ParamRow::osc2_degree, static_cast<float>(c.degree));
        engine->hostNoteOn(1, static_cast<std::uint32_t>(c.key), 1.0f);
        float trace[24] = {};
        lumo::dsp::SynthEngineTestAccess::voice(*engine, 0).trace = trace;
        orvanta::test::renderFrames(*engine, 64);
        // The array lives for one pass of the loop, so the voice must let go of it before the pass
        // ends.
        lumo::dsp::SynthEngineTestAccess::voice(*engine, 0).trace = nullptr;
        const double base = 440.0 * std::exp2((c.key - 69) / 12.0);
        EXPECT_NEAR(orvanta::test::cents(trace[0], base), c.cents, 0.01) << c.what;
        // Oscillator 2 carries the key's tuning offset as well as its own transposition, at 100
        // cents per semitone.
        EXPECT_NEAR(orvanta::test::cents(trace[4], base), c.cents + 100.0 * c.osc2Semitones, 0.01) << c.what;
    }
}

TEST(Voice, PitchRowsMovedMidNoteTakeEffectAtTheNextSpan) {
    // One row moves per span, some back to where they were: each
    // oscillator's frequency (cents above key 69) follows at once.
    struct Step {
        int row;
        float value;
        double osc1, osc2, osc3;  // cents
    };
    // The rig is not reset between steps, so the expected cents are running totals. Octave -1 on
    // top of tune +25 gives -1175; master_tune +10 then shifts all three oscillators, to -1165,
    // 710 and -40.
    const Step steps[] = {
        {ParamRow::osc1_tune, 25.0f, 25.0, 0.0, 0.0},
        {ParamRow::osc1_octave, -1.0f, -1175.0, 0.0, 0.0},
        {ParamRow::osc2_semi, 7.0f, -1175.0, 700.0, 0.0},
        {ParamRow::osc3_tune, -50.0f, -1175.0, 700.0, -50.0},
        {ParamRow::master_tune, 10.0f, -1165.0, 710.0, -40.0},
        {ParamRow::osc1_tune, 0.0f, -1190.0, 710.0, -40.0},
        {ParamRow::master_tune, 0.0f, -1200.0, 700.0, -50.0},
        {ParamRow::osc2_semi, 0.0f, -1200.0, 0.0, -50.0},
    };
    VoiceRig rig;
    rig.voice.trace = rig.trace;
    rig.noteOn(69);
    // Gets the note under way first, so that the steps below change a pitch already in use.
    rig.render(64);
    for (const Step& s : steps) {
        rig.set(s.row, s.value);
        rig.render(64);
        SCOPED_TRACE(s.row);
        EXPECT_NEAR(orvanta::test::cents(rig.trace[0], 440.0), s.osc1, 0.01);
        EXPECT_NEAR(orvanta::test::cents(rig.trace[4], 440.0), s.osc2, 0.01);
        EXPECT_NEAR(orvanta::test::cents(rig.trace[8], 440.0), s.osc3, 0.01);
    }
}

TEST(Voice, GlideArrivesAtItsSetTime) {
    VoiceRig rig;
    rig.set(ParamRow::glide_time, 0.1f);  // 4800 samples = 75 blocks of 64
    rig.voice.trace = rig.trace;
    rig.noteOn(69, 1.0f, 220.0f);
    for (int block = 1; block <= 76; ++block) {
        rig.render(64);
        const double f = rig.trace[0];
        // The glide is even in pitch, not in hertz: after 38 blocks, 2432 of 4800 samples, it has
        // covered 0.507 of the octave and stands near 312.6 Hz. Block 74 ends at sample 4736,
        // still short of the target; block 75 ends exactly on 4800.
        if (block == 38) { EXPECT_NEAR(f, 220.0 * std::exp2(38.0 * 64.0 / 4800.0), 0.01); }
        if (block == 74) { EXPECT_LT(f, 440.0); }
        if (block >= 75) { EXPECT_NEAR(orvanta::test::cents(f, 440.0), 0.0, 0.01) << block; }
    }
}

TEST(Voice, SlideArrivesAfterItsLength) {
    struct Case {
        float glide;        // seconds
        int firstMoving;    // first block whose pitch has left the key
    };
    // slideSamples 4800: with no glide the pitch jumps when the voice is 4800
    // samples older (block 75); a glide of 2400 samples starts moving after
    // sample 2400 (block 38) and arrives at 4800.
    for (const Case c : {Case{0.0f, 75}, Case{0.05f, 38}, Case{0.5f, 1}}) {
        VoiceRig rig;
        rig.set(ParamRow::glide_time, c.glide);
        rig.voice.trace = rig.trace;
        rig.noteOn(60);
        NoteOnContext ctx;
        ctx.slideActive = true;
        ctx.slidePitch = 72.0;
        ctx.slideSamples = 4800;
        // The context goes on after noteOn, which has set up the key the slide leaves from.
        rig.voice.applyNoteOnContext(ctx);
        const double from = 440.0 * std::exp2((60 - 69) / 12.0);
        for (int block = 1; block <= 80; ++block) {
            rig.render(64);
            const double f = rig.trace[0];
            if (block < c.firstMoving) { EXPECT_FLOAT_EQ(static_cast<float>(f), static_cast<float>(from)) << block; }
            if (block == c.firstMoving) { EXPECT_GT(f, from * 1.0001) << block; }
            // Key 72 is an octave above key 60, hence twice the starting frequency. The checks run
            // on to block 80 to show that the pitch stays there.
            if (block >= 75) { EXPECT_NEAR(f, 2.0 * from, 1e-3) << block; }
        }
    }
}

TEST(Voice, IntakeRepairsWhatAHostCanSend) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    VoiceRig rig;
    rig.noteOn(60, 3.0f);
    EXPECT_EQ(rig.voice.velocity, 1.0f);
    rig.noteOn(60, -1.0f);
    EXPECT_EQ(rig.voice.velocity, 0.0f);
    // NaN has no nearest limit to clamp to; it becomes velocity 0.
    rig.noteOn(60, nan);
    EXPECT_EQ(rig.voice.velocity, 0.0f);
    rig.noteOn(60, 0.5f);
    NoteOnContext ctx;
    ctx.pan = nan;
    ctx.slideActive = true;
    ctx.slidePitch = std::numeric_limits<double>::quiet_NaN();
    ctx.count = 2;
    // The offset for row 900 is dropped and the one for osc1_level kept, so the count below is 1.
    // The NaN pan falls back to the centre, with gain 1 on both sides, and the NaN slide pitch
    // cancels the slide.
    ctx.offsets[0] = {900, 1.0f};
    ctx.offsets[1] = {static_cast<std::uint32_t>(ParamRow::osc1_level), -0.5f};
    rig.voice.applyNoteOnContext(ctx);
    EXPECT_EQ(rig.voice.panGainLeft, 1.0f);
    EXPECT_EQ(rig.voice.panGainRight, 1.0f);
    EXPECT_FALSE(rig.voice.slideActive);
    ASSERT_EQ(rig.voice.noteParamCount, 1u);
    std::array<ParamSlot, lumo::instrument::kParamCount> copy = rig.params;
    rig.voice.applyContextOffsets(copy.data());
    // The offset lands in the working value, 0.8 - 0.5 = 0.3, while the stored value stays at 0.8.
    // Working on a copy leaves the rig's own parameters as they were for the render below.
    EXPECT_FLOAT_EQ(copy[ParamRow::osc1_level].working, 0.3f);
    EXPECT_EQ(copy[ParamRow::osc1_level].value, 0.8f);
    for (float v : rig.render(2048)) ASSERT_TRUE(std::isfinite(v));
}

namespace {
// Two empty classes give the suites separate names, so each can be instantiated with its own list
// of SIMD levels: every level here, the ones wider than SSE2 for the other.
class VoiceAtLevel : public orvanta::test::AtSimdLevel {};
class VoiceAboveSse2 : public orvanta::test::AtSimdLevel {};
} // namespace

TEST_P(VoiceAtLevel, ABlockThatIsNotFiniteResetsTheVoice) {
    // The finiteness test compiled for SSE2, or for AVX2 from AVX2 on; blocks
    // of 64 and of 13 frames (a tail past the groups of eight). The reset
    // voice keeps its level.
    for (const int frames : {64, 13}) {
        SCOPED_TRACE(frames);
        VoiceRig rig;
        rig.voice.setSimdLevel(GetParam());
        rig.noteOn(60);
        rig.render(256);
        // A poisoned oscillator state (what a blown-up stage would leave behind).
        rig.voice.osc[0].phase[0] = std::numeric_limits<float>::quiet_NaN();
        // Render adds to its buffers. Starting from 0.25 instead of 0 tells a block that was left
        // out from one that overwrote the output with silence.
        std::vector<float> left(frames, 0.25f), right(frames, 0.25f);
        rig.voice.render(left.data(), right.data(), frames, rig.params.data(), rig.table1.get(), rig.table2.get());
        EXPECT_TRUE(rig.voice.isFree());
        for (float v : left) EXPECT_EQ(v, 0.25f);  // nothing was added
        for (const UnisonOscillator& o : rig.voice.osc) EXPECT_EQ(o.simdLevel(), GetParam());
        // A NaN left in any state that feeds the output would show up again in this second note.
        rig.noteOn(60);
        for (float v : rig.render(512)) ASSERT_TRUE(std::isfinite(v));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, VoiceAtLevel, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

TEST_P(VoiceAboveSse2, RendersTheBitsOfSse2) {
    // A note of three unison voices through attack, decay, the held sustain
    // (one gain per side) and release, in blocks that end groups of eight
    // anywhere: the voice at the level (its oscillators' reads, filters,
    // saturations and the mix into the output) gives the bits of the voice at
    // SSE2.
    auto bits = [](const std::vector<float>& x) {
        std::vector<std::uint32_t> b;
        for (float v : x) b.push_back(float_bits::bitsOf(v));
        return b;
    };
    // 64 is eight full groups, 61 is seven groups and a tail of five, and 5 never fills a group.
    for (const int block : {64, 61, 5}) {
        SCOPED_TRACE(block);
        VoiceRig narrow, wide;
        narrow.voice.setSimdLevel(SimdLevel::Sse2);
        wide.voice.setSimdLevel(GetParam());
        std::vector<float> rightNarrow, rightWide;
        for (VoiceRig* rig : {&narrow, &wide}) {
            rig->set(ParamRow::osc1_unison, 3.0f);
            rig->noteOn(57, 0.8f);
        }
        auto held = narrow.render(48000, block, &rightNarrow);
        // Makes sure the compared stretch really reached the held sustain. Both voices are then
        // released after the same number of frames, as the tails could not match otherwise.
        EXPECT_EQ(narrow.voice.state, VoiceState::Sustaining);
        ASSERT_EQ(bits(held), bits(wide.render(48000, block, &rightWide)));
        ASSERT_EQ(bits(rightNarrow), bits(rightWide));
        narrow.voice.release();
        wide.voice.release();
        ASSERT_EQ(bits(narrow.render(4096, block)), bits(wide.render(4096, block)));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, VoiceAboveSse2, orvanta::test::kWideSimdLevels, orvanta::test::simdLevelName);

TEST(Voice, PanLaw) {
    // The centre leaves the gain unchanged on both sides. Hard to one side it is the square root
    // of 2 there and 0 on the other, so the summed squares stay at 2. Positions past 1 act as 1,
    // and NaN acts as the centre.
    EXPECT_EQ(equalPowerPan(0.8f, 0.0f), std::make_pair(0.8f, 0.8f));
    const auto hardLeft = equalPowerPan(1.0f, -1.0f);
    EXPECT_NEAR(hardLeft.first, 1.4142135f, 1e-6f);
    EXPECT_NEAR(hardLeft.second, 0.0f, 1e-6f);
    const auto beyond = equalPowerPan(1.0f, 3.0f);
    EXPECT_NEAR(beyond.first, 0.0f, 1e-6f);
    EXPECT_NEAR(beyond.second, 1.4142135f, 1e-6f);
    EXPECT_EQ(equalPowerPan(0.5f, std::numeric_limits<float>::quiet_NaN()), std::make_pair(0.5f, 0.5f));
}

TEST(Voice, RenderingAllocatesNothing) {
    VoiceRig rig(makeAnalogStackTable(), makeSawTable());
    rig.set(ParamRow::osc1_unison, 16.0f);
    rig.set(ParamRow::osc2_level, 0.5f);
    rig.set(ParamRow::osc2_mode, 1.0f);
    rig.set(ParamRow::osc3_level, 0.5f);
    rig.set(ParamRow::osc3_warp_mode, 4.0f);
    rig.set(ParamRow::fm_mode, 1.0f);
    ModMatrix matrix;
    matrix.registerVoiceSlews(&rig.voice.routingSlew);
    matrix.addRouting(0, ParamRow::osc1_tune, 0.5f, 0, true, 0.0f);
    matrix.prepare(VoiceRig::kRate, 512);
    rig.noteOn(48);
    std::vector<float> left(64), right(64);
    // Counting starts here, after the tables, the routing and the buffers have taken their memory.
    // The parameter change in the loop falls inside the count too.
    orvanta::test::AllocationCounter counter;
    for (int alg = 0; alg <= 4; ++alg) {
        rig.set(ParamRow::fm_algorithm, static_cast<float>(alg));
        for (int block = 0; block < 20; ++block) {
            // The order matters: global sources first, then the voice's modulation from the
            // matrix, then the audio of the same 64 frames.
            matrix.renderGlobalSources(rig.params.data(), 64);
            rig.voice.updateAudioRate(matrix, rig.params.data(), 64);
            rig.voice.render(left.data(), right.data(), 64, rig.params.data(), rig.table1.get(), rig.table2.get());
        }
    }
    // A voice that had gone free would make the zero count below prove little. The note has to
    // last through 5 algorithms of 20 blocks, 6400 frames in all.
    EXPECT_FALSE(rig.voice.isFree());
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace voice_test
} // namespace
