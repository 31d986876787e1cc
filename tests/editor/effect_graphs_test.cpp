#include "editor/graphs/effect_graphs.h"

#include "engine/dsp/effects/eq3.h"
#include "engine/dsp/views/response_curves.h"
#include "engine/dsp/views/spectrum.h"
#include "engine/param_store.h"
#include "engine/param_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {
namespace effect_graphs_test {

namespace {

using namespace lumo::editor;
using lumo::instrument::ParamRow;

TEST(DelayEchoes, Table) {
    struct Case {
        float a, b, feedback, level;
        std::vector<DelayEcho> echoes;
    };
    const Case cases[] = {
        // No feedback: one echo per pass, pass A on the first side at A, pass B on the second at B.
        {0.25f, 0.5f, 0.0f, 0.8f, {{0.25f, 0.8f, true}, {0.5f, 0.8f, false}}},
        // Each echo adds its side's time, then the level halves and the side flips.
        {0.25f, 0.5f, 0.5f, 0.05f,
         {{0.25f, 0.05f, true}, {0.75f, 0.025f, false}, {0.5f, 0.05f, false}, {0.75f, 0.025f, true}}},
        // At or below 0.015 nothing sounds.
        {0.25f, 0.5f, 0.9f, 0.015f, {}},
        {0.25f, 0.5f, 0.9f, 0.0f, {}},
    };
    for (const Case& c : cases) {
        const auto got = delayEchoes(c.a, c.b, c.feedback, c.level);
        ASSERT_EQ(got.size(), c.echoes.size()) << c.feedback << " " << c.level;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i].time, c.echoes[i].time) << i;
            EXPECT_FLOAT_EQ(got[i].level, c.echoes[i].level) << i;
            EXPECT_EQ(got[i].left, c.echoes[i].left) << i;
        }
    }
}

TEST(DelayEchoes, FourteenPerPassAtMost) {
    const auto got = delayEchoes(0.1f, 0.2f, 1.0f, 1.0f);
    ASSERT_EQ(got.size(), 28u);
    EXPECT_TRUE(got[0].left);
    EXPECT_FALSE(got[14].left);
    EXPECT_NEAR(got[13].time, 7 * 0.1f + 7 * 0.2f, 1e-5f);
    // Not even non-numbers run away.
    EXPECT_LE(delayEchoes(1.0f, 1.0f, std::numeric_limits<float>::infinity(), 1.0f).size(), 28u);
    EXPECT_TRUE(delayEchoes(1.0f, 1.0f, 0.5f, std::nanf("")).empty());
}

