#include "engine/dsp/effects/reverb.h"
#include "engine/dsp/common/denormal.h"
#include "fx_test_support.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {
namespace reverb_test {

using namespace lumo::dsp;

namespace {

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

std::unique_ptr<Reverb> makeReverb(double rate, float size, float damp, bool longMode = false) {
    auto r = std::make_unique<Reverb>();
    r->mix.request(1.0f);
    r->setLongMode(longMode);
    r->prepare(rate);
    r->inactive = false;
    r->size = size;
    r->damp = damp;
    return r;
}

std::vector<float> burst(std::size_t n, std::size_t length, float level) {
    std::vector<float> x(n, 0.0f);
    std::uint32_t s = 7;
    for (std::size_t i = 0; i < length; ++i) {
        s = s * 1664525u + 1013904223u;
        x[i] = level * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

// RT60 from the Schroeder integral of the output energy, extrapolated from its
// -5 to -35 dB span.
double rt60(const std::vector<float>& l, const std::vector<float>& r, double rate) {
    std::vector<double> e(l.size() + 1, 0.0);
    for (std::size_t i = l.size(); i-- > 0;) e[i] = e[i + 1] + double(l[i]) * l[i] + double(r[i]) * r[i];
    double t5 = -1.0;
    for (std::size_t i = 0; i < l.size(); ++i) {
        const double d = 10.0 * std::log10(e[i] / e[0]);
        if (t5 < 0.0 && d < -5.0) t5 = static_cast<double>(i) / rate;
        if (d < -35.0) return 2.0 * (static_cast<double>(i) / rate - t5);
    }
    return -1.0;
}

// The passes as SSE2 code, as AVX2 code from AVX2 on.
class ReverbAtLevel : public orvanta::test::AtSimdLevel {};

void run(Reverb& r, std::vector<float>& l, std::vector<float>& rr) {
    fxtest::runBlocks([&](float* a, float* b, int n) { r.process(a, b, n); }, l, rr);
}

} // namespace

TEST(Reverb, UndampedDecayMatchesTheCombFeedbackFormula) {
    // Without damping every comb loses only the loop gain per pass (and the
    // 55 Hz low cut, which shortens the tail a little): the decay is within
    // 10 % of 3 D / -log10(fb) for the longest comb D, and never longer.
    const double rate = 48000.0;
    const struct { float size; bool longMode; bool within; } cases[] = {
        {0.0f, false, true}, {0.5f, false, true}, {0.0f, true, true}, {1.0f, false, false},
    };
    for (const auto& c : cases) {
        auto r = makeReverb(rate, c.size, 0.0f, c.longMode);
        const double want = reverbDecaySeconds(c.size, c.longMode, 0.0f);
        const auto n = static_cast<std::size_t>((want * 1.3 + 0.5) * rate);
        auto l = burst(n, 480, 0.5f), rr = l;
        run(*r, l, rr);
        const double got = rt60(l, rr, rate);
        SCOPED_TRACE(testing::Message() << "size " << c.size << (c.longMode ? " long" : ""));
        ASSERT_GT(got, 0.0);
        EXPECT_LE(got, want);
        if (c.within) {
            EXPECT_GT(got, 0.9 * want);
        }
    }
}

TEST(Reverb, DecayFormulaFigures) {
    EXPECT_FLOAT_EQ(Reverb::loopGain(1.0f, true), 0.99f);
    EXPECT_FLOAT_EQ(Reverb::loopGain(0.0f, false), 0.7f);
    // Size 0.5: fb = 0.84, D = 1613 / 44100 s: 3 x 0.036576 / 0.075721 = 1.4491 s.
    EXPECT_NEAR(reverbDecaySeconds(0.5f, false, 0.0f), 1.4491f, 1e-3f);
    EXPECT_NEAR(reverbDecaySeconds(0.5f, false, 100.0f), 1.5491f, 1e-3f);
    EXPECT_FLOAT_EQ(reverbDecaySeconds(1.0f, true, 0.0f), 15.0f); // about 100 s, capped
    EXPECT_NEAR(reverbDecaySeconds(std::nanf(""), false, std::nanf("")), 1.4491f, 1e-3f);
}

TEST(Reverb, PreDelayAndFirstArrival) {
    // The first sound leaves the shortest comb (1423 samples at 44.1 kHz)
    // after the pre-delay; 100 ms is 4410 samples, inside the 4412-sample line.
    for (float ms : {0.0f, 37.5f, 100.0f}) {
        auto r = makeReverb(44100.0, 0.5f, 0.5f);
        r->setPreDelay(ms);
        EXPECT_EQ(r->preDelaySize, 4412);
        const auto pre = static_cast<std::size_t>(std::lround(ms * 44.1));
        std::vector<float> l(6000, 0.0f), rr(6000, 0.0f);
        l[0] = 1.0f;
        run(*r, l, rr);
        std::size_t first = 0;
        while (first < l.size() && std::fabs(l[first]) < 1e-20f) ++first;
        EXPECT_EQ(first, pre + 1423) << ms;
    }
    auto r = makeReverb(44100.0, 0.5f, 0.5f);
    r->setPreDelay(100.0f);
    EXPECT_EQ(r->preDelaySamples, 4410);
}

TEST_P(ReverbAtLevel, SingleSampleBlocksRenderAsLongBlocks) {
    // Long blocks move the pre-delay in stretches (reading what the line
    // held, then writing); blocks of one sample write, then read, one at a
    // time. Both must give the same bits for pre-delays of none, one sample,
    // less than, exactly and more than a chunk, and the longest, through the
    // wrap of the line (short at 8 kHz), with the gate and a moving mix, at
    // every level.
    struct Case {
        double rate;
        float preDelaySamples;
        int block;
        float gate;
    };
    const Case cases[] = {{48000.0, 0.0f, 64, 0.0f},   {48000.0, 1.0f, 64, 0.0f},  {48000.0, 30.0f, 37, 0.0f},
                          {48000.0, 64.0f, 64, 0.5f},  {48000.0, 65.0f, 333, 0.0f}, {8000.0, 800.0f, 100, 0.0f},
                          {8000.0, 63.0f, 64, 1.0f},   {44100.0, 4410.0f, 250, 0.0f}};
    for (const Case& c : cases) {
        auto single = makeReverb(c.rate, 0.6f, 0.4f), longer = makeReverb(c.rate, 0.6f, 0.4f);
        const float ms = c.preDelaySamples * 1000.0f / static_cast<float>(c.rate);
        for (Reverb* r : {single.get(), longer.get()}) {
            r->setSimdLevel(GetParam());
            r->setPreDelay(ms);
            r->gate = c.gate;
            r->mix.request(0.5f);
        }
        ASSERT_EQ(single->preDelaySamples, static_cast<std::int32_t>(c.preDelaySamples)) << c.rate;
        const int n = static_cast<int>(c.rate * 0.3);
        std::vector<float> sl = burst(static_cast<std::size_t>(n), static_cast<std::size_t>(n / 3), 0.4f), sr = sl;
        for (std::size_t i = 0; i < sr.size(); ++i) sr[i] *= 0.5f;
        std::vector<float> ll = sl, lr = sr;
        for (int i = 0; i < n; i += c.block) {
            const int block = std::min(c.block, n - i);
            if (i > n / 2) {
                single->mix.request(0.9f);
                longer->mix.request(0.9f);
            }
            for (int k = 0; k < block; ++k) single->process(sl.data() + i + k, sr.data() + i + k, 1);
            longer->process(ll.data() + i, lr.data() + i, block);
        }
        for (std::size_t i = 0; i < sl.size(); ++i) {
            ASSERT_EQ(bits(sl[i]), bits(ll[i])) << c.rate << " " << c.preDelaySamples << " at " << i;
            ASSERT_EQ(bits(sr[i]), bits(lr[i])) << c.rate << " " << c.preDelaySamples << " at " << i;
        }
        EXPECT_EQ(single->preDelayWrite, longer->preDelayWrite);
    }
}

TEST(Reverb, LongModeSwitchKeepsTheTailAndWrapsIndices) {
    auto r = makeReverb(44100.0, 0.8f, 0.3f, true);
    auto l = burst(9000, 2000, 0.5f), rr = l;
    run(*r, l, rr);
    r->setLongMode(false);
    for (int i = 0; i < 4; ++i) EXPECT_LT(r->combIndices[i], r->combLengths[i]);
    EXPECT_EQ(r->combLengths[1], 1613);
    std::vector<float> tl(2000, 0.0f), tr(2000, 0.0f);
    run(*r, tl, tr);
    EXPECT_GT(fxtest::peak(tl), 1e-3f);
}

TEST(Reverb, MonoInputFeedsBothSides) {
    auto r = makeReverb(48000.0, 0.5f, 0.5f);
    std::vector<float> l = burst(20000, 500, 0.5f), rr(20000, 0.0f);
    run(*r, l, rr);
    EXPECT_GT(fxtest::peak(rr, 2000), 1e-3f);
    EXPECT_GT(fxtest::peak(l, 2000), 1e-3f);
}

TEST(Reverb, GateChopsTheTailOnlyWhenSet) {
    // The follower releases with 35 ms; once it is below 0.003 the gate gain
    // closes with 30 ms. A 0.1-level burst has fallen silent well within
    // 300 ms; without the gate the tail of size 0.9 still rings there.
    float tails[2];
    for (int g = 0; g < 2; ++g) {
        auto r = makeReverb(48000.0, 0.9f, 0.2f);
        r->gate = g == 0 ? 0.0f : 1.0f;
        auto l = burst(48000, 4800, 0.1f), rr = l;
        run(*r, l, rr);
        tails[g] = fxtest::peak(l, 4800 + 14400, 4800 + 19200);
    }
    EXPECT_GT(tails[0], 1e-3f);
    EXPECT_LT(tails[1], 0.01f * tails[0]);
}

TEST(Reverb, ShimmerStaysBoundedAtEveryPitch) {
    // Full shimmer on loud noise, then silence: the loop's tanh and its
    // 0.9 (1 - fb) send keep everything bounded, at every pitch.
    for (float pitch = -24.0f; pitch <= 24.0f; pitch += 3.0f) {
        auto r = makeReverb(44100.0, 1.0f, 0.0f);
        r->shimmerAmount = 1.0f;
        r->setShimmerPitch(pitch);
        r->shimmerDamp = 0.0f;
        auto l = burst(44100, 22050, 1.0f), rr = l;
        run(*r, l, rr);
        for (std::size_t i = 0; i < l.size(); ++i) {
            ASSERT_TRUE(std::isfinite(l[i]));
            ASSERT_LT(std::fabs(l[i]), 4.0f) << "pitch " << pitch << " at " << i;
        }
    }
}

TEST(Reverb, ShimmerAmountZeroClearsItsFeedback) {
    auto r = makeReverb(44100.0, 0.5f, 0.5f);
    r->shimmerAmount = 0.7f;
    auto l = burst(8000, 4000, 0.5f), rr = l;
    run(*r, l, rr);
    EXPECT_NE(r->shimmerFeedback, 0.0f);
    r->shimmerAmount = 0.0f;
    float a = 0.0f, b = 0.0f;
    r->process(&a, &b, 1);
    EXPECT_EQ(r->shimmerFeedback, 0.0f);
    EXPECT_EQ(r->shimmerLowCutState, 0.0f);
}

TEST(PitchShifter, UnisonOnlyDelaysByOneGrain) {
    // Ratio 1: both grains read L samples back and their Hann windows, half a
    // grain apart, add up to 1 (L = 2400 at 48 kHz, even).
    PitchShifter s;
    s.prepare(48000.0);
    s.ratio = 1.0f;
    ASSERT_EQ(s.grainLength, 2400);
    std::vector<float> x(10000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.013f * static_cast<float>(i));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float y = s.tick(x[i]);
        if (i >= 2400) {
            ASSERT_NEAR(y, x[i - 2400], 1e-5f) << i;
        }
    }
}

TEST(PitchShifter, OctaveUpDoublesTheFrequency) {
    PitchShifter s;
    s.prepare(48000.0);
    s.ratio = 2.0f;
    std::vector<float> y(48000);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = s.tick(static_cast<float>(std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(i) / 48000.0)));
    EXPECT_GT(fxtest::sineAmplitude(y, 12000, 48000, 48000.0, 880.0), 0.5);
    EXPECT_LT(fxtest::sineAmplitude(y, 12000, 48000, 48000.0, 440.0), 0.05);
}

TEST(PitchShifter, EveryReadStaysInsideTheLine) {
    // Ratios just above 1 put the newest grain read a hair more than one
    // sample behind the write position; each of the four reads wraps, so none
    // runs past the end (the sanitizer would see it). Several line sizes.
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (float pitch : {0.0001f, 0.001f, 0.01f, 0.1f, 1.0f, 6.0f, 11.99f, 12.0f, 23.9f, 24.0f, -0.01f, -24.0f}) {
            PitchShifter s;
            s.prepare(rate);
            s.ratio = std::exp2(pitch / 12.0f);
            float acc = 0.0f;
            for (int i = 0; i < 3 * s.lineLength + 7; ++i) acc += s.tick(1.0f);
            EXPECT_TRUE(std::isfinite(acc)) << pitch;
        }
    }
}

