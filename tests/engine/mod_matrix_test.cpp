#include "engine/dsp/modulation/mod_matrix.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"
#include "tests/support/alloc_counter.h"
#include "engine/dsp/voice/voice.h"
#include "engine/dsp/voice/voice_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace {
namespace mod_matrix_test {

using namespace lumo::dsp;
using lumo::instrument::kParamCount;
using lumo::instrument::ParamRow;

namespace {

using Slots = std::array<ParamSlot, kParamCount>;

Slots defaults() {
    Slots s{};
    fillDefaultSlots(s.data());
    return s;
}

void set(Slots& s, int row, float v) { s[static_cast<std::size_t>(row)] = {v, v}; }

// A matrix prepared at 48 kHz with the macro 1 source held at `value`.
struct MatrixRig {
    ModMatrix m;
    Slots slots = defaults();
    MatrixRig() { m.prepare(48000.0, 512); }
    // One render call's global pass from fresh working values.
    void global(std::int32_t frames = 64) {
        for (auto& p : slots) p.working = p.value;
        m.renderGlobalSources(slots.data(), frames);
    }
    float working(int row) const { return slots[static_cast<std::size_t>(row)].working; }

    // The same pass told which rows moved since the call before, as the
    // engine tells it: the rows set to other bits since, and those the call
    // before wrote.
    Slots after = slots;  // as the call before left them
    void globalTold(std::int32_t frames = 64) {
        RowMask moved = m.writtenRows;
        for (std::size_t row = 0; row < slots.size(); ++row)
            if (std::bit_cast<std::uint64_t>(slots[row]) != std::bit_cast<std::uint64_t>(after[row]))
                moved.set(static_cast<std::uint32_t>(row));
        for (auto& p : slots) p.working = p.value;
        m.renderGlobalSources(slots.data(), frames, &moved);
        after = slots;
    }
};

} // namespace

TEST(ModMatrix, RangeRule) {
    struct Case {
        int row;
        float value, depth, source;
        float added;
    };
    const Case cases[] = {
        {ParamRow::filt_cutoff, 1000.0f, 1.0f, 1.0f, 1000.0f},   // max(0.02 x 19980, 1000)
        {ParamRow::filt_cutoff, 100.0f, 1.0f, 1.0f, 399.6f},     // 2 % of the span
        {ParamRow::filt_cutoff, 1000.0f, -0.5f, 1.0f, -500.0f},
        {ParamRow::osc1_tune, 0.0f, 0.5f, 1.0f, 100.0f},          // tune rows: 200 cents
        {ParamRow::master_tune, 0.0f, 0.25f, -1.0f, -50.0f},
        {ParamRow::osc1_level, 0.5f, 0.5f, 0.5f, 0.25f},          // span 1
        {ParamRow::osc1_detune, 10.0f, 1.0f, 0.1f, 10.0f},        // span 100: max(2, 10) x 0.1... clamped below
    };
    for (const Case& c : cases) {
        MatrixRig rig;
        set(rig.slots, c.row, c.value);
        set(rig.slots, ParamRow::macro1, c.source);
        rig.m.addRouting(static_cast<std::uint32_t>(ModSource::Macro1), static_cast<std::uint32_t>(c.row), c.depth, 0, false, 0.0f);
        rig.global();
        const float expected = clampToRow(c.row, c.value + c.source * c.depth * ModMatrix::modRange(static_cast<std::uint32_t>(c.row), c.value));
        EXPECT_FLOAT_EQ(rig.working(c.row), expected) << c.row;
        if (c.row != ParamRow::osc1_detune) {
            EXPECT_NEAR(rig.working(c.row) - c.value, c.added, 1e-3f) << c.row;
        }
    }
    EXPECT_FLOAT_EQ(ModMatrix::modRange(ParamRow::osc1_detune, 10.0f), 10.0f);
}

TEST(ModMatrix, ResultsAreClampedToTheRow) {
    MatrixRig rig;
    set(rig.slots, ParamRow::macro1, 1.0f);
    set(rig.slots, ParamRow::osc1_level, 0.9f);
    rig.m.addRouting(6, ParamRow::osc1_level, 1.0f, 0, false, 0.0f);
    rig.global();
    EXPECT_EQ(rig.working(ParamRow::osc1_level), 1.0f);
}

// An LFO that no routing reads shows, once its values are settled, what the
// same LFO read by a routing shows: value, phase and last value bit for bit,
// through blocks of changing length, row changes that take it in and out of
// the shapes whose value waits (sample and hold, chaos) and a host clock.
TEST(ModMatrix, LfoNobodyReadsShowsTheValueOfOneThatIsRead) {
    struct Case {
        const char* name;
        int lfo;
        float shape, rate, phase, unipolar, sync;
        double hostBeat;
    };
    const Case cases[] = {
        {"sine", 0, 0.0f, 3.7f, 0.0f, 0.0f, 0.0f, -1.0},
        {"triangle with offset", 1, 1.0f, 0.61f, 0.3f, 0.0f, 0.0f, -1.0},
        {"saw up unipolar", 2, 2.0f, 11.0f, 1.25f, 1.0f, 0.0f, -1.0},
        {"saw down", 3, 3.0f, 0.01f, -0.4f, 0.0f, 0.0f, -1.0},
        {"square", 1, 4.0f, 49.0f, 0.5f, 1.0f, 0.0f, -1.0},
        {"synced to the host", 2, 0.0f, 1.0f, 0.1f, 0.0f, 1.0f, 7.3},
        {"synced, no host clock", 0, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, -1.0},
        {"sample and hold", 3, 5.0f, 9.0f, 0.0f, 0.0f, 0.0f, -1.0},
        {"chaos", 0, 7.0f, 2.0f, 0.2f, 0.0f, 0.0f, -1.0},
    };
    const std::int32_t frames[] = {64, 64, 13, 64, 512, 1, 64, 200};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int k = 3 * c.lfo;
        MatrixRig shown;
        MatrixRig read;
        read.m.addRouting(static_cast<std::uint32_t>(c.lfo), ParamRow::osc2_level, 0.5f, 0, false, 0.0f);
        for (MatrixRig* rig : {&shown, &read}) {
            set(rig->slots, ParamRow::lfo1_shape + k, c.shape);
            set(rig->slots, ParamRow::lfo1_rate + k, c.rate);
            set(rig->slots, ParamRow::lfo1_depth + k, 0.75f);
            set(rig->slots, ParamRow::lfo1_phase + c.lfo, c.phase);
            set(rig->slots, ParamRow::lfo1_unipolar + c.lfo, c.unipolar);
            set(rig->slots, ParamRow::lfo1_sync + c.lfo, c.sync);
            rig->m.tempo = 132.0;
        }
        for (int call = 0; call < 400; ++call) {
            for (MatrixRig* rig : {&shown, &read}) {
                rig->m.hostBeat = c.hostBeat < 0.0 ? -1.0 : c.hostBeat + 0.01 * call;
                // A while of sample and hold, then the case's shape again.
                if (call == 150) set(rig->slots, ParamRow::lfo1_shape + k, 5.0f);
                if (call == 170) set(rig->slots, ParamRow::lfo1_shape + k, c.shape);
                if (call == 250) set(rig->slots, ParamRow::lfo1_rate + k, c.rate * 0.5f);
                rig->global(frames[call % std::size(frames)]);
            }
            if (call % 37 != 0 && call != 399) continue;
            shown.m.settleShownValues();
            const auto s = static_cast<std::size_t>(c.lfo);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(shown.m.sourceValues[s]),
                      std::bit_cast<std::uint32_t>(read.m.sourceValues[s]))
                << "call " << call;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(shown.m.lfos[s].phase),
                      std::bit_cast<std::uint64_t>(read.m.lfos[s].phase));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(shown.m.lfos[s].lastValue),
                      std::bit_cast<std::uint32_t>(read.m.lfos[s].lastValue));
            EXPECT_EQ(shown.m.lfos[s].phaseOffset, read.m.lfos[s].phaseOffset);
        }
    }
}

