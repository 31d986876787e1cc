#include "engine/dsp/modulation/lfo.h"

#include "engine/dsp/common/random.h"
#include "engine/param_table.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace lfo_test {

using namespace lumo::dsp;

namespace {

constexpr double kRate = 48000.0;

Lfo makeLfo() {
    Lfo lfo;
    lfo.sampleRate = kRate;
    return lfo;
}

LfoRowValues perVoiceRows(float rateHz, float shape) {
    LfoRowValues rows;
    rows.mode = 1.0f;
    rows.rate = rateHz;
    rows.shape = shape;
    rows.division = 3.0f;
    return rows;
}

} // namespace

TEST(Lfo, ShapesAtKnownPhases) {
    struct Case {
        std::uint32_t shape;
        float x;
        float expected;
    };
    const Case cases[] = {
        {Lfo::Sine, 0.0f, 0.0f},       {Lfo::Sine, 0.25f, 1.0f},       {Lfo::Sine, 0.75f, -1.0f},
        {Lfo::Triangle, 0.0f, -1.0f},  {Lfo::Triangle, 0.25f, 0.0f},   {Lfo::Triangle, 0.5f, 1.0f},
        {Lfo::Triangle, 0.75f, 0.0f},  {Lfo::SawUp, 0.0f, -1.0f},      {Lfo::SawUp, 0.75f, 0.5f},
        {Lfo::SawDown, 0.0f, 1.0f},    {Lfo::SawDown, 0.75f, -0.5f},   {Lfo::Square, 0.25f, 1.0f},
        {Lfo::Square, 0.5f, -1.0f},    {Lfo::SampleAndHold, 0.3f, 0.0f}, {Lfo::Custom, 0.3f, 0.0f},
        {Lfo::Chaos, 0.3f, 0.0f},      {99, 0.3f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(Lfo::shapeValue(c.shape, c.x), c.expected, 1e-6f) << c.shape << " @ " << c.x;
}

TEST(Lfo, BlockValueFollowsPhaseOffsetAndUnipolar) {
    struct Case {
        std::uint32_t shape;
        float offset;
        bool unipolar;
        std::uint32_t frames;  // at 1 Hz and 48 kHz: phase = frames / 48000
        float expected;
    };
    const Case cases[] = {
        {Lfo::Sine, 0.0f, false, 12000, 1.0f},    // phase 0.25
        {Lfo::Sine, 0.5f, false, 12000, -1.0f},   // shape phase 0.75
        {Lfo::Sine, 0.0f, true, 36000, 0.0f},     // -1 mapped to 0
        {Lfo::Square, 0.0f, true, 100, 1.0f},
        {Lfo::Square, 0.0f, true, 30000, 0.0f},
        {Lfo::SawUp, 0.25f, false, 24000, 0.5f},  // shape phase 0.75
        {Lfo::Triangle, 0.0f, false, 48000, -1.0f},  // one full cycle wraps to 0
    };
    for (const Case& c : cases) {
        Lfo lfo = makeLfo();
        lfo.phaseOffset = c.offset;
        lfo.unipolar = c.unipolar;
        EXPECT_NEAR(lfo.value(1.0f, c.shape, c.frames, nullptr), c.expected, 1e-5f)
            << c.shape << " offset " << c.offset << " frames " << c.frames;
        EXPECT_GE(lfo.phase, 0.0);
        EXPECT_LT(lfo.phase, 1.0);
    }
}

TEST(Lfo, SyncedRatesAt120Bpm) {
    struct Case {
        float sync;
        float division;
        double tempo;
        float expected;  // Hz: 120 BPM = 2 beats a second, divided by the division's beats
    };
    const Case cases[] = {
        {1, 0, 120, 2.0f},      // 1/4: 1 beat
        {1, 1, 120, 2.0f / 1.5f},
        {1, 2, 120, 3.0f},      // 1/4 triplet: 2/3 beat
        {1, 3, 120, 4.0f},      // 1/8
        {1, 6, 120, 8.0f},      // 1/16
        {1, 9, 120, 16.0f},     // 1/32
        {1, 10, 120, 1.0f},     // 1/2
        {1, 11, 120, 0.5f},     // 1 bar = 4 beats
        {1, 12, 120, 0.25f},    // 2 bars
        {1, 11.9f, 120, 0.5f},  // the whole part counts
        {1, 99, 120, 4.0f},     // unknown: an eighth
        {1, NAN, 120, 4.0f},
        {1, -5, 120, 4.0f},
        {0, 11, 120, 0.37f},    // not synced: the rate row
        {1, 11, 0, 0.37f},      // no tempo: the rate row
    };
    for (const Case& c : cases)
        EXPECT_NEAR(lfoRateHz(0.37f, c.sync, c.division, c.tempo), c.expected, 1e-5f) << c.division;
}

TEST(Lfo, DelayHoldsWholeBlocksAtZero) {
    // 100 ms at 48 kHz = 4800 samples; in blocks of 70 the delay runs out in
    // block 68 (68 x 70 = 4760 < 4800 <= 69 x 70), which still gives 0.
    Lfo lfo = makeLfo();
    LfoRowValues rows = perVoiceRows(1.0f, Lfo::SawUp);
    rows.delayMs = 100.0f;
    int zeroBlocks = 0;
    for (int block = 0; block < 80; ++block) {
        const float v = stepVoiceLfo(lfo, 0, rows, block == 0, 1234, 70, nullptr, 120.0, nullptr);
        if (v == 0.0f && zeroBlocks == block) ++zeroBlocks;
    }
    EXPECT_EQ(zeroBlocks, 69);
    EXPECT_EQ(lfo.delaySamples, 4800);
}

TEST(Lfo, FadeRisesLinearlyPerBlockOverItsLength) {
    // 1000 ms = 48000 samples; the gain of block k is 1 - (48000 - 64 k) / 48000.
    Lfo lfo = makeLfo();
    LfoRowValues rows = perVoiceRows(0.01f, Lfo::Square);  // square stays at +1 for 50 s
    rows.fadeMs = 1000.0f;
    for (int block = 0; block < 800; ++block) {
        const float v = stepVoiceLfo(lfo, 0, rows, block == 0, 0, 64, nullptr, 120.0, nullptr);
        const float expected = std::min(1.0f, 64.0f * static_cast<float>(block) / 48000.0f);
        ASSERT_NEAR(v, expected, 1e-5f) << block;
    }
}

TEST(Lfo, OneShotSawRisesThenHolds) {
    // Held at 255/256 of the cycle: 2 x 0.99609375 - 1 = 0.9921875, both ways.
    for (bool perSample : {false, true}) {
        Lfo lfo = makeLfo();
        lfo.oneShot = true;
        std::vector<float> buffer(64);
        float previous = -2.0f;
        for (int block = 0; block < 1000; ++block) {  // 1.33 s at 1 Hz
            float v;
            if (perSample) {
                lfo.render(1.0f, Lfo::SawUp, 64, buffer.data(), nullptr);
                v = buffer[63];
            } else {
                v = lfo.value(1.0f, Lfo::SawUp, 64, nullptr);
            }
            if (!lfo.finished) {
                ASSERT_GT(v, previous) << block;
                previous = v;
            }
        }
        EXPECT_TRUE(lfo.finished);
        EXPECT_EQ(lfo.lastValue, 0.9921875f) << perSample;
        EXPECT_EQ(lfo.value(1.0f, Lfo::SawUp, 64, nullptr), 0.9921875f);
    }
}

TEST(Lfo, OneShotFinishingInsideARenderedBlockHoldsItsLastOutput) {
    Lfo lfo = makeLfo();
    lfo.oneShot = true;
    lfo.phase = 0.99;
    lfo.lastValue = 0.25f;  // a stale value must not leak into the held samples
    std::vector<float> buffer(2000);
    lfo.render(1.0f, Lfo::SawUp, 2000, buffer.data(), nullptr);
    EXPECT_TRUE(lfo.finished);
    EXPECT_EQ(buffer[1999], 0.9921875f);
    EXPECT_EQ(lfo.lastValue, 0.9921875f);
}

TEST(Lfo, SampleAndHoldChangesWhenTheOffsetPhaseWraps) {
    // Offset 0.5: the shape phase wraps when the running phase passes 0.5.
    Lfo lfo = makeLfo();
    lfo.restart(lfoVoiceSeed(0, 0));
    lfo.phaseOffset = 0.5f;
    float previous = lfo.value(1.0f, Lfo::SampleAndHold, 480, nullptr);  // phase 0.01
    int changes = 0;
    double changedAt = -1.0;
    for (int block = 0; block < 98; ++block) {  // up to phase 0.99
        const float v = lfo.value(1.0f, Lfo::SampleAndHold, 480, nullptr);
        if (v != previous) {
            ++changes;
            changedAt = lfo.phase;
        }
        previous = v;
    }
    EXPECT_EQ(changes, 1);
    EXPECT_NEAR(changedAt, 0.5, 0.0101);
    EXPECT_GE(previous, -1.0f);
    EXPECT_LT(previous, 1.0f);
}

TEST(Lfo, VoiceSeedGoldenValues) {
    // a = mix64(i + golden); b = mix64((a ^ noteSeed) + golden); high ^ low.
    // Derived with an independent SplitMix64 finaliser written in Python.
    EXPECT_EQ(lfoVoiceSeed(0, 0), 0xEA1FA340u);
    EXPECT_EQ(lfoVoiceSeed(1, 0), 0x2A78CA16u);
    EXPECT_EQ(lfoVoiceSeed(0, 1), 0xC02648A6u);
    EXPECT_EQ(lfoVoiceSeed(3, 0x123456789ABCDEF0ull), 0xFAEC5AD6u);
    // The same recipe with the full SplitMix64 step in place of the finaliser
    // gives 0x0A4FEF60: the two functions must not be swapped.
    EXPECT_NE(lfoVoiceSeed(0, 0), 0x0A4FEF60u);
    EXPECT_EQ(lfoVoiceSeed(0, 0), fold32(mix64((mix64(kGolden) ^ 0) + kGolden)));
}

TEST(Lfo, RandomShapesRepeatFromTheSameSeed) {
    const auto run = [](std::uint64_t noteSeed, std::uint32_t shape) {
        Lfo lfo = makeLfo();
        std::vector<float> out;
        const LfoRowValues rows = perVoiceRows(20.0f, static_cast<float>(shape));  // 2.7 cycles per note
        for (int block = 0; block < 200; ++block)
            out.push_back(stepVoiceLfo(lfo, 2, rows, block == 0 || block == 100, noteSeed, 64, nullptr, 120.0, nullptr));
        return out;
    };
    for (std::uint32_t shape : {static_cast<std::uint32_t>(Lfo::SampleAndHold), static_cast<std::uint32_t>(Lfo::Chaos)}) {
        const std::vector<float> a = run(0xDEADBEEFull, shape);
        EXPECT_EQ(a, run(0xDEADBEEFull, shape));
        // Only sample and hold draws from the seed; chaos is a fixed function of time.
        if (shape == Lfo::SampleAndHold) {
            EXPECT_NE(a, run(0xDEADBEF0ull, shape));
        }
        // A restart at block 100 repeats the note from its beginning.
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + 100, a.begin() + 100)) << shape;
        for (float v : a) {
            EXPECT_GE(v, -1.0f);
            EXPECT_LE(v, 1.0f);
        }
    }
    // The first held value is the first xorshift32 step of the voice seed.
    Lfo lfo = makeLfo();
    lfo.restart(lfoVoiceSeed(0, 0));
    lfo.phaseOffset = 0.999f;
    std::uint32_t expectedState = 0xEA1FA340u;
    const float expected = xorshiftUniform(expectedState) * 2.0f - 1.0f;  // state 0xD082231B
    EXPECT_EQ(expectedState, 0xD082231Bu);
    EXPECT_EQ(lfo.value(1.0f, Lfo::SampleAndHold, 480, nullptr), expected);
}