TEST_P(ReverbAtLevel, CombsMatchTheFlushedPerSampleLoopThroughTheFloor) {
    // The combs written out sample by sample, each state flushed below the
    // floor every sample. Quiet bursts (and silence, and -0) decay through
    // the floor; rates as low as 1 kHz make combs shorter than a chunk. At
    // every level.
    struct Case {
        double rate;
        float level;
        int block;
        float size, damp;
    };
    const Case cases[] = {{44100.0, 1e-11f, 64, 0.0f, 0.5f}, {48000.0, 1e-13f, 17, 0.3f, 0.9f},
                          {1000.0, 1e-12f, 64, 0.0f, 0.2f},  {2000.0, -1e-14f, 100, 0.1f, 0.0f},
                          {22050.0, 0.0f, 64, 0.5f, 0.5f},   {44100.0, 0.3f, 333, 0.9f, 0.1f}};
    for (const Case& c : cases) {
        auto r = makeReverb(c.rate, c.size, c.damp);
        r->setSimdLevel(GetParam());
        const int total = static_cast<int>(std::max(3000.0, 0.7 * c.rate));
        std::vector<float> l = burst(static_cast<std::size_t>(total), 300, c.level), rr = l;
        if (c.level == 0.0f) l[5] = rr[5] = -0.0f;
        std::vector<float> lines[4];
        std::int32_t idx[4] = {0, 0, 0, 0};
        float ds[4] = {0.0f, 0.0f, 0.0f, 0.0f}, ls[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 4; ++i) lines[i].assign(static_cast<std::size_t>(r->combLengths[i]), 0.0f);
        const float fb = Reverb::loopGain(c.size, false);
        const float lc = r->lowCutCoefficient;
        for (int n0 = 0; n0 < total; n0 += c.block) {
            const int m = std::min(c.block, total - n0);
            for (int n = n0; n < n0 + m; ++n) {
                const float u = (l[static_cast<std::size_t>(n)] + rr[static_cast<std::size_t>(n)]) * 0.5f + 0.0f;
                for (int i = 0; i < 4; ++i) {
                    const float y = lines[i][static_cast<std::size_t>(idx[i])];
                    ds[i] = flushTiny(y + c.damp * (ds[i] - y));
                    ls[i] = flushTiny(ls[i] + (ds[i] - ls[i]) * lc);
                    lines[i][static_cast<std::size_t>(idx[i])] = (ds[i] - ls[i]) * fb + u + kAntiDenormal;
                    idx[i] = idx[i] + 1 == r->combLengths[i] ? 0 : idx[i] + 1;
                }
            }
            r->process(l.data() + n0, rr.data() + n0, m);
            for (int i = 0; i < 4; ++i) {
                ASSERT_EQ(r->combIndices[i], idx[i]);
                ASSERT_EQ(bits(r->dampingStates[i]), bits(ds[i])) << c.rate << " at " << n0;
                ASSERT_EQ(bits(r->lowCutStates[i]), bits(ls[i])) << c.rate << " at " << n0;
                for (std::size_t k = 0; k < lines[i].size(); ++k)
                    ASSERT_EQ(bits(r->combLines[i][k]), bits(lines[i][k])) << c.rate << " comb " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ReverbAtLevel, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

} // namespace reverb_test
} // namespace