TEST(ModMatrix, GlobalLfoIntoATuneRowSwingsAHundredCents) {
    MatrixRig rig;
    set(rig.slots, ParamRow::lfo1_depth, 1.0f);
    set(rig.slots, ParamRow::lfo1_rate, 5.0f);
    set(rig.slots, ParamRow::lfo1_shape, 0.0f);
    rig.m.addRouting(0, ParamRow::osc1_tune, 0.5f, 0, false, 0.0f);
    float lo = 0.0f, hi = 0.0f;
    for (int block = 0; block < 48000 / 64; ++block) {
        rig.global();
        lo = std::min(lo, rig.working(ParamRow::osc1_tune));
        hi = std::max(hi, rig.working(ParamRow::osc1_tune));
    }
    EXPECT_NEAR(hi, 100.0f, 0.5f);
    EXPECT_NEAR(lo, -100.0f, 0.5f);
    EXPECT_NEAR(rig.m.sourceValues[0], std::sin(2.0f * 3.14159265f * rig.m.lfos[0].phase), 1e-4f);
}

TEST(ModMatrix, SettersClampAndRefuse) {
    ModMatrix m;
    EXPECT_EQ(m.addRouting(0, ParamRow::filt_cutoff, 1.5f, 0, false, -5.0f), 0u);
    EXPECT_EQ(m.routings[0].depth, 1.0f);
    EXPECT_EQ(m.routings[0].slewMs, 0.0f);
    m.setDepth(0, -3.0f);
    EXPECT_EQ(m.routings[0].depth, -1.0f);
    m.setSlew(0, 12.0f);
    EXPECT_EQ(m.routings[0].slewMs, 12.0f);
    m.setDepth(5, 0.5f);  // out of range: nothing
    struct Case {
        std::uint32_t source, target;
        bool expected;
    };
    const Case cases[] = {
        {static_cast<std::uint32_t>(ModSource::ModWheel), ParamRow::osc1_tune, false},
        {0, ParamRow::filt_cutoff, false},
        {3, ParamRow::osc2_tune, true},
        {1, ParamRow::fm_depth, true},
        {4, ParamRow::fm_depth, false},  // an envelope is no audio-rate source
    };
    for (const Case& c : cases) {
        const std::uint64_t i = m.addRouting(c.source, c.target, 0.5f, 0, true, 0.0f);
        EXPECT_EQ(m.routings[i].audioRate, c.expected) << c.source << " " << c.target;
        EXPECT_EQ(m.setAudioRate(i, true), c.expected);
        EXPECT_FALSE(m.setAudioRate(i, false));
    }
    EXPECT_FALSE(m.setAudioRate(99, true));
    EXPECT_EQ(m.addRouting(29, 0, 0.5f, 0, false, 0.0f), ~0ull);
    EXPECT_EQ(m.addRouting(0, kParamCount, 0.5f, 0, false, 0.0f), ~0ull);
    EXPECT_TRUE(ModMatrix::isModulatable(ParamRow::filt_cutoff));
    EXPECT_FALSE(ModMatrix::isModulatable(ParamRow::osc_warmth));
    EXPECT_FALSE(ModMatrix::isModulatable(ParamRow::osc2_degree));
}

TEST(ModMatrix, SourcesOfParameters) {
    struct Case {
        int row;
        std::uint32_t source;
    };
    const Case cases[] = {
        {ParamRow::lfo2_rate, 1},        {ParamRow::lfo4_shape, 3},      {ParamRow::modenv2_sustain, 5},
        {ParamRow::macro3, 24},          {ParamRow::stepseq2_div, 27},   {ParamRow::lfo3_mode, 2},
        {ParamRow::lfo1_fade_ms, 0},     {ParamRow::lfo4_oneshot, 3},    {ParamRow::lfo2_sync, 1},
        {ParamRow::lfo3_division, 2},    {ParamRow::mseg2_division, 22}, {ParamRow::modenv1_hold, 4},
        {ParamRow::modenv2_release_curve, 5}, {ParamRow::filt_cutoff, 29}, {ParamRow::amp_attack, 29},
    };
    for (const Case& c : cases) EXPECT_EQ(ModMatrix::sourceOfParameter(static_cast<std::uint32_t>(c.row)), c.source) << c.row;
}

