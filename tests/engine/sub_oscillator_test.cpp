#include "engine/dsp/voice/sub_oscillator.h"

#include "oscs_analysis.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <vector>

namespace {
namespace sub_oscillator_test {

using namespace lumo::dsp;
using namespace oscs_test;

namespace {
class SubOscillatorAtLevel : public orvanta::test::AtSimdLevel {};
} // namespace

TEST(SubOscillator, PlaysAnOctaveBelowOscOne) {
    // f_sub = 2^round(octave) x 2^(tune / 1200) x 2^(round(semi) / 12) x f / 2;
    // rounding is to nearest with halves away from zero.
    struct Case {
        float octave, tune, semi;
        double expected;  // Hz, for a 440 Hz note
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 220.0},
        {-1.0f, 0.0f, 0.0f, 110.0},
        {0.6f, 0.0f, 0.0f, 440.0},                                // octave rounds to 1
        {0.0f, 0.0f, 7.0f, 220.0 * std::pow(2.0, 7.0 / 12.0)},
        {0.0f, 0.0f, -0.5f, 220.0 * std::pow(2.0, -1.0 / 12.0)},  // half away from zero
        {0.0f, 100.0f, 0.0f, 220.0 * std::pow(2.0, 1.0 / 12.0)},
    };
    const double rate = 48000.0;
    for (const Case& c : cases) {
        SubSettings s{1.0f, 0.0f, c.octave, c.tune, c.semi};
        float phase = 0.0f;
        std::vector<float> l(48000, 0.0f), r(48000, 0.0f);
        for (int i = 0; i < 48000; i += 64)
            renderSub(phase, l.data() + i, r.data() + i, 64, s, 440.0f, rate, engineSimdLevel());
        const double f = measurePitch(l, rate, c.expected, 0.1, 0.2, 0.5);
        EXPECT_LT(std::fabs(cents(f, c.expected)), 0.1) << c.expected;
        EXPECT_EQ(l, r);
    }
}

TEST(SubOscillator, ShapeSwitchesFromSineToSquareAtOneHalf) {
    // A 200 Hz note at 48 kHz: the sub runs at 100 Hz, 480 samples a cycle.
    // The phase advances before each sample, so sample i sits at (i + 1) / 480
    // of the cycle: sample 39 at 1/12 (sine 0.5 sin 30 deg = 0.25, square
    // 0.5), sample 279 at 7/12 (-0.25 and -0.5), sample 0 at 1/480 (sine
    // 0.5 sin(2 pi / 480), where a phase that advanced after would give 0).
    const struct {
        float shape;
        int sample;
        float want;
    } cases[] = {
        {0.0f, 0, 0.0065448f},  {0.0f, 39, 0.25f},  {0.0f, 119, 0.5f}, {0.0f, 279, -0.25f},
        {0.49f, 39, 0.25f},     {0.49f, 279, -0.25f},
        {0.5f, 39, 0.5f},       {0.5f, 279, -0.5f}, {1.0f, 39, 0.5f},  {1.0f, 279, -0.5f},
    };
    for (const auto& c : cases) {
        SubSettings s{0.5f, c.shape, 0.0f, 0.0f, 0.0f};
        float phase = 0.0f;
        std::vector<float> l(480, 0.0f), r(480, 0.0f);
        renderSub(phase, l.data(), r.data(), 480, s, 200.0f, 48000.0, engineSimdLevel());
        // The phase sums 480 float steps: its error stays far below 1e-4.
        EXPECT_NEAR(l[static_cast<std::size_t>(c.sample)], c.want, 1e-4f)
            << "shape " << c.shape << ", sample " << c.sample;
    }
}

TEST(SubOscillator, SilentLevelHoldsThePhase) {
    SubSettings s{0.0001f, 0.0f, 0.0f, 0.0f, 0.0f};
    float phase = 0.25f;
    std::vector<float> l(64, 0.125f), r(64, 0.125f);
    // The engine's level is read before counting: its first reading builds
    // the note about an ORVANTA_SIMD setting, off the audio thread.
    const SimdLevel level = engineSimdLevel();
    orvanta::test::AllocationCounter allocations;
    renderSub(phase, l.data(), r.data(), 64, s, 440.0f, 44100.0, level);
    EXPECT_EQ(phase, 0.25f);
    for (float v : l) ASSERT_EQ(v, 0.125f);
    // A note frequency that is not a number holds the phase instead of
    // poisoning it.
    s.level = 1.0f;
    renderSub(phase, l.data(), r.data(), 64, s, std::nanf(""), 44100.0, level);
    EXPECT_EQ(phase, 0.25f);
    EXPECT_EQ(allocations.count(), 0u);
}

TEST_P(SubOscillatorAtLevel, SineIsTheOwnSineOfThePhaseInBlocksOfAnyLength) {
    // The phases are stepped and their sines taken in runs (a stretch of
    // phases, then their sines; from AVX2 on sixteen at a time): every sample
    // is sineOf(2 pi phase) bit for bit at every level, and the phase carries
    // across blocks whatever their lengths.
    const SubSettings s{0.75f, 0.0f, 0.0f, 0.0f, 0.0f};
    const float inc = 110.0f / 48000.0f;  // a 220 Hz note
    for (int length : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 128, 200}) {
        float phase = 0.0f;
        std::vector<float> l(1000, 0.0f), r(1000, 0.0f);
        for (int i = 0; i < 1000; i += length)
            renderSub(phase, l.data() + i, r.data() + i, std::min(length, 1000 - i), s, 220.0f, 48000.0, GetParam());
        float p = 0.0f;
        for (int i = 0; i < 1000; ++i) {
            p += inc;
            p -= std::floor(p);
            ASSERT_EQ(l[i], 0.75f * sineOf(6.2831855f * p)) << "length " << length << ", sample " << i;
            ASSERT_EQ(r[i], l[i]);
        }
        EXPECT_EQ(phase, p);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SubOscillatorAtLevel, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

TEST(SubOscillator, PhaseStepIsFracOfTheSum) {
    // The step wraps by subtraction; for any phase in 0..1 and increment in
    // 0..1 it must give (phase + inc) - floor(phase + inc) bit for bit,
    // including sums of exactly 1 and 2 (an increment of a whole cycle).
    const float below1 = std::nextafter(1.0f, 0.0f);
    const struct {
        float phase, inc;
    } edges[] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {below1, 1.0f}, {0.5f, 0.5f}, {below1, std::ldexp(1.0f, -24)},
                 {0.75f, below1}, {std::ldexp(1.0f, -30), below1}, {0.3f, 0.7f}, {below1, below1}};
    auto frac = [](float phase, float inc) {
        const float p = phase + inc;
        return p - std::floor(p);
    };
    for (const auto& e : edges) EXPECT_EQ(subStep(e.phase, e.inc), frac(e.phase, e.inc)) << e.phase << " + " << e.inc;
    std::uint32_t state = 12345u;
    auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state >> 8) * 0x1p-24f;
    };
    for (int i = 0; i < 100000; ++i) {
        const float phase = uniform();
        const float inc = uniform();
        ASSERT_EQ(subStep(phase, inc), frac(phase, inc)) << phase << " + " << inc;
    }
}

