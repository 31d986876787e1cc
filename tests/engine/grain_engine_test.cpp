#include "engine/dsp/voice/grain_engine.h"
#include "engine/dsp/common/random.h"

#include "oscs_analysis.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {
namespace grain_engine_test {

using namespace lumo::dsp;
using namespace oscs_test;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> noiseSource(int length, std::uint32_t seed, float peak) {
    std::vector<float> x(static_cast<std::size_t>(length));
    for (float& v : x) v = peak * (2.0f * xorshiftUniform(seed) - 1.0f);
    return x;
}

GrainSettings plainGrains() {
    GrainSettings s;
    s.spray = 0.0f;
    s.pitchJitter = 0.0f;
    s.reverse = 0.0f;
    return s;
}

} // namespace

TEST(GrainEngine, GrainReadsFromItsStartAtThePlayedPitch) {
    // Source: a ramp x[i] = i / 4096, which the Catmull-Rom read reproduces
    // exactly, so every output sample tells the grain's read position:
    // out = (position / 4096) x w x cos(pi / 4), w the Hann window of the age.
    // Step = (sourceRate / rate) x frequency / 261.6256; a reversed grain starts
    // at position + length x step and walks back.
    struct Case {
        float frequency;
        double sourceRate;
        float reverse;
        double step;  // expected, signed
    };
    const Case cases[] = {
        {kGrainSourcePitch, 48000.0, 0.0f, 1.0},
        {2.0f * kGrainSourcePitch, 48000.0, 0.0f, 2.0},
        {kGrainSourcePitch, 24000.0, 0.0f, 0.5},
        {kGrainSourcePitch, 48000.0, 1.0f, -1.0},
        {2.0f * kGrainSourcePitch, 96000.0, 1.0f, -4.0},
    };
    const int len = 4096;
    std::vector<float> ramp(len);
    for (int i = 0; i < len; ++i) ramp[i] = static_cast<float>(i) / len;
    for (const Case& c : cases) {
        GrainEngine engine;
        engine.prepare(48000.0);
        engine.spawnPhase = 0.9999f;  // the first grain starts at sample 0
        GrainSettings s = plainGrains();
        s.density = 100.0f;  // next grain after 480 samples
        s.size = 5.0f;       // 240 samples
        s.position = 0.25f;
        s.reverse = c.reverse;
        std::vector<float> l(240), r(240);
        std::uint32_t seed = 1;
        engine.render(l.data(), r.data(), 240, ramp.data(), ramp.data(), len, c.sourceRate,
                      c.frequency, s, seed);
        const double start = 1024.0 + (c.step < 0.0 ? -240.0 * c.step : 0.0);
        const double gain = std::cos(kPi / 4.0);
        // Away from the window's ends, where dividing it out would magnify rounding.
        for (int k = 24; k < 216; ++k) {
            const double w = 0.5 * (1.0 - std::cos(2.0 * kPi * k / 240.0));
            const double readAt = l[k] / (w * gain) * len;
            ASSERT_NEAR(readAt, start + k * c.step, 0.01) << "sample " << k << ", step " << c.step;
            ASSERT_FLOAT_EQ(r[k], l[k]);
        }
    }
}

TEST(GrainEngine, OutputStaysWithinTheSourceBounds) {
    // A Catmull-Rom read never exceeds 1.25 x the source's peak (the sum of its
    // weights' magnitudes at t = 1/2), windows and pan gains stay within 1, and
    // at most ceil(length x density / rate) + 1 grains overlap (64 at most):
    // |out| <= 1.25 x peak x overlap x norm.
    struct Case {
        GrainSettings s;
        int sourceLength;
        double sourceRate;
        float frequency;
    };
    const Case cases[] = {
        {{40.0f, 120.0f, 0.0f, 0.2f, 5.0f, 0.2f, 1.0f}, 44100, 44100.0, 440.0f},
        {{200.0f, 500.0f, 0.5f, 1.0f, 100.0f, 0.5f, 1.0f}, 30000, 48000.0, 2000.0f},
        {{5.0f, 20.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f}, 16384, 48000.0, 100.0f},
        {{100.0f, 5.0f, 0.9f, 0.3f, 50.0f, 0.0f, 0.5f}, 4, 192000.0, 20000.0f},  // step >> length
        {{60.0f, 300.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}, 5, 8000.0, 30.0f},
    };
    const double rate = 48000.0;
    for (const Case& c : cases) {
        const float peak = 0.8f;
        const auto left = noiseSource(c.sourceLength, 17, peak);
        const auto right = noiseSource(c.sourceLength, 23, peak);
        GrainEngine engine;
        engine.prepare(rate);
        std::uint32_t seed = 0x6817A2D5u;
        const double density = c.s.density, size = c.s.size * 0.001;
        const double norm = 1.0 / std::sqrt(std::max(1.0, density * size));
        const double overlap = std::min(64.0, std::ceil(size * rate * density / rate) + 1.0);
        const double bound = 1.25 * peak * overlap * norm + 1e-6;
        std::vector<float> l(64), r(64);
        double energy = 0.0;
        for (int block = 0; block < 750; ++block) {
            engine.render(l.data(), r.data(), 64, left.data(), right.data(), c.sourceLength,
                          c.sourceRate, c.frequency, c.s, seed);
            for (int i = 0; i < 64; ++i) {
                ASSERT_LE(std::fabs(l[i]), bound) << "density " << density << ", block " << block;
                ASSERT_LE(std::fabs(r[i]), bound);
                energy += l[i] * l[i] + r[i] * r[i];
            }
        }
        EXPECT_GT(energy, 0.0);
    }
}