TEST(ModMatrix, SourcesRunInDependencyOrderAndCyclesStillModulate) {
    ModMatrix m;
    m.addRouting(1, ParamRow::lfo1_rate, 0.5f, 0, false, 0.0f);  // LFO 2 modulates LFO 1
    m.rebuild();
    EXPECT_FALSE(m.cycleFound);
    const auto pos = [&](std::uint32_t s) { return std::find(m.sourceOrder.begin(), m.sourceOrder.end(), s) - m.sourceOrder.begin(); };
    EXPECT_LT(pos(1), pos(0));

    MatrixRig rig;
    set(rig.slots, ParamRow::lfo1_depth, 1.0f);
    set(rig.slots, ParamRow::lfo2_depth, 1.0f);
    set(rig.slots, ParamRow::lfo1_shape, 4.0f);  // square: +1 in the first half
    set(rig.slots, ParamRow::lfo2_shape, 4.0f);
    rig.m.addRouting(0, ParamRow::lfo2_rate, 0.5f, 0, false, 0.0f);
    rig.m.addRouting(1, ParamRow::lfo1_rate, 0.5f, 0, false, 0.0f);
    rig.global();
    EXPECT_TRUE(rig.m.cycleFound);
    // The sources outside the cycle come first; the cycle's follow in id order.
    EXPECT_EQ(rig.m.sourceOrder[27], 0u);
    EXPECT_EQ(rig.m.sourceOrder[28], 1u);
    // Both see the other's value from its last computation: LFO 1 came first
    // and saw LFO 2's initial 0; LFO 2 then saw LFO 1's +1.
    rig.global();
    EXPECT_GT(rig.working(ParamRow::lfo1_rate), rig.slots[ParamRow::lfo1_rate].value);
    EXPECT_GT(rig.working(ParamRow::lfo2_rate), rig.slots[ParamRow::lfo2_rate].value);
}

TEST(ModMatrix, RemovingARoutingShiftsIndicesAndKeepsSlewsAligned) {
    SynthEngine engine;
    engine.prepare(48000.0, 512);
    const ModMatrix& m = engine.modMatrix();
    engine.addRouting(4, ParamRow::filt_cutoff, 0.1f, 1, false, 50.0f);
    engine.addRouting(9, ParamRow::osc1_level, 0.2f, 1, false, 50.0f);
    engine.addRouting(21, ParamRow::filt_reso, 0.3f, 1, false, 50.0f);
    Voice& v = SynthEngineTestAccess::voice(engine, 4);
    ASSERT_EQ(v.routingSlew.size(), 3u);
    v.routingSlew = {0.11f, 0.22f, 0.33f};
    engine.removeRouting(0);
    ASSERT_EQ(m.routings.size(), 2u);
    EXPECT_EQ(m.routings[0].source, 9u);
    EXPECT_EQ(m.routings[1].source, 21u);
    EXPECT_EQ(v.routingSlew, (std::vector<float>{0.22f, 0.33f}));
    EXPECT_EQ(SynthEngineTestAccess::noteTraceVoice(engine).routingSlew.size(), 2u);
    EXPECT_EQ(m.globalSlew.size(), 2u);
    engine.removeRouting(7);  // out of range: nothing
    EXPECT_EQ(m.routings.size(), 2u);
}

TEST(ModMatrix, ScopesAndSourcesMustMatch) {
    // A global routing from a per-voice source does nothing; a per-voice
    // routing from a global source does nothing.
    auto engine = orvanta::test::makeEngine();
    engine->setParameter(ParamRow::macro1, 1.0f);
    engine->addRouting(static_cast<std::uint32_t>(ModSource::Velocity), ParamRow::filt_reso, 1.0f, 0, false, 0.0f);
    engine->addRouting(static_cast<std::uint32_t>(ModSource::Macro1), ParamRow::filt_drive, 1.0f, 1, false, 0.0f);
    engine->addRouting(static_cast<std::uint32_t>(ModSource::Velocity), ParamRow::osc1_level, -0.5f, 1, false, 0.0f);
    engine->hostNoteOn(1, 60, 1.0f);
    orvanta::test::renderFrames(*engine, 64);
    EXPECT_EQ(engine->liveParamValue(ParamRow::filt_reso), 0.0f);
    EXPECT_EQ(engine->liveParamValue(ParamRow::filt_drive), 0.0f);
    EXPECT_FLOAT_EQ(engine->liveParamValue(ParamRow::osc1_level), 0.8f - 0.5f);
}

TEST(ModMatrix, SlewSmoothsARoutingOverRenderCalls) {
    MatrixRig rig;
    set(rig.slots, ParamRow::macro1, 1.0f);
    rig.m.addRouting(6, ParamRow::osc1_level, 0.5f, 0, false, 10.0f);  // 480 samples at 48 kHz
    set(rig.slots, ParamRow::osc1_level, 0.0f);
    rig.global(64);
    const float k = static_cast<float>(1.0 - std::exp(-64.0 / 480.0));
    EXPECT_NEAR(rig.working(ParamRow::osc1_level), 0.5f * k, 1e-6f);
    rig.global(64);
    EXPECT_NEAR(rig.working(ParamRow::osc1_level), 0.5f * (k + (1.0f - k) * k), 1e-6f);
}

