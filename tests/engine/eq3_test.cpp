#include "engine/dsp/common/biquad.h"
#include "engine/dsp/effects/eq3.h"
#include "float_bits.h"
#include "fx_test_support.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {
namespace eq3_test {

using namespace lumo::dsp;

TEST(Biquad, TransposedDirectFormTwoImpulse) {
    // y[n] = 0.5 x + 0.25 x1 + 0.125 x2 + 0.5 y1 - 0.25 y2 for a unit impulse:
    // 0.5, 0.25 + 0.25 = 0.5, 0.125 + 0.25 - 0.125 = 0.25, 0.125 - 0.125 = 0, -0.0625.
    const Biquad::Coefficients c{0.5f, 0.25f, 0.125f, -0.5f, 0.25f};
    Biquad::State s;
    const float want[] = {0.5f, 0.5f, 0.25f, 0.0f, -0.0625f};
    for (int n = 0; n < 5; ++n) EXPECT_FLOAT_EQ(Biquad::tick(c, s, n == 0 ? 1.0f : 0.0f), want[n]) << n;
}

TEST(Biquad, TinyStatesAreFlushed) {
    const Biquad::Coefficients c{1.0f, 0.0f, 0.0f, -0.9f, 0.0f};
    Biquad::State s;
    Biquad::tick(c, s, 1e-16f);
    EXPECT_EQ(s.s1, 0.0f);
    Biquad::tick(c, s, 1e-3f);
    EXPECT_NE(s.s1, 0.0f);
}

TEST(Biquad, MagnitudeOfIdentityIsZeroDb) {
    const Biquad::Coefficients identity;
    for (double f : {0.0, 20.0, 1000.0, 12345.0, 22050.0}) EXPECT_NEAR(Biquad::magnitudeDb(identity, 44100.0, f), 0.0, 1e-12);
    const Biquad::Coefficients zero{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_DOUBLE_EQ(Biquad::magnitudeDb(zero, 44100.0, 1000.0), -240.0);
}

TEST(Biquad, HighShelfGainsAndFrequencyLimit) {
    const auto c = Biquad::highShelf(48000.0, 4000.0, 0.7071067811865476, 6.0);
    EXPECT_NEAR(Biquad::magnitudeDb(c, 48000.0, 1.0), 0.0, 0.01);      // below the shelf: flat
    EXPECT_NEAR(Biquad::magnitudeDb(c, 48000.0, 23999.0), 6.0, 0.05);  // far above it: the gain
    EXPECT_NEAR(Biquad::magnitudeDb(c, 48000.0, 4000.0), 3.0, 0.05);   // half the gain at the corner
    // A corner above 0.4999 x rate is that limit.
    const auto hi = Biquad::highShelf(48000.0, 40000.0, 0.7, 3.0);
    const auto lim = Biquad::highShelf(48000.0, 0.4999 * 48000.0, 0.7, 3.0);
    EXPECT_EQ(hi.b0, lim.b0);
    EXPECT_EQ(hi.b1, lim.b1);
    EXPECT_EQ(hi.a1, lim.a1);
    EXPECT_EQ(hi.a2, lim.a2);
}

namespace {

std::vector<float> eqImpulse(Eq3& eq) {
    return fxtest::impulseResponse([&](float* l, float* r, int n) { eq.process(l, r, n); }, 1 << 15);
}

} // namespace

TEST(Eq3, MeasuredResponseIsTheProductOfItsSections) {
    const struct { float low, mid, high; } settings[] = {{12, 0, 0}, {-12, 6, 3}, {0, -9, 12}, {4.5f, 12, -12}};
    for (const auto& s : settings) {
        Eq3 eq;
        eq.prepare(44100.0);
        eq.setGains(s.low, s.mid, s.high);
        eq.inactive = false;
        const auto h = eqImpulse(eq);
        for (double f : {30.0, 200.0, 640.0, 1000.0, 2500.0, 4000.0, 9000.0, 18000.0}) {
            const double want = Biquad::magnitudeDb(eq.lowShelf, 44100.0, f) + Biquad::magnitudeDb(eq.peak, 44100.0, f) +
                                Biquad::magnitudeDb(eq.highShelf, 44100.0, f);
            EXPECT_NEAR(fxtest::magnitudeDbAt(h, 44100.0, f), want, 0.01) << f << " Hz";
        }
    }
}

TEST(Eq3, ShelfAndPeakFigures) {
    Eq3 eq;
    eq.prepare(44100.0);
    eq.setGains(12.0f, 0.0f, 0.0f);
    // A shelf of +12 dB is half way (+6 dB) at its 200 Hz corner and within
    // 0.1 dB of the full gain two octaves below.
    EXPECT_NEAR(Biquad::magnitudeDb(eq.lowShelf, 44100.0, 200.0), 6.0, 0.05);
    EXPECT_NEAR(Biquad::magnitudeDb(eq.lowShelf, 44100.0, 50.0), 12.0, 0.1);
    EXPECT_NEAR(Biquad::magnitudeDb(eq.lowShelf, 44100.0, 15000.0), 0.0, 0.05);

    eq.setGains(0.0f, 0.0f, -12.0f);
    EXPECT_NEAR(Biquad::magnitudeDb(eq.highShelf, 44100.0, 4000.0), -6.0, 0.05);
    EXPECT_NEAR(Biquad::magnitudeDb(eq.highShelf, 44100.0, 20000.0), -12.0, 0.3);

    // The peak sits at 1 kHz whatever its gain.
    for (float g : {-12.0f, -3.0f, 5.0f, 12.0f}) {
        eq.setGains(0.0f, g, 0.0f);
        EXPECT_NEAR(Biquad::magnitudeDb(eq.peak, 44100.0, 1000.0), g, 0.01);
        for (double f : {700.0, 900.0, 1100.0, 1400.0})
            EXPECT_LT(std::fabs(Biquad::magnitudeDb(eq.peak, 44100.0, f)), std::fabs(g)) << g << " at " << f;
    }
}

TEST(Eq3, ZeroGainsAreIdentitySectionsAndResetKeepsCoefficients) {
    Eq3 eq;
    EXPECT_TRUE(eq.inactive); // constructed inactive with identity sections
    EXPECT_EQ(eq.lowShelf.b0, 1.0f);
    eq.prepare(96000.0);
    for (double f : {20.0, 1000.0, 30000.0}) {
        EXPECT_NEAR(Biquad::magnitudeDb(eq.lowShelf, 96000.0, f), 0.0, 1e-4);
        EXPECT_NEAR(Biquad::magnitudeDb(eq.peak, 96000.0, f), 0.0, 1e-4);
        EXPECT_NEAR(Biquad::magnitudeDb(eq.highShelf, 96000.0, f), 0.0, 1e-4);
    }
    eq.setGains(3.0f, 3.0f, 3.0f);
    eq.inactive = false;
    float l[4] = {1, 0, 0, 0}, r[4] = {1, 0, 0, 0};
    eq.process(l, r, 4);
    const float b0 = eq.peak.b0;
    eq.reset();
    EXPECT_EQ(eq.states[0][0].s1, 0.0f);
    EXPECT_EQ(eq.peak.b0, b0);
}

TEST(Eq3, GainsGivenAgainKeepTheirDesignAndChangesRedesign) {
    // The same gains at the same rate keep the sections; other gains, or a
    // new rate, design them as a fresh unit would.
    auto fresh = [](double rate, float low, float mid, float high) {
        Eq3 e;
        e.prepare(rate);
        e.setGains(low, mid, high);
        return e;
    };
    auto same = [](const Eq3& a, const Eq3& b) {
        for (const auto& [x, y] : {std::pair{&a.lowShelf, &b.lowShelf}, std::pair{&a.peak, &b.peak},
                                   std::pair{&a.highShelf, &b.highShelf}})
            if (x->b0 != y->b0 || x->b1 != y->b1 || x->b2 != y->b2 || x->a1 != y->a1 || x->a2 != y->a2) return false;
        return true;
    };
    Eq3 eq;
    eq.prepare(48000.0);
    const float gains[][3] = {{3.0f, -2.0f, 5.0f}, {3.0f, -2.0f, 5.0f}, {3.0f, 4.0f, 5.0f}, {-12.0f, 4.0f, 12.0f},
                              {3.0f, -2.0f, 5.0f}};
    for (const auto& g : gains) {
        eq.setGains(g[0], g[1], g[2]);
        EXPECT_TRUE(same(eq, fresh(48000.0, g[0], g[1], g[2]))) << g[0] << " " << g[1] << " " << g[2];
    }
    eq.prepare(96000.0);
    eq.setGains(3.0f, -2.0f, 5.0f);
    EXPECT_TRUE(same(eq, fresh(96000.0, 3.0f, -2.0f, 5.0f)));
    EXPECT_FALSE(same(eq, fresh(48000.0, 3.0f, -2.0f, 5.0f)));
}

namespace {
class Eq3AtLevel : public orvanta::test::AtSimdLevel {};
} // namespace

TEST_P(Eq3AtLevel, BlocksMatchTheSectionsTickedOneChannelAtATime) {
    // Each channel through the low shelf, the peak and the high shelf, one
    // Biquad::tick after another, is what the unit computes, bit for bit: in
    // blocks of one, two and three frames (where every frame meets the
    // section pipeline's ends), longer blocks, gains changed between blocks,
    // loud input, silence that flushes the states and a band at 0 dB; every
    // band at either end of its range at the lowest and highest rates, with
    // huge, subnormal and negative-zero samples in the noise and infinities
    // and NaN at its end. With four lanes a channel at SSE2, eight lanes for
    // both channels from AVX2 on.
    struct Case {
        double rate;
        float gains[2][3]; // before and after the change half way through
        float level;
        int block;
        bool extremes = false;
    };
    const Case cases[] = {
        {44100.0, {{12, 12, 12}, {12, 12, 12}}, 0.8f, 1},    {48000.0, {{-12, 6, 3}, {4, -9, 12}}, 0.5f, 2},
        {48000.0, {{3, 0, -5}, {-12, -12, -12}}, 1.0f, 3},  {96000.0, {{12, -12, 0}, {0, 0, 0}}, 30.0f, 64},
        {44100.0, {{0, 12, 0}, {7.5f, 2, -1}}, 1e-3f, 257},
        // Noise so quiet that the states keep crossing the flush floor.
        {48000.0, {{12, -12, 6}, {-6, 9, 12}}, 1e-14f, 64},
        {8000.0, {{12, 12, 12}, {-12, -12, -12}}, 1.0f, 37, true},
        {192000.0, {{-12, 12, -12}, {12, -12, 12}}, 1.0f, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        Eq3 eq, reference;
        eq.setSimdLevel(GetParam());
        eq.prepare(c.rate);
        reference.prepare(c.rate);
        eq.inactive = false;
        const int n = 2000;
        std::vector<float> l(n), r(n);
        std::uint32_t seed = 7;
        for (int i = 0; i < n; ++i) {
            // Noise, then a run of silence the states decay through.
            const bool quiet = i >= 1200 && i < 1700;
            seed = seed * 1664525u + 1013904223u;
            l[static_cast<std::size_t>(i)] = quiet ? 0.0f : c.level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            r[static_cast<std::size_t>(i)] = quiet ? 0.0f : -0.7f * l[static_cast<std::size_t>(i)] + 0.1f * c.level;
        }
        if (c.extremes) {
            const float odd[] = {1e30f, -1e30f, 1e-40f, -1e-40f, -0.0f, 3e-39f};
            for (int i = 5, k = 0; i < n - 40; i += 23, ++k) {
                l[static_cast<std::size_t>(i)] = odd[k % 6];
                r[static_cast<std::size_t>(i)] = odd[(k + 3) % 6];
            }
            const float inf = std::numeric_limits<float>::infinity();
            l[n - 30] = inf;
            r[n - 25] = -inf;
            l[n - 12] = r[n - 12] = std::numeric_limits<float>::quiet_NaN();
        }
        std::vector<float> wantL = l, wantR = r;
        for (int i = 0; i < n; i += c.block) {
            const int frames = std::min(c.block, n - i);
            const float* g = c.gains[i < n / 2 ? 0 : 1];
            eq.setGains(g[0], g[1], g[2]);
            reference.setGains(g[0], g[1], g[2]);
            eq.process(l.data() + i, r.data() + i, frames);
            for (int ch = 0; ch < 2; ++ch) {
                float* x = (ch == 0 ? wantL : wantR).data() + i;
                Biquad::State* s = reference.states[ch];
                for (int k = 0; k < frames; ++k)
                    x[k] = Biquad::tick(reference.highShelf, s[2],
                                        Biquad::tick(reference.peak, s[1], Biquad::tick(reference.lowShelf, s[0], x[k])));
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 3; ++k) {
                    ASSERT_TRUE(float_bits::sameBitsOrBothNaN(eq.states[ch][k].s1, reference.states[ch][k].s1))
                        << i << ": " << eq.states[ch][k].s1 << ", want " << reference.states[ch][k].s1;
                    ASSERT_TRUE(float_bits::sameBitsOrBothNaN(eq.states[ch][k].s2, reference.states[ch][k].s2))
                        << i << ": " << eq.states[ch][k].s2 << ", want " << reference.states[ch][k].s2;
                }
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            ASSERT_TRUE(float_bits::sameBitsOrBothNaN(l[i], wantL[i])) << i << ": " << l[i] << ", want " << wantL[i];
            ASSERT_TRUE(float_bits::sameBitsOrBothNaN(r[i], wantR[i])) << i << ": " << r[i] << ", want " << wantR[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, Eq3AtLevel, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

} // namespace eq3_test
} // namespace