TEST(GrainEngine, DenseCloudKeepsEveryGrainBusyAndStealsTheMostAdvanced) {
    // 200 grains a second of 500 ms want 100 slots: all 64 stay busy, each new
    // grain replaces the one furthest through its length, and the output is
    // scaled by 1 / sqrt(100).
    const double rate = 48000.0;
    const std::vector<float> dc(1000, 1.0f);
    GrainSettings s = plainGrains();
    s.density = 200.0f;
    s.size = 500.0f;
    GrainEngine engine;
    engine.prepare(rate);
    std::uint32_t seed = 9;
    std::vector<float> l(48000), r(48000);
    engine.render(l.data(), r.data(), 48000, dc.data(), dc.data(), 1000, rate, 440.0f, s, seed);
    EXPECT_EQ(engine.activeCount(), 64);

    // Steady state: a grain every 240 samples, so the 64 live grains have ages
    // phi + 240 j (j = 0..63, phi = 0..239) of 24000. A constant source gives
    // out = 0.1 x cos(pi / 4) x sum of their Hann windows; averaged over phi:
    double expected = 0.0;
    for (int phi = 0; phi < 240; ++phi)
        for (int j = 0; j < 64; ++j)
            expected += 0.5 * (1.0 - std::cos(2.0 * kPi * (phi + 240.0 * j) / 24000.0));
    expected *= 0.1 * std::cos(kPi / 4.0) / 240.0;
    double mean = 0.0;
    for (int i = 48000 - 4800; i < 48000; ++i) mean += l[i];
    mean /= 4800.0;
    EXPECT_NEAR(mean / expected, 1.0, 0.01);

    // The next grain takes the slot with the largest age / length (the first of
    // equals); every other grain plays on.
    std::array<std::int32_t, 64> ages = engine.age;
    int oldest = 0;
    for (int g = 1; g < 64; ++g)
        if (static_cast<double>(ages[g]) / engine.length[g] >
            static_cast<double>(ages[oldest]) / engine.length[oldest])
            oldest = g;
    engine.spawnPhase = 0.9999f;
    engine.render(l.data(), r.data(), 1, dc.data(), dc.data(), 1000, rate, 440.0f, s, seed);
    for (int g = 0; g < 64; ++g) EXPECT_EQ(engine.age[g], g == oldest ? 1 : ages[g] + 1) << g;
}