TEST(ModMatrix, StepSequencerFreeRunsAtTheTempo) {
    // Host stopped, division 1/4 (one beat), 120 BPM: two steps per second.
    MatrixRig rig;
    for (int i = 0; i < 16; ++i) rig.m.steps[0].values[i] = static_cast<float>(i) / 16.0f;
    set(rig.slots, ParamRow::stepseq1_div, 0.0f);
    std::vector<std::uint32_t> stepAt;
    std::vector<float> valueAt;
    for (int block = 1; block <= 48000 * 2 / 64; ++block) {
        rig.global(64);
        // Halfway through each half second: 0.25 s, 0.75 s, 1.25 s, 1.75 s.
        if ((block * 64 + 12000) % 24000 < 64) {
            stepAt.push_back(rig.m.currentStep[0]);
            valueAt.push_back(rig.m.sourceValues[26]);
        }
    }
    EXPECT_EQ(stepAt, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(valueAt, (std::vector<float>{0.0f, 1.0f / 16.0f, 2.0f / 16.0f, 3.0f / 16.0f}));
    // With the host's beat: beat 9.5 of a 16-step, one-beat sequence is step 9.
    rig.m.hostBeat = 9.5;
    rig.global(64);
    EXPECT_EQ(rig.m.currentStep[0], 9u);
    EXPECT_DOUBLE_EQ(rig.m.stepPhase[0], 9.5);
}

// The free-running advance per block is kept from block to block; a tempo,
// division, block length or sample rate that moves must still step the
// phase by frames / rate x (tempo / 60) / beats of the block it plays in.
TEST(ModMatrix, FreeRunningStepsFollowTempoDivisionLengthAndRate) {
    struct Change {
        std::int32_t frames;
        double tempo;
        float division;
        double sampleRate;
    };
    const Change changes[] = {
        {64, 120.0, 0.0f, 48000.0}, {64, 97.5, 0.0f, 48000.0}, {64, 97.5, 2.0f, 48000.0},
        {17, 97.5, 2.0f, 48000.0},  {17, 97.5, 2.0f, 44100.0}, {64, 120.0, 0.0f, 48000.0},
        {64, 120.0, 0.5f, 48000.0},  // same division index, other row value
        {64, 120.0, 6.5f, 48000.0},
    };
    MatrixRig rig;
    double expected = 0.0;
    for (const Change& c : changes) {
        rig.m.tempo = c.tempo;
        rig.m.sampleRate = c.sampleRate;
        set(rig.slots, ParamRow::stepseq1_div, c.division);
        const double beats = divisionBeats(divisionIndex(c.division));
        for (int block = 0; block < 40; ++block) {
            rig.global(c.frames);
            expected += static_cast<double>(c.frames) / c.sampleRate * (c.tempo / 60.0) / beats;
            ASSERT_EQ(rig.m.stepPhase[0], expected) << c.tempo << " " << c.division << " " << c.frames;
            ASSERT_EQ(rig.m.currentStep[0], static_cast<std::uint32_t>(expected)) << c.tempo;
        }
    }
}

TEST(ModMatrix, SampleAndHoldSteps) {
    MatrixRig rig;
    rig.m.shState = 777;
    // The 4 Hz clock ticks after 12000 samples (block 188) and draws a
    // target; the value follows at 10 per second, so 0.2 s later (and before
    // the next tick) it has arrived.
    for (int block = 0; block < 188 + 150; ++block) rig.global(64);
    std::uint32_t state = 777;
    const float target = 2.0f * (static_cast<float>(xorshift32(state)) * 2.3283064365386963e-10f) - 1.0f;
    EXPECT_EQ(rig.m.shTarget, target);
    EXPECT_EQ(rig.m.shValue, target);
}

// The clock steps and the value's largest move follow each block's length and
// the sample rate as they change, ticks landing exactly on the cycle's end
// included (a quarter cycle per 3000-frame block at 48 kHz).
TEST(ModMatrix, SampleAndHoldFollowsBlockLengthAndRate) {
    struct Change {
        std::int32_t frames;
        double sampleRate;
    };
    const Change changes[] = {{64, 48000.0}, {3000, 48000.0}, {17, 48000.0}, {17, 44100.0}, {512, 96000.0}, {64, 48000.0}};
    MatrixRig rig;
    rig.m.shState = 777;
    std::uint32_t state = 777;
    float phase = 0.0f, target = 0.0f, value = 0.0f;
    for (const Change& c : changes) {
        rig.m.sampleRate = c.sampleRate;
        for (int block = 0; block < 300; ++block) {
            rig.global(c.frames);
            const float p = phase + static_cast<float>(c.frames) * 4.0f / static_cast<float>(c.sampleRate);
            phase = p - std::floor(p);
            if (p >= 1.0f) target = 2.0f * (static_cast<float>(xorshift32(state)) * 2.3283064365386963e-10f) - 1.0f;
            const float maxMove = static_cast<float>(c.frames) / static_cast<float>(c.sampleRate) * 10.0f;
            value += std::clamp(target - value, -maxMove, maxMove);
            ASSERT_EQ(rig.m.shPhase, phase) << c.frames << " @ " << c.sampleRate << " block " << block;
            ASSERT_EQ(rig.m.shTarget, target) << c.frames << " @ " << c.sampleRate << " block " << block;
            ASSERT_EQ(rig.m.shValue, value) << c.frames << " @ " << c.sampleRate << " block " << block;
        }
    }
}

TEST(ModMatrix, AudioRateLfoFillsTheVoiceBuffers) {
    auto engine = orvanta::test::makeEngine();
    engine->setParameter(ParamRow::lfo1_depth, 0.5f);
    engine->setParameter(ParamRow::lfo1_rate, 100.0f);
    engine->addRouting(0, ParamRow::osc1_tune, 0.5f, 0, true, 0.0f);
    engine->hostNoteOn(1, 60, 1.0f);
    orvanta::test::renderFrames(*engine, 64);
    const Voice& v = engine->voicePool()[0];
    ASSERT_TRUE(v.audioRateActive[1]);
    const float k = 0.5f * 0.5f * 200.0f;
    for (int j = 0; j < 64; ++j)
        ASSERT_FLOAT_EQ(v.audioRateOffsets[1][static_cast<std::size_t>(j)], k * engine->modMatrix().lfoBuffers[0][static_cast<std::size_t>(j)]);
    // A routing that stops being audio rate leaves the buffers cleared.
    engine->setRoutingAudioRate(0, false);
    orvanta::test::renderFrames(*engine, 64);
    EXPECT_FALSE(v.audioRateActive[1]);
    for (int j = 0; j < 64; ++j) ASSERT_EQ(v.audioRateOffsets[1][static_cast<std::size_t>(j)], 0.0f);
}

TEST(ModMatrix, RenderPassesAllocateNothing) {
    auto engine = orvanta::test::makeEngine();
    for (std::uint32_t s = 0; s < 29; ++s) engine->addRouting(s, ParamRow::filt_cutoff, 0.1f, s % 3, false, 5.0f);
    engine->addRouting(0, ParamRow::fm_depth, 0.3f, 0, true, 0.0f);
    engine->setParameter(ParamRow::lfo2_mode, 1.0f);
    engine->addRouting(1, ParamRow::osc2_tune, 0.3f, 1, true, 0.0f);
    for (int k = 0; k < 8; ++k) engine->hostNoteOn(1, static_cast<std::uint32_t>(50 + k), 0.8f);
    orvanta::test::renderFrames(*engine, 64);
    engine->removeRouting(3);  // the lists shrink here, on the editing side
    std::vector<float> l(64), r(64);
    float* outs[2] = {l.data(), r.data()};
    orvanta::test::AllocationCounter counter;
    for (int block = 0; block < 100; ++block) engine->render(outs, 2, 64);
    EXPECT_EQ(counter.count(), 0u);
}

// A beat position the host may send, or one that overflowed on the way, never
// reaches an integer conversion: the step stays in range and the phase finite.
TEST(ModMatrix, StepSequencerSurvivesExtremeHostBeats) {
    const double kInf = std::numeric_limits<double>::infinity();
    const struct { double beat; std::uint32_t step; } cases[] = {
        {1e306, 0}, {std::numeric_limits<double>::max(), 0}, {kInf, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0}, {-kInf, 0},
        {1e15 + 3.5, 3},  // 1e15 is a multiple of 16: beat 3 of the pattern
    };
    for (const auto& c : cases) {
        MatrixRig rig;
        set(rig.slots, ParamRow::stepseq1_div, 0.0f);  // one beat a step
        set(rig.slots, ParamRow::stepseq2_div, 0.0f);
        rig.m.hostBeat = c.beat;
        rig.global(64);
        EXPECT_EQ(rig.m.currentStep[0], c.step) << c.beat;
        EXPECT_LT(rig.m.currentStep[1], 16u) << c.beat;
        EXPECT_TRUE(std::isfinite(rig.m.stepPhase[0])) << c.beat;
    }
}

// Whatever adds them, the matrix never holds more than kMaxRoutings, so the
// render passes never walk more per block.
TEST(ModMatrix, HoldsAtMostTheRoutingLimit) {
    SynthEngine engine;
    engine.prepare(48000.0, 512);
    const std::size_t limit = ModMatrix::kMaxRoutings;
    for (std::size_t i = 0; i < limit; ++i)
        ASSERT_EQ(engine.addRouting(static_cast<std::uint32_t>(i % 29), ParamRow::filt_cutoff, 0.1f, 0, false, 0.0f), i);
    EXPECT_EQ(engine.addRouting(0, ParamRow::filt_reso, 0.5f, 0, false, 0.0f), SynthEngine::kNoRouting);
    EXPECT_EQ(engine.modMatrix().routings.size(), limit);
    engine.removeRouting(0);
    EXPECT_EQ(engine.addRouting(0, ParamRow::filt_reso, 0.5f, 0, false, 0.0f), limit - 1);

    std::vector<ModRouting> many(limit + 500, ModRouting{3, ParamRow::osc1_level, 0.2f, 1, false, 0.0f});
    many[0] = {29, 0, 1.0f, 0, false, 0.0f};               // no such source: skipped, not counted
    many[1] = {2, kParamCount, 1.0f, 0, false, 0.0f};      // no such row: skipped
    ModMatrix::RoutingTable table = ModMatrix::buildRoutingTable(many);
    EXPECT_EQ(table.routings.size(), limit);
    EXPECT_EQ(table.beyondLimit, 498u);
    engine.swapRoutings(table);
    EXPECT_EQ(engine.modMatrix().routings.size(), limit);
    EXPECT_EQ(SynthEngineTestAccess::voice(engine, 0).routingSlew.size(), limit);
}

// A table built away from the engine and swapped in leaves the matrix as
// adding the same routings one by one does: values made safe, the same
// orders, the same slew lists, and the same modulation.
TEST(ModMatrix, InstalledTableMatchesRoutingsAddedOneByOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<ModRouting> list = {
        {1, ParamRow::lfo1_rate, 0.5f, 0, false, 0.0f},  // LFO 2 into LFO 1: LFO 2 first
        {6, ParamRow::filt_cutoff, 1.7f, 0, false, -3.0f},
        {0, ParamRow::osc1_tune, 0.3f, 0, true, 0.0f},   // audio rate kept
        {10, ParamRow::osc2_tune, 0.3f, 0, true, 0.0f},  // mod wheel: audio rate dropped
        {4, ParamRow::osc2_level, nan, 1, false, 12.0f},
        {40, ParamRow::osc2_level, 0.5f, 1, false, 0.0f},  // no such source
    };
    auto added = orvanta::test::makeEngine();
    auto swapped = orvanta::test::makeEngine();
    for (const ModRouting& r : list) added->addRouting(r.source, r.target, r.depth, r.scope, r.audioRate, r.slewMs);
    ModMatrix::RoutingTable table = ModMatrix::buildRoutingTable(list);
    swapped->swapRoutings(table);
    EXPECT_TRUE(table.routings.empty()) << "the replaced (empty) list comes back";

    ModMatrix& a = const_cast<ModMatrix&>(added->modMatrix());
    const ModMatrix& b = swapped->modMatrix();
    EXPECT_FALSE(b.dirty);
    a.rebuild();
    ASSERT_EQ(a.routings.size(), b.routings.size());
    for (std::size_t i = 0; i < a.routings.size(); ++i) {
        EXPECT_EQ(a.routings[i].depth, b.routings[i].depth) << i;
        EXPECT_EQ(a.routings[i].slewMs, b.routings[i].slewMs) << i;
        EXPECT_EQ(a.routings[i].audioRate, b.routings[i].audioRate) << i;
    }
    EXPECT_EQ(a.sourceOrder, b.sourceOrder);
    EXPECT_EQ(a.routingOrder, b.routingOrder);
    EXPECT_EQ(a.routingOrderEnds, b.routingOrderEnds);
    EXPECT_EQ(a.audioRateMask, b.audioRateMask);
    EXPECT_EQ(SynthEngineTestAccess::voice(*swapped, 7).routingSlew.size(), a.routings.size());

    for (auto* e : {added.get(), swapped.get()}) {
        e->setParameter(ParamRow::macro1, 0.8f);
        e->hostNoteOn(1, 60, 0.9f);
    }
    const auto x = orvanta::test::renderFrames(*added, 1024);
    const auto y = orvanta::test::renderFrames(*swapped, 1024);
    EXPECT_EQ(x.left, y.left);
}

TEST(ModMatrix, ValueSourcesShowAndModulateAsTheRoutingsChange) {
    // Sources that only hold a value (wheel, pressure, bend, chord) show it on
    // every render call, with or without routings, and a routing added or
    // installed (from another of them) after calls without it takes effect on
    // the next call.
    struct Source {
        ModSource source;
        float ModMatrix::*value;
    };
    const Source sources[] = {{ModSource::ModWheel, &ModMatrix::modWheel},
                              {ModSource::Aftertouch, &ModMatrix::aftertouch},
                              {ModSource::PitchBend, &ModMatrix::pitchBend},
                              {ModSource::ChordComplexity, &ModMatrix::chordValue}};
    for (std::size_t i = 0; i < std::size(sources); ++i) {
        const Source& added = sources[i];
        const Source& installed = sources[(i + 1) % std::size(sources)];
        const auto s = static_cast<std::uint32_t>(added.source);
        const auto t = static_cast<std::uint32_t>(installed.source);
        SCOPED_TRACE(s);
        MatrixRig rig;
        set(rig.slots, ParamRow::osc1_level, 0.5f);
        set(rig.slots, ParamRow::osc2_level, 0.5f);
        rig.m.*added.value = 0.5f;
        rig.m.*installed.value = -1.0f;
        rig.global();
        EXPECT_EQ(rig.m.sourceValues[s], 0.5f);
        EXPECT_EQ(rig.m.sourceValues[t], -1.0f);
        EXPECT_EQ(rig.working(ParamRow::osc1_level), 0.5f);

        rig.m.addRouting(s, ParamRow::osc1_level, 0.5f, 0, false, 0.0f);
        rig.global();
        EXPECT_EQ(rig.working(ParamRow::osc1_level), 0.75f);
        EXPECT_EQ(rig.working(ParamRow::osc2_level), 0.5f);

        const std::vector<ModRouting> list = {{t, ParamRow::osc2_level, 0.25f, 0, false, 0.0f}};
        ModMatrix::RoutingTable table = ModMatrix::buildRoutingTable(list);
        rig.m.installRoutingTable(table);
        rig.global();
        EXPECT_EQ(rig.working(ParamRow::osc1_level), 0.5f);
        EXPECT_EQ(rig.working(ParamRow::osc2_level), 0.25f);
    }
}

// Each macro shows its row's working value where it stands in the source
// order: with no routing reading or writing it, and after another macro's
// routing into its row (then the modulated value), also when the routings
// change from call to call.
TEST(ModMatrix, MacrosShowTheirRowsAsTheRoutingsChange) {
    const int rows[] = {ParamRow::macro1, ParamRow::macro2, ParamRow::macro3, ParamRow::macro4};
    const ModSource sources[] = {ModSource::Macro1, ModSource::Macro2, ModSource::Macro3, ModSource::Macro4};
    MatrixRig rig;
    set(rig.slots, ParamRow::osc2_level, 0.5f);
    for (int m = 0; m < 4; ++m) set(rig.slots, rows[m], 0.2f * static_cast<float>(m + 1));
    const auto expectShown = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int m = 0; m < 4; ++m)
            EXPECT_EQ(rig.m.sourceValues[static_cast<std::uint32_t>(sources[m])], rig.working(rows[m])) << m;
    };
    rig.global();
    expectShown("no routings");
    EXPECT_EQ(rig.m.sourceValues[static_cast<std::uint32_t>(ModSource::Macro3)], 0.6f);

    set(rig.slots, ParamRow::macro3, 0.1f);
    rig.global();
    expectShown("a row moved");
    EXPECT_EQ(rig.m.sourceValues[static_cast<std::uint32_t>(ModSource::Macro3)], 0.1f);

    // Macro 2 (0.4) into macro 1's row at depth 0.5, span 1: 0.2 + 0.2.
    rig.m.addRouting(static_cast<std::uint32_t>(ModSource::Macro2), ParamRow::macro1, 0.5f, 0, false, 0.0f);
    rig.global();
    expectShown("macro 1 modulated");
    EXPECT_EQ(rig.m.sourceValues[static_cast<std::uint32_t>(ModSource::Macro1)], 0.4f);

    const std::vector<ModRouting> list = {
        {static_cast<std::uint32_t>(ModSource::Macro4), ParamRow::osc2_level, -0.5f, 0, false, 0.0f}};
    ModMatrix::RoutingTable table = ModMatrix::buildRoutingTable(list);
    rig.m.installRoutingTable(table);
    rig.global();
    expectShown("macro 4 routed");
    EXPECT_EQ(rig.m.sourceValues[static_cast<std::uint32_t>(ModSource::Macro1)], 0.2f);
    EXPECT_EQ(rig.working(ParamRow::osc2_level), 0.5f - 0.8f * 0.5f);
}

