#include "engine/dsp/voice/noise.h"
#include "engine/dsp/common/random.h"

#include "oscs_analysis.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace {
namespace noise_test {

using namespace lumo::dsp;
using namespace oscs_test;

namespace {

std::vector<float> colouredNoise(std::uint32_t mode, float cutoff, double rate, std::size_t n) {
    NoiseState st;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; i += 64)
        renderColouredNoise(st, out.data() + i, 64, cutoff, rate, mode);
    return out;
}

// Power response of the one-pole filters: LP = a / (1 - (1 - a) z^-1),
// HP = 1 - LP, BP = LP - LP^2 (y1 minus y1 low-passed again).
double response(std::uint32_t mode, double cutoff, double rate, double f) {
    const double a = (1.0 / rate) / (1.0 / (2.0 * kPi * cutoff) + 1.0 / rate);
    const auto z = std::polar(1.0, -2.0 * kPi * f / rate);
    const auto lp = a / (1.0 - (1.0 - a) * z);
    if (mode == 0) return std::norm(lp);
    if (mode == 1) return std::norm(1.0 - lp);
    return std::norm(lp - lp * lp);
}

} // namespace

TEST(ColouredNoise, SpectraSlopeSixDecibelsPerOctave) {
    // One-pole filters: the low-pass falls 6 dB an octave above its cutoff, the
    // high-pass rises 6 dB an octave below it, the band-pass does both.
    struct Case {
        std::uint32_t mode;
        float cutoff;
        double f1;     // the octave f1 .. 2 f1
        double slope;  // dB per octave
    };
    const Case cases[] = {
        {0, 500.0f, 4000.0, -6.02},  {1, 8000.0f, 500.0, 6.02},
        {2, 2000.0f, 125.0, 6.02},   {2, 2000.0f, 8000.0, -6.02},
    };
    const double rate = 96000.0;
    const std::size_t size = 16384;
    for (const Case& c : cases) {
        const auto x = colouredNoise(c.mode, c.cutoff, rate, std::size_t{1} << 19);
        const auto p = powerSpectrum(x, size);
        const double measured =
            dB(bandPower(p, rate, size, 2.0 * c.f1) / bandPower(p, rate, size, c.f1));
        const double theory = dB(response(c.mode, c.cutoff, rate, 2.0 * c.f1) /
                                 response(c.mode, c.cutoff, rate, c.f1));
        EXPECT_NEAR(measured, theory, 0.5) << "mode " << c.mode << " at " << c.f1 << " Hz";
        EXPECT_NEAR(measured, c.slope, 1.0) << "mode " << c.mode << " at " << c.f1 << " Hz";
    }
}

TEST(ColouredNoise, CoefficientAndHighPassIdentity) {
    // a = (1 / rate) / (1 / (2 pi cutoff) + 1 / rate): 0.74 for 20 kHz at
    // 44.1 kHz. The first low-pass sample from rest is a x the first white value.
    NoiseState st;
    std::uint32_t probe = st.random;
    const float x0 = 2.0f * xorshiftUniform(probe) - 1.0f;
    float y = 0.0f;
    renderColouredNoise(st, &y, 1, 20000.0f, 44100.0, 0);
    EXPECT_NEAR(y / x0, 0.74023, 1e-4);

    // High-pass is white minus its low-passed part: lp + hp = white.
    NoiseState a, b;
    std::vector<float> lp(512), hp(512);
    renderColouredNoise(a, lp.data(), 512, 3000.0f, 48000.0, 0);
    renderColouredNoise(b, hp.data(), 512, 3000.0f, 48000.0, 1);
    std::uint32_t white = NoiseState{}.random;
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR(lp[i] + hp[i], 2.0f * xorshiftUniform(white) - 1.0f, 1e-6f);
}