TEST(GrainEngine, BadSourcesAndSettingsNeverLeaveTheBuffer) {
    const double rate = 44100.0;
    const auto src = noiseSource(64, 5, 1.0f);
    std::vector<float> l(256), r(256);

    // Sources that cannot play: silent, no grain started.
    struct Refused {
        const float* left;
        const float* right;
        int length;
        double sourceRate;
    };
    const Refused refused[] = {
        {src.data(), src.data(), 3, rate},        {src.data(), src.data(), 0, rate},
        {src.data(), src.data(), -5, rate},       {nullptr, src.data(), 64, rate},
        {src.data(), nullptr, 64, rate},          {src.data(), src.data(), 64, 0.0},
        {src.data(), src.data(), 64, -44100.0},   {src.data(), src.data(), 64, std::nan("")},
        {src.data(), src.data(), 64, HUGE_VAL},
    };
    for (const Refused& c : refused) {
        GrainEngine engine;
        engine.prepare(rate);
        std::uint32_t seed = 3;
        std::fill(l.begin(), l.end(), 1.0f);
        engine.render(l.data(), r.data(), 256, c.left, c.right, c.length, c.sourceRate, 440.0f,
                      {200.0f, 50.0f, 0.5f, 0.5f, 5.0f, 0.5f, 1.0f}, seed);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(l[i], 0.0f);
        EXPECT_EQ(engine.activeCount(), 0);
    }
    GrainEngine unprepared;
    std::uint32_t seed = 3;
    unprepared.render(l.data(), r.data(), 256, src.data(), src.data(), 64, rate, 440.0f, {}, seed);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(l[i], 0.0f);

    // Settings from a host or script that are not finite or far out of range:
    // every read stays inside the 64 samples (checked by the address
    // sanitizer) and the output stays finite.
    const float wild[] = {kNaN, kInf, -kInf, 1e30f, -1e30f};
    for (int field = 0; field < 8; ++field) {
        for (float v : wild) {
            GrainSettings s{200.0f, 50.0f, 0.5f, 0.5f, 5.0f, 0.5f, 1.0f};
            float frequency = 440.0f;
            float* target[] = {&s.density, &s.size, &s.position, &s.spray,
                               &s.pitchJitter, &s.reverse, &s.sprayScale, &frequency};
            *target[field] = v;
            GrainEngine engine;
            engine.prepare(rate);
            std::uint32_t st = 77;
            for (int block = 0; block < 8; ++block) {
                engine.render(l.data(), r.data(), 256, src.data(), src.data(), 64, rate,
                              frequency, s, st);
                for (int i = 0; i < 256; ++i) {
                    ASSERT_TRUE(std::isfinite(l[i])) << "field " << field << " = " << v;
                    ASSERT_TRUE(std::isfinite(r[i]));
                }
            }
            for (int g = 0; g < 64; ++g) {
                ASSERT_GE(engine.position[g], 0);
                ASSERT_LT(engine.position[g], std::int64_t{64} << 32);
            }
        }
    }
}

TEST(GrainEngine, RendersTheSameInAnyBlockSizeWithoutAllocating) {
    // The parameter defaults, and a cloud starting a grain of 1 ms (48
    // samples) on every sample, so that grains end, free their slots and are
    // stolen many times within one block.
    GrainSettings crowded{48000.0f, 1.0f, 0.5f, 1.0f, 50.0f, 0.5f, 1.0f};
    const GrainSettings settings[] = {GrainSettings{}, crowded};
    const auto left = noiseSource(16384, 1, 0.5f);
    const auto right = noiseSource(16384, 2, 0.5f);
    for (const GrainSettings& s : settings) {
        GrainEngine a, b;
        a.prepare(48000.0);
        b.prepare(48000.0);
        std::uint32_t sa = 0x6817A2D5u, sb = 0x6817A2D5u;
        const int total = 64 * 200;
        std::vector<float> al(total), ar(total), bl(total), br(total);
        {
            orvanta::test::AllocationCounter allocations;
            for (int i = 0; i < total; i += 64)
                a.render(al.data() + i, ar.data() + i, 64, left.data(), right.data(), 16384, 44100.0, 330.0f, s,
                         sa);
            EXPECT_EQ(allocations.count(), 0u);
        }
        // Blocks of 1 to 97 samples: grains start at the same samples and every
        // window and read position depends only on the grain's age.
        for (int i = 0, n = 1; i < total; i += n, n = n % 97 + 1) {
            n = std::min(n, total - i);
            b.render(bl.data() + i, br.data() + i, n, left.data(), right.data(), 16384, 44100.0, 330.0f, s, sb);
        }
        EXPECT_EQ(al, bl) << s.density;
        EXPECT_EQ(ar, br) << s.density;
        EXPECT_EQ(sa, sb) << s.density;

        EXPECT_GT(a.activeCount(), 0);
        a.clear();
        EXPECT_EQ(a.activeCount(), 0);
        EXPECT_EQ(a.spawnPhase, 0.0f);
    }
}