// The rows a voice's routings may write: per-voice and per-note routings that
// are not audio-rate, whatever their source; every row applyVoiceRoutings
// changes is among them.
TEST(ModMatrix, VoiceRoutingTargetsAreTheRowsVoiceRoutingsWrite) {
    MatrixRig rig;
    struct Case {
        ModSource source;
        int target;
        std::uint32_t scope;
        bool audioRate;
        bool listed;
    };
    const Case cases[] = {
        {ModSource::Velocity, ParamRow::filt_cutoff, 1, false, true},
        {ModSource::RandomVoice1, ParamRow::filt_reso, 2, false, true},
        {ModSource::Lfo1, ParamRow::osc2_level, 1, false, true},
        {ModSource::Lfo2, ParamRow::osc1_tune, 1, true, false},
        {ModSource::Macro1, ParamRow::osc1_level, 0, false, false},
        {ModSource::ModEnv2, ParamRow::filt_cutoff, 2, false, true},
    };
    for (const Case& c : cases)
        ASSERT_NE(rig.m.addRouting(static_cast<std::uint32_t>(c.source), static_cast<std::uint32_t>(c.target), 0.8f,
                                   c.scope, c.audioRate, 0.0f),
                  ~std::uint64_t{0});
    RowMask expected;
    for (const Case& c : cases)
        if (c.listed) expected.set(static_cast<std::uint32_t>(c.target));
    RowMask targets;
    targets.set(ParamRow::amp_decay);  // added to, not replaced
    rig.m.addVoiceRoutingTargets(targets);
    expected.set(ParamRow::amp_decay);
    EXPECT_EQ(targets, expected);

    set(rig.slots, ParamRow::lfo1_mode, 1.0f);
    set(rig.slots, ParamRow::lfo2_mode, 1.0f);
    rig.global();
    const Slots before = rig.slots;
    float sources[VoiceSources::Count];
    std::fill(std::begin(sources), std::end(sources), 0.7f);
    std::vector<float> slews(rig.m.routings.size(), 0.0f);
    rig.m.applyVoiceRoutings(rig.slots.data(), sources, 64, slews);
    for (std::uint32_t row = 0; row < static_cast<std::uint32_t>(kParamCount); ++row) {
        const bool changed = rig.slots[row].working != before[row].working || rig.slots[row].value != before[row].value;
        if (changed) {
            EXPECT_TRUE(targets.test(row)) << "row " << row;
        }
    }
    EXPECT_NE(rig.working(ParamRow::filt_cutoff), before[ParamRow::filt_cutoff].working);
}