TEST(Lfo, DrawnShapes) {
    float rising[256];
    float falling[256];
    fillRisingRamp(rising);
    fillFallingRamp(falling);
    EXPECT_EQ(rising[0], -1.0f);
    EXPECT_EQ(rising[255], 0.9921875f);
    EXPECT_EQ(falling[0], 1.0f);
    EXPECT_EQ(falling[255], -0.9921875f);

    struct Case {
        float phase;
        float expected;
    };
    const Case cases[] = {
        {0.0f, -1.0f},
        {0.5f, 0.0f},
        {1.0f / 512.0f, -1.0f + 1.0f / 256.0f},   // half-way between entries 0 and 1
        {-0.25f, 0.5f},                           // wraps to 0.75
        {1.0f, -1.0f},
        {255.5f / 256.0f, (0.9921875f - 1.0f) / 2},  // between the last entry and the first
        {NAN, -1.0f},
        {INFINITY, -1.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(sampleDrawnShape(rising, c.phase), c.expected, 1e-6f) << c.phase;

    // The custom shape reads the table; without one it is silent.
    Lfo lfo = makeLfo();
    EXPECT_NEAR(lfo.value(1.0f, Lfo::Custom, 12000, rising), 2.0f * 0.25f - 1.0f, 1e-5f);
    EXPECT_EQ(lfo.value(1.0f, Lfo::Custom, 12000, nullptr), 0.0f);
}

TEST(Lfo, RenderMatchesBlockValue) {
    for (std::uint32_t shape = 0; shape < kLfoShapeCount; ++shape) {
        if (shape == Lfo::SampleAndHold) continue;
        float table[256];
        fillRisingRamp(table);
        Lfo a = makeLfo();
        Lfo b = makeLfo();
        a.phaseOffset = b.phaseOffset = 0.1f;
        std::vector<float> buffer(64);
        for (int block = 0; block < 50; ++block) {
            a.render(3.3f, shape, 64, buffer.data(), table);
            const float v = b.value(3.3f, shape, 64, table);
            ASSERT_NEAR(buffer[63], v, 1e-4f) << shape << " block " << block;
            ASSERT_NEAR(a.phase, b.phase, 1e-9);
        }
    }
}

TEST(Lfo, VoiceStepWithGlobalModeAndAudioRate) {
    Lfo lfo = makeLfo();
    LfoRowValues rows = perVoiceRows(2.0f, Lfo::SawUp);
    rows.mode = 0.0f;  // global: the voice's value is 0 and the state is not touched
    EXPECT_EQ(stepVoiceLfo(lfo, 0, rows, true, 5, 64, nullptr, 120.0, nullptr), 0.0f);
    EXPECT_EQ(lfo.rng, 42u);
    EXPECT_EQ(lfo.phase, 0.0);

    rows.mode = 1.0f;
    rows.unipolar = 1.0f;
    rows.phase = 1.25f;  // offset 0.25
    std::vector<float> buffer(64);
    const float v = stepVoiceLfo(lfo, 1, rows, true, 5, 64, nullptr, 120.0, buffer.data());
    EXPECT_EQ(v, buffer[63]);
    EXPECT_EQ(lfo.phaseOffset, 0.25f);
    EXPECT_TRUE(lfo.unipolar);
    EXPECT_EQ(lfo.rng, lfoVoiceSeed(1, 5));
    EXPECT_EQ(stepVoiceLfo(lfo, 1, rows, false, 5, 0, nullptr, 120.0, buffer.data()), lfo.lastValue);
    for (float s : buffer) {
        EXPECT_GE(s, 0.0f);
        EXPECT_LE(s, 1.0f);
    }
}

TEST(Lfo, RowsOfEachLfo) {
    using lumo::instrument::ParamRow;
    const LfoRows r = lfoRows(2);
    EXPECT_EQ(r.mode, ParamRow::lfo3_mode);
    EXPECT_EQ(r.rate, ParamRow::lfo3_rate);
    EXPECT_EQ(r.shape, ParamRow::lfo3_shape);
    EXPECT_EQ(r.delayMs, ParamRow::lfo3_delay_ms);
    EXPECT_EQ(r.fadeMs, ParamRow::lfo3_fade_ms);
    EXPECT_EQ(r.sync, ParamRow::lfo3_sync);
    EXPECT_EQ(r.division, ParamRow::lfo3_division);
    EXPECT_EQ(r.phase, ParamRow::lfo3_phase);
    EXPECT_EQ(r.unipolar, ParamRow::lfo3_unipolar);
    EXPECT_EQ(r.oneShot, ParamRow::lfo3_oneshot);
    const LfoRowValues v = readLfoRows(3, [](int row) { return static_cast<float>(row); });
    EXPECT_EQ(v.rate, static_cast<float>(ParamRow::lfo4_rate));
    EXPECT_EQ(v.oneShot, static_cast<float>(ParamRow::lfo4_oneshot));

    struct ShapeCase {
        float value;
        std::uint32_t index;
    };
    for (const ShapeCase& c : {ShapeCase{0.0f, 0}, {6.99f, 6}, {7.0f, 7}, {12.0f, 7}, {-3.0f, 0}, {NAN, 0}, {INFINITY, 7}})
        EXPECT_EQ(lfoShapeIndex(c.value), c.index) << c.value;
}

TEST(Lfo, BadRatesFreezeInsteadOfPoisoningThePhase) {
    for (float rate : {NAN, INFINITY, -INFINITY}) {
        Lfo lfo = makeLfo();
        std::vector<float> buffer(64);
        const float v = lfo.value(rate, Lfo::Sine, 64, nullptr);
        lfo.render(rate, Lfo::Chaos, 64, buffer.data(), nullptr);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_TRUE(std::isfinite(buffer[63]));
        EXPECT_EQ(lfo.phase, 0.0);
    }
}

TEST(Lfo, SteppingDoesNotAllocate) {
    Lfo lfo = makeLfo();
    float table[256];
    fillRisingRamp(table);
    std::vector<float> buffer(64);
    LfoRowValues rows = perVoiceRows(5.0f, 0.0f);
    rows.delayMs = 10.0f;
    rows.fadeMs = 50.0f;
    orvanta::test::AllocationCounter counter;
    for (int block = 0; block < 400; ++block) {
        rows.shape = static_cast<float>(block % 8);
        stepVoiceLfo(lfo, 0, rows, block % 100 == 0, 77, 64, table, 120.0, block % 2 ? buffer.data() : nullptr);
    }
    EXPECT_EQ(counter.count(), 0u);
}

// The phase advance is kept from call to call; a rate, block length or sample
// rate that moves between calls must still step the phase, the chaos phases
// and the value exactly as an advance taken afresh does, and the phase must be
// the whole-number wrap of old phase plus frames x rate / sample rate,
// whichever way the step lands (inside the cycle, past it, exactly on it,
// backwards, many cycles at once).
TEST(Lfo, KeptAdvanceFollowsRateLengthAndSampleRate) {
    struct Step {
        float rateHz;
        std::uint32_t frames;
        double sampleRate;
    };
    const Step steps[] = {
        {1.0f, 64, kRate},      {3.0f, 64, kRate},    {3.0f, 17, kRate},     {3.0f, 17, 96000.0},
        {187.5f, 64, kRate},    {-2.0f, 64, kRate},   {2000.0f, 512, kRate}, {0.0f, 64, kRate},
        {1.0f, 64, kRate},
    };
    for (const std::uint32_t shape : {Lfo::Sine, Lfo::SampleAndHold, Lfo::Chaos}) {
        SCOPED_TRACE(shape);
        Lfo lfo = makeLfo();
        lfo.phaseOffset = 0.5f;
        for (const Step& s : steps) {
            for (int call = 0; call < 6; ++call) {
                lfo.sampleRate = s.sampleRate;
                Lfo fresh = lfo;
                fresh.advanceMemo.known = false;
                const double sum = lfo.phase + static_cast<double>(s.frames) * static_cast<double>(s.rateHz) / s.sampleRate;
                const double expected = sum - std::floor(sum);
                const float v = lfo.value(s.rateHz, shape, s.frames, nullptr);
                ASSERT_EQ(v, fresh.value(s.rateHz, shape, s.frames, nullptr)) << s.rateHz << " call " << call;
                ASSERT_EQ(lfo.phase, expected) << s.rateHz << " call " << call;
                ASSERT_FALSE(std::signbit(lfo.phase));
                ASSERT_EQ(lfo.chaosA, fresh.chaosA);
                ASSERT_EQ(lfo.chaosB, fresh.chaosB);
                ASSERT_EQ(lfo.holdValue, fresh.holdValue);
            }
        }
    }
    // A quarter cycle per call lands exactly on the end of the cycle: 0, not 1.
    Lfo lfo = makeLfo();
    for (int call = 0; call < 4; ++call) lfo.value(187.5f, Lfo::SawUp, 64, nullptr);
    EXPECT_EQ(lfo.phase, 0.0);
    EXPECT_EQ(lfo.lastValue, -1.0f);
}

} // namespace lfo_test
} // namespace