TEST(GrainEngine, ShorterSourceBetweenBlocksKeepsEveryReadInside) {
    // An oscillator switching from a long sample to the 16384-sample table
    // rendering (or to a shorter sample) while its grains play: the live grains
    // go on reading the new source, inside its bounds (checked by the address
    // sanitizer), and the output stays within the new source's peak bound.
    struct Case {
        int longLength;
        int shortLength;
        float frequency;
    };
    const Case cases[] = {
        {88200, 16384, 261.6256f},  // sample, then the rendering
        {16384, 64, 440.0f},        // steps of several source lengths
        {20000, 5, 8000.0f},
    };
    for (const Case& c : cases) {
        const auto longer = noiseSource(c.longLength, 3, 0.5f);
        const std::vector<float> shorter(static_cast<std::size_t>(c.shortLength), 0.25f);
        GrainSettings s{200.0f, 500.0f, 0.9f, 0.1f, 0.0f, 0.5f, 1.0f};
        GrainEngine engine;
        engine.prepare(48000.0);
        std::uint32_t seed = 11;
        std::vector<float> l(256), r(256);
        for (int block = 0; block < 40; ++block)
            engine.render(l.data(), r.data(), 256, longer.data(), longer.data(), c.longLength, 48000.0,
                          c.frequency, s, seed);
        ASSERT_GT(engine.activeCount(), 0);
        s.density = 0.0f;  // only the grains that started on the long source
        engine.render(l.data(), r.data(), 256, shorter.data(), shorter.data(), c.shortLength, 48000.0,
                      c.frequency, s, seed);
        // 64 grains of the DC source at most, each at most 0.25 x its window,
        // scaled by 1 / sqrt(max(1, 0 x 0.5)) = 1.
        for (int i = 0; i < 256; ++i) ASSERT_LE(std::fabs(l[i]), 64 * 0.25f + 1e-4f) << c.shortLength;
        for (int g = 0; g < 64; ++g) {
            if (engine.active[g]) {
                ASSERT_LT(engine.position[g], std::int64_t{c.shortLength} << 32);
            }
        }
    }
}

TEST(GrainEngine, SpawnPhaseWalkMatchesStepByStep) {
    // The walk that crosses a binade at once against the plain loop, sample by
    // sample over several grain starts: the same samples reach 1 and every
    // phase has the same bits. The steps include ties (k / 2^25 from 0.5: the
    // double sum lands half way between floats and the even float wins, so
    // from an odd float the first step adds one unit less than the next), steps
    // too small to move the phase, and the densest cloud's 1 per sample.
    const double steps[] = {0.0,          1.0e-12,        1.0 / 33554432.0, 3.0 / 33554432.0, 5.0 / 33554432.0,
                            1.0 / 48000.0, 40.0 / 48000.0, 50.0 / 48000.0,   200.0 / 44100.0,
                            1.0 / 3.0,    0.999999,       1.0,              0x1.000001p-20,
                            0x1p-10};  // lands on every binade's first float, 1 included
    const float starts[] = {0.0f, 0.5f, 0x1.000002p-1f, 0.9999f, 1.0e-30f, 0x1p-140f};
    for (double step : steps) {
        for (float start : starts) {
            float walked = start;
            float stepped = start;
            int i = 0;
            for (int spawns = 0; spawns < 4 && i < 100000; ++spawns) {
                const int reached = advanceSpawnPhase(walked, step, i, 100000);
                int expected = i;
                for (; expected < 100000; ++expected) {
                    stepped = static_cast<float>(static_cast<double>(stepped) + step);
                    if (stepped >= 1.0f) break;
                }
                ASSERT_EQ(reached, expected) << "step " << step << ", start " << start;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(walked), std::bit_cast<std::uint32_t>(stepped))
                    << "step " << step << ", start " << start << ", sample " << reached;
                if (reached == 100000) break;
                walked -= 1.0f;
                stepped -= 1.0f;
                i = reached + 1;
            }
        }
    }
}