namespace {

// Everything a global pass leaves behind that later calls or the editor read,
// compared as bits between two matrices.
void expectSamePassState(const MatrixRig& kept, const MatrixRig& fresh, int call) {
    SCOPED_TRACE(testing::Message() << "call " << call);
    for (std::size_t i = 0; i < 4; ++i) {
        const Lfo& a = kept.m.lfos[i];
        const Lfo& b = fresh.m.lfos[i];
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.phase), std::bit_cast<std::uint64_t>(b.phase)) << "lfo " << i;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.lastValue), std::bit_cast<std::uint32_t>(b.lastValue)) << "lfo " << i;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.phaseOffset), std::bit_cast<std::uint32_t>(b.phaseOffset))
            << "lfo " << i;
        EXPECT_EQ(a.unipolar, b.unipolar) << "lfo " << i;
        EXPECT_EQ(a.oneShot, b.oneShot) << "lfo " << i;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.holdValue), std::bit_cast<std::uint32_t>(b.holdValue)) << "lfo " << i;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(kept.m.stepPhase[i]), std::bit_cast<std::uint64_t>(fresh.m.stepPhase[i]))
            << "step sequence " << i;
        EXPECT_EQ(kept.m.currentStep[i], fresh.m.currentStep[i]) << "step sequence " << i;
    }
    for (std::uint32_t s = 0; s < ModMatrix::kSources; ++s)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(kept.m.sourceValues[s]),
                  std::bit_cast<std::uint32_t>(fresh.m.sourceValues[s]))
            << "source " << s;
    for (int row = 0; row < kParamCount; ++row)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(kept.working(row)), std::bit_cast<std::uint32_t>(fresh.working(row)))
            << "row " << row;
}

} // namespace