TEST(ColouredNoise, CutoffsAndRatesOutsideTheRangeStayStable) {
    for (float cutoff : {0.0f, -1000.0f, 1e9f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()}) {
        for (std::uint32_t mode : {0u, 1u, 2u, 7u}) {
            const auto x = colouredNoise(mode, cutoff, 48000.0, 4096);
            for (float v : x) ASSERT_LE(std::fabs(v), 2.0f) << cutoff << " mode " << mode;
        }
    }
    for (double rate : {0.0, -48000.0, std::nan("")}) {
        const auto x = colouredNoise(0, 1000.0f, rate, 256);
        for (float v : x) ASSERT_LE(std::fabs(v), 2.0f) << rate;
    }
}

TEST(VoiceNoise, QuietSettingsLeaveTheGeneratorAlone) {
    NoiseState st;
    PickNoise pick;
    std::vector<float> l(64, 0.5f), r(64, 0.5f), scratch(64);
    NoiseSettings s;  // level 0, no pick
    renderNoise(st, pick, l.data(), r.data(), scratch.data(), 64, s, 48000.0);
    EXPECT_EQ(st.random, 42u);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(l[i], 0.5f);

    s.level = 0.5f;
    renderNoise(st, pick, l.data(), r.data(), scratch.data(), 64, s, 48000.0);
    EXPECT_NE(st.random, 42u);
    for (int i = 0; i < 64; ++i) {
        ASSERT_FLOAT_EQ(l[i], 0.5f + 0.5f * scratch[i]);  // mono, on both sides
        ASSERT_EQ(l[i], r[i]);
    }
}

TEST(VoiceNoise, PickBurstRisesThenDecays) {
    // Note start at 48 kHz: a ramp of 48 samples. Blocks of 16 raise the level
    // by n / (r0 + n) each: 16/64 = 0.25, + 16/48 = 0.5833, then full at the
    // third block (the ramp is used up). Then exp(-n / tau) per block with
    // tau = pick_attack x 500 ms: after 0.5 s of a full attack, e^-1.
    const double rate = 48000.0;
    NoiseState st;
    PickNoise pick;
    pick.start(rate);
    EXPECT_TRUE(pick.pickRising);
    EXPECT_EQ(pick.pickRampSamples, 48);
    NoiseSettings s;
    s.pickAttack = 1.0f;
    std::vector<float> l(64), r(64), scratch(64);
    const float rising[] = {0.25f, 0.25f + 16.0f / 48.0f, 1.0f};
    for (float expected : rising) {
        renderNoise(st, pick, l.data(), r.data(), scratch.data(), 16, s, rate);
        EXPECT_FLOAT_EQ(pick.pickLevel, expected);
    }
    EXPECT_FALSE(pick.pickRising);
    for (int block = 0; block < 375; ++block)  // 375 x 64 = 0.5 s
        renderNoise(st, pick, l.data(), r.data(), scratch.data(), 64, s, rate);
    EXPECT_NEAR(pick.pickLevel, std::exp(-1.0f), 1e-4f);

    // The output follows g = pick_attack x pick level + noise_level.
    std::fill(l.begin(), l.end(), 0.0f);
    const float before = pick.pickLevel;
    renderNoise(st, pick, l.data(), r.data(), scratch.data(), 64, s, rate);
    EXPECT_LT(pick.pickLevel, before);
    for (int i = 0; i < 64; ++i) ASSERT_FLOAT_EQ(l[i], pick.pickLevel * scratch[i]);

    // Without a pick attack the burst stops at once.
    s.pickAttack = 0.0f;
    s.level = 0.1f;
    renderNoise(st, pick, l.data(), r.data(), scratch.data(), 64, s, rate);
    EXPECT_EQ(pick.pickLevel, 0.0f);
}

TEST(VoiceNoise, RendersWithoutAllocating) {
    NoiseState st;
    PickNoise pick;
    pick.start(44100.0);
    NoiseSettings s{0.3f, 1200.0f, 2.0f, 0.4f};
    std::vector<float> l(64), r(64), scratch(64);
    orvanta::test::AllocationCounter allocations;
    for (int i = 0; i < 100; ++i) renderNoise(st, pick, l.data(), r.data(), scratch.data(), 64, s, 44100.0);
    EXPECT_EQ(allocations.count(), 0u);
}

} // namespace noise_test
} // namespace