TEST(GrainEngine, ReadCoefficientsPlayTheSameFloatsAsTheSamples) {
    // A mono source read through its coefficients against the same source read
    // tap by tap: every output float equal, for grains inside the source, across
    // its ends (short sources, long grains, backwards), at steps near one sample
    // (taps of four reads in a row loaded as runs) and at steps of several
    // source lengths.
    struct Case {
        int length;
        float frequency;
        GrainSettings settings;
    };
    const Case cases[] = {
        {16384, 440.0f, {200.0f, 500.0f, 0.3f, 1.0f, 100.0f, 0.5f, 1.0f}},
        {16384, 55.0f, {40.0f, 120.0f, 0.98f, 0.2f, 5.0f, 0.2f, 1.0f}},
        {16384, 284.76f, {100.0f, 200.0f, 0.5f, 0.5f, 20.0f, 0.3f, 1.0f}},  // step 1, +-1.2 %
        {1000, 3000.0f, {300.0f, 80.0f, 0.0f, 1.0f, 1200.0f, 0.5f, 1.0f}},
        {5, 8000.0f, {500.0f, 50.0f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f}},
    };
    for (const Case& c : cases) {
        const auto x = noiseSource(c.length, 7, 0.8f);
        std::vector<float> coefficients(static_cast<std::size_t>(c.length) * kGrainReadCoefficients);
        grainReadCoefficients(x.data(), c.length, coefficients.data());
        GrainEngine a, b;
        a.prepare(48000.0);
        b.prepare(48000.0);
        std::uint32_t sa = 5, sb = 5;
        std::vector<float> al(96), ar(96), bl(96), br(96);
        for (int block = 0; block < 300; ++block) {
            a.render(al.data(), ar.data(), 96, x.data(), x.data(), c.length, 44100.0, c.frequency, c.settings, sa);
            b.render(bl.data(), br.data(), 96, x.data(), x.data(), c.length, 44100.0, c.frequency, c.settings, sb,
                     coefficients.data());
            ASSERT_EQ(al, bl) << "length " << c.length << ", block " << block;
            ASSERT_EQ(ar, br) << "length " << c.length << ", block " << block;
        }
        EXPECT_GT(b.activeCount(), 0);
    }
}

namespace {
class GrainEngineAtLevel : public orvanta::test::AtSimdLevel {};
} // namespace

TEST_P(GrainEngineAtLevel, LaneLoopsPlayTheScalarFloats) {
    // The same clouds rendered in 64-sample blocks with the loop of the level
    // (four lanes at SSE2, eight from AVX2 on) and in blocks of one to three
    // samples, which only the sample-by-sample code plays: every float equal.
    // Sources: a table rendering read through its coefficients, a mono and a
    // stereo sample; steps near one sample (taps loaded as runs), far from
    // it, backwards, and grains crossing a short source's ends.
    struct Case {
        const char* name;
        int length;
        bool stereo;
        bool coefficients;
        float frequency;
        GrainSettings settings;
    };
    const GrainSettings dense{200.0f, 500.0f, 0.3f, 1.0f, 100.0f, 0.5f, 1.0f};
    const GrainSettings nearOne{100.0f, 200.0f, 0.5f, 0.5f, 20.0f, 0.3f, 1.0f};  // step 1, +-1.2 %
    const GrainSettings wrapping{300.0f, 80.0f, 0.0f, 1.0f, 1200.0f, 0.5f, 1.0f};
    const Case cases[] = {
        {"coefficients", 16384, false, true, 440.0f, dense},
        {"coefficients, short source", 700, false, true, 3000.0f, wrapping},
        {"mono", 16384, false, false, 55.0f, dense},
        {"mono, step near one", 16384, false, false, 284.76f, nearOne},
        {"stereo", 16384, true, false, 700.0f, dense},
        {"stereo, step near one", 16384, true, false, 284.76f, nearOne},
        {"stereo, short source", 700, true, false, 3000.0f, wrapping},
    };
    for (const Case& c : cases) {
        const auto left = noiseSource(c.length, 7, 0.8f);
        const auto right = c.stereo ? noiseSource(c.length, 8, 0.6f) : left;
        std::vector<float> coefficients(static_cast<std::size_t>(c.length) * kGrainReadCoefficients);
        grainReadCoefficients(left.data(), c.length, coefficients.data());
        const float* k = c.coefficients ? coefficients.data() : nullptr;

        GrainEngine engines[2];
        std::uint32_t seeds[2] = {11, 11};
        for (GrainEngine& e : engines) e.prepare(48000.0);
        engines[0].setSimdLevel(GetParam());
        engines[1].setSimdLevel(SimdLevel::Sse2);
        const int total = 64 * 160;
        std::vector<float> outLeft[2], outRight[2];
        for (int e = 0; e < 2; ++e) {
            outLeft[e].assign(total, 0.0f);
            outRight[e].assign(total, 0.0f);
            const int fixed = e == 0 ? 64 : 0;
            for (int i = 0, n = 1; i < total; i += n, n = n % 3 + 1) {
                n = std::min(fixed ? fixed : n, total - i);
                engines[e].render(outLeft[e].data() + i, outRight[e].data() + i, n, left.data(), right.data(),
                                  c.length, 44100.0, c.frequency, c.settings, seeds[e], k);
            }
        }
        EXPECT_GT(engines[0].activeCount(), 3) << c.name;
        EXPECT_EQ(outLeft[0], outLeft[1]) << c.name;
        EXPECT_EQ(outRight[0], outRight[1]) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, GrainEngineAtLevel, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

} // namespace grain_engine_test
} // namespace