// Calls whose LFO and step rows, frames and tempo repeat take the constants of
// the LFOs and step sequences from the call before. Through every change
// those constants come from (rows set to other bits, -0 and NaN included,
// frames, tempo, a host beat, modulation of those rows, new routings, mode,
// shape and sequence changes, reset, a new sample rate) a matrix doing so
// shows what one that works them out every call shows.
TEST(ModMatrix, KeptSourceConstantsGiveWhatTheRowsGive) {
    struct Event {
        int call;
        void (*apply)(MatrixRig&);
    };
    static const Event events[] = {
        {40, [](MatrixRig& r) { set(r.slots, ParamRow::lfo3_rate, 7.25f); }},
        {60, [](MatrixRig& r) { set(r.slots, ParamRow::lfo1_depth, -0.0f); }},  // value x -0
        {70, [](MatrixRig& r) { set(r.slots, ParamRow::lfo1_depth, 0.0f); }},
        {80, [](MatrixRig& r) { set(r.slots, ParamRow::lfo2_rate, std::numeric_limits<float>::quiet_NaN()); }},
        {90, [](MatrixRig& r) { set(r.slots, ParamRow::lfo2_rate, 0.37f); }},
        {100, [](MatrixRig& r) { r.m.tempo = 97.0; }},
        {120, [](MatrixRig& r) { r.m.hostBeat = 3.5; }},
        {122, [](MatrixRig& r) { r.m.tempo = 101.0; }},  // while the host places the steps
        {124, [](MatrixRig& r) { r.m.hostBeat = -1.0; }},
        {135, [](MatrixRig& r) { set(r.slots, ParamRow::lfo4_division, 5.0f); }},
        {150, [](MatrixRig& r) { set(r.slots, ParamRow::lfo4_mode, 1.0f); }},
        {167, [](MatrixRig& r) { set(r.slots, ParamRow::lfo4_mode, 0.0f); }},
        {170, [](MatrixRig& r) { set(r.slots, ParamRow::lfo3_shape, 5.0f); }},  // sample and hold keeps more state
        {187, [](MatrixRig& r) { set(r.slots, ParamRow::lfo3_shape, 2.0f); }},
        {190, [](MatrixRig& r) { set(r.slots, ParamRow::lfo2_phase, 0.6f); }},
        {200, [](MatrixRig& r) { set(r.slots, ParamRow::lfo2_unipolar, 1.0f); }},
        {210, [](MatrixRig& r) { r.m.addRouting(2, ParamRow::lfo2_rate, 0.8f, 0, false, 0.0f); }},
        {240, [](MatrixRig& r) { r.m.removeRouting(r.m.routings.size() - 1); }},
        {243, [](MatrixRig& r) { set(r.slots, ParamRow::stepseq1_div, 4.0f); }},
        {246, [](MatrixRig& r) {
             const float values[3] = {0.5f, -1.0f, 0.25f};
             r.m.steps[1].set(values, 3, 3);
         }},
        {250, [](MatrixRig& r) { r.m.addRouting(2, ParamRow::osc2_level, 0.4f, 0, false, 0.0f); }},
        {254, [](MatrixRig& r) { set(r.slots, ParamRow::lfo3_rate, 40.0f); }},
        {256, [](MatrixRig& r) { r.m.addRouting(2, ParamRow::stepseq2_div, 1.0f, 0, false, 0.0f); }},
        {280, [](MatrixRig& r) { r.m.prepare(96000.0, 512); }},
        {300, [](MatrixRig& r) {
             const ModRouting list[] = {{1, ParamRow::osc1_level, 0.5f, 0, false, 0.0f}};
             ModMatrix::RoutingTable table = ModMatrix::buildRoutingTable(list);
             r.m.installRoutingTable(table);
         }},
        {310, [](MatrixRig& r) { r.m.reset(); }},
        {320, [](MatrixRig& r) { r.m.prepare(96000.0, 32); }},  // 64-frame calls now fill 32 values
    };
    const std::int32_t frames[] = {64, 64, 64, 64, 64, 13, 64, 64, 64, 64};
    MatrixRig kept;
    MatrixRig fresh;
    MatrixRig told;  // compares the rows only where they moved
    for (MatrixRig* rig : {&kept, &fresh, &told}) {
        set(rig->slots, ParamRow::lfo1_depth, 0.5f);
        set(rig->slots, ParamRow::lfo2_depth, 1.0f);
        set(rig->slots, ParamRow::lfo2_shape, 1.0f);
        set(rig->slots, ParamRow::lfo3_depth, 0.25f);
        set(rig->slots, ParamRow::lfo3_shape, 3.0f);
        set(rig->slots, ParamRow::lfo4_depth, 0.75f);
        set(rig->slots, ParamRow::lfo4_shape, 2.0f);
        set(rig->slots, ParamRow::lfo4_sync, 1.0f);
        float values[16];
        for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(i) / 16.0f - 0.5f;
        rig->m.steps[0].set(values, 16, 16);
        rig->m.steps[1].set(values, 16, 7);
        set(rig->slots, ParamRow::stepseq2_div, 9.0f);
        rig->m.tempo = 128.0;
        rig->m.addRouting(0, ParamRow::osc1_tune, 0.2f, 0, false, 0.0f);
        rig->m.addRouting(1, ParamRow::filt_cutoff, 0.3f, 0, false, 0.0f);
    }
    std::size_t next = 0;
    for (int call = 0; call < 340; ++call) {
        for (; next < std::size(events) && events[next].call == call; ++next)
            for (MatrixRig* rig : {&kept, &fresh, &told}) events[next].apply(*rig);
        fresh.m.forgetSourceConstants();
        const std::int32_t n = frames[call % std::size(frames)];
        kept.global(n);
        fresh.global(n);
        told.globalTold(n);
        // The values left for later are shown now and then, as an editor would.
        if (call % 7 == 3) {
            kept.m.settleShownValues();
            fresh.m.settleShownValues();
            told.m.settleShownValues();
        }
        expectSamePassState(kept, fresh, call);
        expectSamePassState(told, fresh, call);
        if (testing::Test::HasFailure()) return;
    }
}