TEST(SubOscillator, KeptPitchFollowsEveryRowChange) {
    // A voice keeps the sub's pitch factor from block to block; whenever
    // octave, tune or semitone move (also by a sign of zero or a rounding
    // that lands on the same step) the blocks are those of a factor worked
    // out afresh, bit for bit.
    const SubSettings rows[] = {
        {0.5f, 0.0f, 0.0f, 0.0f, 0.0f},    {0.5f, 0.0f, 0.0f, 0.0f, 0.0f},   {0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
        {0.5f, 0.0f, 1.2f, 0.0f, 0.0f},    {0.5f, 0.0f, 1.2f, 13.0f, 0.0f},  {0.5f, 0.0f, 1.2f, 13.0f, -5.0f},
        {0.5f, 0.0f, -0.0f, -0.0f, -0.0f}, {0.5f, 0.0f, 0.0f, -37.5f, 7.0f}, {0.5f, 0.0f, 0.0f, -37.5f, 7.0f},
    };
    SubPitch kept;
    float keptPhase = 0.0f;
    float freshPhase = 0.0f;
    for (const SubSettings& s : rows) {
        std::vector<float> lk(64, 0.0f), rk(64, 0.0f), lf(64, 0.0f), rf(64, 0.0f);
        renderSub(keptPhase, kept, lk.data(), rk.data(), 64, s, 261.6f, 48000.0, subSinesAt(engineSimdLevel()));
        renderSub(freshPhase, lf.data(), rf.data(), 64, s, 261.6f, 48000.0, engineSimdLevel());
        for (int i = 0; i < 64; ++i) ASSERT_EQ(lk[i], lf[i]) << "octave " << s.octave << " tune " << s.tuneCents;
        ASSERT_EQ(keptPhase, freshPhase);
    }
}

} // namespace sub_oscillator_test
} // namespace