TEST(ReverbDecay, Table) {
    // ln(0.001) / ln(g) x loop / 44100, with g and the loop length of each mode.
    struct Case {
        float size;
        bool longMode;
        double seconds;
    };
    const Case cases[] = {
        {0.0f, false, 0.6684061}, {0.5f, false, 1.3673592}, {1.0f, false, 11.8005822},
        {0.0f, true, 5.8498848},  {0.5f, true, 11.4019990}, {1.0f, true, 94.5955474},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(reverbDecaySeconds(c.size, c.longMode), c.seconds, c.seconds * 1e-4) << c.size << c.longMode;
}

TEST(DistortionTransfer, LowDriveOrBypassIsTheDiagonal) {
    for (std::uint32_t mode = 0; mode <= 5; ++mode)
        for (float x : {-1.0f, -0.3f, 0.0f, 0.7f, 1.0f}) {
            EXPECT_EQ(distortionTransfer({mode, 0.0009f, 1.0f, false}, x), x) << mode;
            EXPECT_EQ(distortionTransfer({mode, 1.0f, 1.0f, true}, x), x) << mode;
        }
}

TEST(DistortionTransfer, Table) {
    struct Case {
        std::uint32_t mode;
        float drive, mix, x, y;
    };
    // Drive 1 gives g = 16; the shaped value goes back through 1 / g.
    const Case cases[] = {
        {0, 1.0f, 1.0f, 1.0f, std::tanh(16.0f) / 16.0f},
        {0, 1.0f, 0.0f, 0.6f, 0.6f},                    // dry
        {1, 1.0f, 1.0f, 0.5f, 1.0f / 16.0f},            // 8 clipped to 1
        {1, 1.0f, 0.5f, 0.5f, (1.0f / 16.0f + 0.5f) / 2}, // half wet
        {1, 0.5f, 1.0f, 0.05f, 0.05f},                  // 8.5 x 0.05 stays inside
        {2, 1.0f, 1.0f, 1.0f, 0.0f},                    // 16 folds to 0
        {2, 1.0f, 1.0f, 0.1f, 0.4f / 16.0f},            // 1.6 folds to 0.4
        {3, 0.5f, 1.0f, 0.304f, 40.0f / 130.0f},        // 130 levels
        {3, 1.0f, 1.0f, 0.3f, 0.25f},                   // 4 levels
        {4, 1.0f, 0.25f, 0.8f, 0.6f},                   // decimate: x (1 - mix)
    };
    for (const Case& c : cases)
        EXPECT_NEAR(distortionTransfer({c.mode, c.drive, c.mix, false}, c.x), c.y, 1e-6f)
            << c.mode << " " << c.drive << " " << c.x;
}

TEST(DistortionTransfer, FoldBackStaysInsideForTheWholeInputRange) {
    for (int i = 0; i <= 400; ++i) {
        const float x = -1.0f + i / 200.0f;
        for (float drive : {0.3f, 0.77f, 1.0f}) {
            const float g = 1.0f + 15.0f * drive;
            const float u = distortionTransfer({2, drive, 1.0f, false}, x) * g;
            EXPECT_LE(std::fabs(u), 1.0f + 1e-5f) << x << " " << drive;
        }
    }
}

TEST(GraphFrequencies, TwoHundredLogSpacedFromTwentyHertzToTwentyKilohertz) {
    const std::vector<float>& f = graphFrequencies();
    ASSERT_EQ(f.size(), 200u);
    EXPECT_EQ(&f, &graphFrequencies());
    EXPECT_NEAR(f.front(), 20.0f, 1e-3f);
    EXPECT_NEAR(f.back(), 20000.0f, 1.0f);
    // Even on a log scale: every ratio is 1000^(1/199).
    const double ratio = std::pow(1000.0, 1.0 / 199.0);
    for (std::size_t i = 1; i < f.size(); ++i) EXPECT_NEAR(f[i] / f[i - 1], ratio, 1e-4) << i;
}

TEST(BiquadMagnitude, Table) {
    struct Case {
        float w, b0, b1, b2, a1, a2, db;
    };
    const Case cases[] = {
        {0.3f, 1, 0, 0, 0, 0, 0.0f},        // identity
        {0.3f, 0.5f, 0, 0, 0, 0, -6.0206f}, // a gain of one half
        {0.3f, 0, 0, 0, 0, 0, -180.0f},     // silence floors at 1e-9
        // 1 - 2 z^-1 + z^-2 vanishes at w = 0: a zero denominator counts as a ratio of 1.
        {0.0f, 3, 0, 0, -2, 1, 0.0f},
        // A one-pole low-pass at DC: 1 / (1 - 0.5) = +6 dB.
        {0.0f, 1, 0, 0, -0.5f, 0, 6.0206f},
    };
    for (const Case& c : cases) {
        const float c1 = std::cos(c.w), c2 = std::cos(2 * c.w), s1 = std::sin(c.w), s2 = std::sin(2 * c.w);
        EXPECT_NEAR(biquadMagnitudeDb(&c1, &c2, &s1, &s2, c.b0, c.b1, c.b2, c.a1, c.a2), c.db, 2e-3f)
            << c.w << " " << c.b0 << " " << c.a1;
    }
}

// |X(f)| of a whole impulse response, no window: the sum of x[n] e^(-j w n) in
// double, the phasor turned by a rotation per sample.
std::vector<double> dft(const std::vector<float>& x, double rate, const std::vector<float>& freqs) {
    std::vector<double> out;
    for (float f : freqs) {
        const double w = 2.0 * std::numbers::pi * f / rate;
        const double cw = std::cos(w), sw = std::sin(w);
        double re = 0.0, im = 0.0, pr = 1.0, pi = 0.0;
        for (float v : x) {
            re += v * pr;
            im -= v * pi;
            const double nr = pr * cw - pi * sw;
            pi = pr * sw + pi * cw;
            pr = nr;
        }
        out.push_back(std::hypot(re, im));
    }
    return out;
}

// The equaliser graph against the engine's equaliser itself: an impulse
// rendered through lumo::dsp::Eq3 and measured at the graph frequencies.
TEST(EqResponse, MatchesAnImpulseThroughTheEnginesEqualiser) {
    struct Case {
        double rate;
        float low, mid, high;
    };
    const Case cases[] = {
        {48000.0, 6.0f, -4.0f, 3.0f},  {44100.0, -12.0f, 12.0f, -12.0f}, {96000.0, 12.0f, 0.0f, 12.0f},
        {48000.0, 0.0f, -12.0f, 0.0f}, {22050.0, 3.0f, 9.0f, -9.0f},
    };
    const std::vector<float>& freqs = graphFrequencies();
    // The response has died away long before 8192 samples at every rate here.
    constexpr int n = 8192;
    for (const Case& c : cases) {
        lumo::dsp::Eq3 eq;
        eq.prepare(c.rate);
        eq.setGains(c.low, c.mid, c.high);
        eq.inactive = false;
        std::vector<float> left(n, 0.0f), right(n, 0.0f);
        left[0] = right[0] = 1.0f;
        eq.process(left.data(), right.data(), n);
        const std::vector<double> magnitude = dft(left, c.rate, freqs);

        const std::vector<float> graph = eqResponseDb(c.rate, c.low, c.mid, c.high);
        ASSERT_EQ(graph.size(), freqs.size());
        for (std::size_t i = 0; i < freqs.size(); ++i) {
            if (freqs[i] >= 0.5 * c.rate) continue; // above Nyquist neither means anything
            const float rendered = std::clamp(static_cast<float>(20.0 * std::log10(magnitude[i])), -15.0f, 15.0f);
            EXPECT_NEAR(graph[i], rendered, 0.1f) << c.rate << " Hz rate, " << freqs[i] << " Hz";
        }
    }
}

TEST(EqResponse, ClampsToFifteenDecibelsAndFallsBackToFortyEightKilohertz) {
    // Gains beyond the rows' +-12 dB reach the graph's limits.
    const std::vector<float> loud = eqResponseDb(48000.0, 20.0f, 0.0f, -20.0f);
    for (float v : loud) {
        EXPECT_LE(v, 15.0f);
        EXPECT_GE(v, -15.0f);
    }
    EXPECT_FLOAT_EQ(loud.front(), 15.0f);
    EXPECT_FLOAT_EQ(loud.back(), -15.0f);
    for (double rate : {0.0, -1.0, std::nan("")})
        EXPECT_EQ(eqResponseDb(rate, 3.0f, -2.0f, 5.0f), eqResponseDb(48000.0, 3.0f, -2.0f, 5.0f)) << rate;
}

struct SweptFixture : ::testing::Test {
    lumo::instrument::ParamStore store;
    SweptResponseCache cache;

    void autoFilter(float position, float reso, float rate, float depth) {
        store.setQuietly(ParamRow::autofilter_position, position);
        store.setQuietly(ParamRow::autofilter_reso, reso);
        store.setQuietly(ParamRow::autofilter_rate, rate);
        store.setQuietly(ParamRow::autofilter_depth, depth);
    }
    static void expectInRange(const std::vector<float>& v) {
        ASSERT_EQ(v.size(), 200u);
        for (float x : v) {
            EXPECT_GE(x, -48.0f);
            EXPECT_LE(x, 6.0f);
        }
    }
};

TEST_F(SweptFixture, RecomputesOnlyWhenAKeyValueChanges) {
    autoFilter(0.5f, 0.3f, 0.5f, 0.2f);
    EXPECT_TRUE(sweptResponse(cache, kSweptAutoFilter, store, 48000.0));
    EXPECT_FALSE(sweptResponse(cache, kSweptAutoFilter, store, 48000.0));
    // Only the sample rate changes.
    EXPECT_TRUE(sweptResponse(cache, kSweptAutoFilter, store, 44100.0));
    EXPECT_FALSE(sweptResponse(cache, kSweptAutoFilter, store, 44100.0));
    // No rate from the engine is 48 kHz.
    EXPECT_TRUE(sweptResponse(cache, kSweptAutoFilter, store, 0.0));
    EXPECT_FALSE(sweptResponse(cache, kSweptAutoFilter, store, 48000.0));
    store.setQuietly(ParamRow::autofilter_reso, 0.4f);
    EXPECT_TRUE(sweptResponse(cache, kSweptAutoFilter, store, 48000.0));
    // Another kind, then back.
    EXPECT_TRUE(sweptResponse(cache, kSweptPhaser, store, 48000.0));
    EXPECT_EQ(cache.kind, kSweptPhaser);
    EXPECT_TRUE(sweptResponse(cache, kSweptAutoFilter, store, 48000.0));
    // A kind without a swept graph leaves the cache alone.
    EXPECT_FALSE(sweptResponse(cache, 5, store, 48000.0));
    EXPECT_EQ(cache.kind, kSweptAutoFilter);
}

TEST_F(SweptFixture, CurvesAreTheEnginesResponsesClamped) {
    autoFilter(0.6f, 0.9f, 1.0f, 0.25f);
    sweptResponse(cache, kSweptAutoFilter, store, 48000.0);
    ASSERT_TRUE(cache.hasRange);
    const std::vector<float>& f = graphFrequencies();
    std::vector<float> want(200), low(200), high(200);
    lumo::dsp::autoFilterResponse(0.6f, 0.9f, 48000.0, f.data(), 200, want.data());
    lumo::dsp::autoFilterResponse(0.6f - 0.25f, 0.9f, 48000.0, f.data(), 200, low.data());
    lumo::dsp::autoFilterResponse(0.6f + 0.25f, 0.9f, 48000.0, f.data(), 200, high.data());
    for (std::size_t i = 0; i < 200; ++i) {
        EXPECT_FLOAT_EQ(cache.curve[i], std::clamp(want[i], -48.0f, 6.0f)) << i;
        EXPECT_FLOAT_EQ(cache.low[i], std::clamp(low[i], -48.0f, 6.0f)) << i;
        EXPECT_FLOAT_EQ(cache.high[i], std::clamp(high[i], -48.0f, 6.0f)) << i;
    }
}

TEST_F(SweptFixture, RangeOnlyWhileTheSweepMoves) {
    struct Case {
        std::uint32_t kind;
        int rateRow, depthRow;
    };
    const Case cases[] = {
        {kSweptAutoFilter, ParamRow::autofilter_rate, ParamRow::autofilter_depth},
        {kSweptPhaser, ParamRow::phaser_rate, ParamRow::phaser_depth},
        {kSweptFlanger, ParamRow::flanger_rate, ParamRow::flanger_depth},
    };
    for (const Case& c : cases) {
        const auto& rateDef = lumo::instrument::paramDefs[static_cast<std::size_t>(c.rateRow)];
        const auto& depthDef = lumo::instrument::paramDefs[static_cast<std::size_t>(c.depthRow)];
        store.setQuietly(c.rateRow, std::max(rateDef.min, 0.5f));
        store.setQuietly(c.depthRow, depthDef.min);
        sweptResponse(cache, c.kind, store, 48000.0);
        EXPECT_EQ(cache.hasRange, depthDef.min > 0.001f) << c.kind;
        expectInRange(cache.curve);
        store.setQuietly(c.depthRow, std::min(depthDef.max, 0.5f));
        sweptResponse(cache, c.kind, store, 48000.0);
        EXPECT_TRUE(cache.hasRange) << c.kind;
        expectInRange(cache.curve);
        expectInRange(cache.low);
        expectInRange(cache.high);
        // The sweep's ends differ from its centre.
        EXPECT_NE(cache.low, cache.high) << c.kind;
    }
}

TEST(StutterSlices, SliceLengthFromTheGrid) {
    struct Case {
        float grid;
        double beats;
    };
    const Case cases[] = {
        {0, 1.0},   {1, 1.5},    {2, 2.0 / 3}, {3, 0.5},  {6, 0.25},
        {9, 0.125}, {12, 8.0},   {13, 0.5},    {-1, 0.5}, {std::numeric_limits<float>::quiet_NaN(), 0.5},
        {1e30f, 0.5},
    };
    for (const Case& c : cases) EXPECT_NEAR(stutterSliceBeats(c.grid), c.beats, 1e-6) << c.grid;
}

TEST(StutterSlices, StartsShrinkGeometricallyToASixteenth) {
    struct Case {
        float ramp;
        double d;
        std::vector<double> starts; // n = 0, 1, 2, ...
    };
    const Case cases[] = {
        {0.0f, 0.5, {0, 0.5, 1.0, 1.5}},
        // Ramp 0.5 (K = 4): slices d, d/2, d/4, d/8, then d/16 each.
        {0.5f, 1.0, {0, 1, 1.5, 1.75, 1.875, 1.9375, 2.0}},
        // Ramp 0.75 (K = 2): d, d/4, then d/16 each.
        {0.75f, 2.0, {0, 2, 2.5, 2.625, 2.75}},
        // Ramps beyond 0.75 are 0.75; below 0 and NaN are 0.
        {0.9f, 2.0, {0, 2, 2.5, 2.625}},
        {-0.2f, 1.0, {0, 1, 2}},
        {std::numeric_limits<float>::quiet_NaN(), 1.0, {0, 1, 2}},
    };
    for (const Case& c : cases)
        for (std::size_t n = 0; n < c.starts.size(); ++n)
            EXPECT_NEAR(stutterSliceStart(static_cast<std::int64_t>(n), c.d, c.ramp), c.starts[n], 1e-12)
                << c.ramp << " slice " << n;
}

// A vanishing ramp makes the shrinking count huge, or infinite where 1 - r
// rounds to 1: it is capped, and the slices barely shrink, so slice n starts
// near n d, and the farthest start stays finite.
TEST(StutterSlices, TinyRampsAndExtremeIndicesStayFinite) {
    const float tiny[] = {1e-30f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(), 1e-9f};
    for (float r : tiny) {
        EXPECT_NEAR(stutterSliceStart(3, 0.5, r), 1.5, 1e-6) << r;
        EXPECT_NEAR(stutterSliceStart(1000, 0.25, r), 250.0, 1e-3) << r;
        const double far = stutterSliceStart(std::numeric_limits<std::int64_t>::max(), 0.25, r);
        EXPECT_TRUE(std::isfinite(far)) << r;
        EXPECT_GT(far, 0.0) << r;
    }
    EXPECT_TRUE(std::isfinite(stutterSliceStart(std::numeric_limits<std::int64_t>::max(), 1.0, 0.5f)));
    EXPECT_EQ(stutterSliceStart(std::numeric_limits<std::int64_t>::min(), 1.0, 0.5f), 0.0);
    EXPECT_EQ(stutterSliceStart(-4, 1.0, 0.0f), 0.0);
    // Starts never go backwards, whatever the ramp.
    for (float r : {0.0f, 1e-7f, 0.1f, 0.5f, 0.75f}) {
        double previous = -1.0;
        for (std::int64_t n = 0; n < 300; ++n) {
            const double s = stutterSliceStart(n, 0.125, r);
            EXPECT_GT(s, previous) << r << " " << n;
            previous = s;
        }
    }
}

} // namespace

} // namespace effect_graphs_test
} // namespace