// A call that takes the kept constants works its sources out of order where
// nothing can tell: through each of these routing lists, a matrix doing so
// shows what one that works every constant out from the rows shows, also
// where the routings of several sources meet in one row (the order of the
// sums and clamps), where a step sequence moves a macro read after it, and
// where an LFO nobody reads keeps more state than its phase.
TEST(ModMatrix, KeptCallsApplyTheRoutingsInTheSourceOrder) {
    constexpr auto kStep1 = static_cast<std::uint32_t>(ModSource::StepSeq1);
    constexpr auto kStep2 = static_cast<std::uint32_t>(ModSource::StepSeq2);
    constexpr auto kMacro1 = static_cast<std::uint32_t>(ModSource::Macro1);
    constexpr auto kHold = static_cast<std::uint32_t>(ModSource::SampleAndHold);
    struct Case {
        const char* name;
        std::vector<ModRouting> routings;
    };
    const Case cases[] = {
        {"step sequences routed", {{kStep1, ParamRow::filt_cutoff, 0.6f, 0, false, 0.0f},
                                   {kStep2, ParamRow::osc2_level, -0.9f, 0, false, 0.0f}}},
        {"a step sequence into a macro read after it", {{kStep1, ParamRow::macro1, 0.8f, 0, false, 0.0f},
                                                        {kMacro1, ParamRow::osc1_level, 1.0f, 0, false, 0.0f}}},
        {"several sources meet in one row", {{1, ParamRow::osc1_level, 0.7f, 0, false, 0.0f},
                                             {kStep2, ParamRow::osc1_level, 0.9f, 0, false, 0.0f},
                                             {kStep1, ParamRow::osc1_level, -1.0f, 0, false, 0.0f},
                                             {kHold, ParamRow::osc1_level, 0.35f, 0, false, 0.0f}}},
        {"a routed LFO beside one nobody reads", {{0, ParamRow::osc1_tune, 0.4f, 0, false, 0.0f},
                                                  {kStep2, ParamRow::filt_cutoff, 0.3f, 1, false, 0.0f}}},
    };
    // Lfo 3 has the sample-and-hold shape: more state than the phase.
    const std::pair<int, float> rows[] = {{ParamRow::stepseq1_div, 9.0f}, {ParamRow::stepseq2_div, 7.0f},
                                          {ParamRow::macro1, 0.3f},       {ParamRow::osc1_level, 0.55f},
                                          {ParamRow::lfo1_depth, 0.9f},   {ParamRow::lfo2_depth, 0.6f},
                                          {ParamRow::lfo2_rate, 3.3f},    {ParamRow::lfo3_shape, 5.0f},
                                          {ParamRow::lfo3_rate, 9.0f},    {ParamRow::lfo3_depth, 0.5f}};
    const std::int32_t frames[] = {64, 64, 13, 64, 64, 37};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixRig kept;
        MatrixRig fresh;
        for (MatrixRig* rig : {&kept, &fresh}) {
            float values[16];
            for (int i = 0; i < 16; ++i) values[i] = 0.7f * std::sin(static_cast<float>(i) * 1.3f) + 0.1f;
            rig->m.steps[0].set(values, 16, 11);
            rig->m.steps[1].set(values + 3, 13, 13);
            for (const auto& [row, value] : rows) set(rig->slots, row, value);
            rig->m.tempo = 133.0;
            ModMatrix::RoutingTable table = ModMatrix::buildRoutingTable(c.routings);
            rig->m.installRoutingTable(table);
        }
        for (int call = 0; call < 400; ++call) {
            fresh.m.forgetSourceConstants();
            const std::int32_t n = frames[(call / 40) % std::size(frames)];
            kept.global(n);
            fresh.global(n);
            if (call % 11 == 5) {
                kept.m.settleShownValues();
                fresh.m.settleShownValues();
            }
            expectSamePassState(kept, fresh, call);
            if (testing::Test::HasFailure()) return;
        }
    }
}

} // namespace mod_matrix_test
} // namespace
