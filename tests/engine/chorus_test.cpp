#include "engine/dsp/effects/chorus.h"
#include "fx_test_support.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace {
namespace chorus_test {

using namespace lumo::dsp;

namespace {

Chorus makeChorus(double rate, float depth, std::uint32_t mode) {
    Chorus c;
    c.mix.request(1.0f);
    c.prepare(rate);
    c.inactive = false;
    c.depth = depth;
    c.rate = 1.0f;
    c.mode = mode;
    return c;
}

void run(Chorus& c, std::vector<float>& l, std::vector<float>& r) {
    fxtest::runBlocks([&](float* a, float* b, int n) { c.process(a, b, n); }, l, r);
}

// Bright material (a saw of the given period with noise, where a delay moved
// by one float step shows most).
std::vector<float> sawWithNoise(std::size_t n, std::uint32_t seed, int period) {
    std::vector<float> x(n);
    const float half = static_cast<float>(period) / 2.0f;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f;
        x[i] = 0.8f * (static_cast<float>(i % static_cast<std::size_t>(period)) / half - 1.0f) + 0.2f * noise;
    }
    return x;
}

// The forms of the classic voices at each level: four samples at a time
// with the sines on two-double vectors (SSE2), eight with the sines on
// four-double vectors (AVX2), sixteen with the sines on eight-double vectors
// (AVX-512).
class ChorusAtLevel : public orvanta::test::AtSimdLevel {};
// The forms above SSE2, each compared with the SSE2 one.
class ChorusWideForms : public orvanta::test::AtSimdLevel {};

} // namespace

TEST(Chorus, ClassicWithoutDepthIsASevenMillisecondDelay) {
    // Both voices of a channel then read 7 ms back: 336 samples at 48 kHz,
    // where the Catmull-Rom read lands on a sample and is exact.
    auto c = makeChorus(48000.0, 0.0f, 0);
    std::vector<float> x(3000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01f * static_cast<float>(i)) + 0.1f * static_cast<float>(i % 7);
    auto l = x, r = x;
    run(c, l, r);
    for (std::size_t i = 336; i < x.size(); ++i) {
        ASSERT_EQ(l[i], x[i - 336]) << i;
        ASSERT_EQ(r[i], x[i - 336]) << i;
    }
    // At 44.1 kHz the delay is 308.7 samples, read between samples.
    auto c2 = makeChorus(44100.0, 0.0f, 0);
    std::vector<float> s(4000), sl, sr;
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 300.0 * i / 44100.0));
    sl = s;
    sr = s;
    run(c2, sl, sr);
    for (std::size_t i = 400; i < s.size(); ++i)
        ASSERT_NEAR(sl[i], std::sin(2.0 * std::numbers::pi * 300.0 * (i - 308.7) / 44100.0), 2e-4) << i;
}

TEST(Chorus, EnsembleVoicesHaveTheirDelaysAndPans) {
    // An impulse comes back three times, near 7, 13 and 21 ms (each swept by
    // at most 1.5 ms), weighted 0.7, 0.5, 0.3 on the left and 0.3, 0.5, 0.7 on
    // the right, summed at a third. The interpolation weights of each echo add
    // up to 1, so the area under each echo is its weight.
    const double rate = 48000.0;
    auto c = makeChorus(rate, 0.5f, 1);
    std::vector<float> settle(2000, 0.0f), settleR(2000, 0.0f);
    run(c, settle, settleR); // the 10 ms blend to ensemble is over
    ASSERT_EQ(c.blend.current, 1.0f);
    std::vector<float> l(1200, 0.0f), r(1200, 0.0f);
    l[0] = r[0] = 1.0f;
    run(c, l, r);
    const struct { std::size_t from, to; double left, right; } echoes[] = {
        {330 - 76, 336 + 76, 0.7 / 3, 0.3 / 3}, {624 - 76, 624 + 76, 0.5 / 3, 0.5 / 3}, {1008 - 76, 1008 + 76, 0.3 / 3, 0.7 / 3},
    };
    double total = 0.0;
    for (const auto& e : echoes) {
        double sl = 0.0, sr = 0.0;
        for (std::size_t i = e.from; i < e.to; ++i) {
            sl += l[i];
            sr += r[i];
        }
        EXPECT_NEAR(sl, e.left, 0.02 * e.left);
        EXPECT_NEAR(sr, e.right, 0.02 * e.right);
        total += sl;
    }
    double all = 0.0;
    for (float v : l) all += v;
    EXPECT_NEAR(all, total, 1e-6); // nothing outside the three echoes
}

TEST(Chorus, ModeSwitchCrossFadesOverTenMillisecondsThenStopsClassic) {
    auto c = makeChorus(48000.0, 0.5f, 0);
    std::vector<float> l(256, 0.1f), r(256, 0.1f);
    run(c, l, r);
    c.mode = 1;
    std::vector<float> one(1, 0.1f), oneR(1, 0.1f);
    c.process(one.data(), oneR.data(), 1);
    EXPECT_EQ(c.blend.stepsLeft, 479); // 10 ms = 480 samples, one taken
    EXPECT_NEAR(c.blend.current, 1.0f / 480.0f, 1e-7f);
    std::vector<float> rest(479, 0.1f), restR(479, 0.1f);
    run(c, rest, restR);
    EXPECT_EQ(c.blend.current, 1.0f);
    EXPECT_FALSE(c.blend.moving());
    // Now all ensemble: the classic voices are no longer computed.
    const float frozen = c.classicPhases[0];
    std::vector<float> more(640, 0.1f), moreR(640, 0.1f);
    run(c, more, moreR);
    EXPECT_EQ(c.classicPhases[0], frozen);
    // And back again.
    c.mode = 0;
    run(c, more, moreR);
    EXPECT_EQ(c.blend.current, 0.0f);
    EXPECT_NE(c.classicPhases[0], frozen);
}

TEST(Chorus, ClassicVoicesSweepTheChannelsDifferently) {
    auto c = makeChorus(44100.0, 1.0f, 0);
    std::vector<float> x(8000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.07f * static_cast<float>(i));
    auto l = x, r = x;
    run(c, l, r);
    double diff = 0.0;
    for (std::size_t i = 1000; i < x.size(); ++i) diff += std::fabs(l[i] - r[i]);
    EXPECT_GT(diff / 7000.0, 0.05);
}

TEST(Chorus, SweepsRenderAsWithTheRoundedDoubleSine) {
    // The sweeps' own sine against the library's double sine rounded to float,
    // on bright material (a saw with noise, where a delay moved by one float
    // step shows most), both modes and the cross-fade between them, at three
    // rates, in blocks that are not a multiple of the chunk.
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        const std::vector<float> x = sawWithNoise(static_cast<std::size_t>(rate * 0.6), 1, 37);
        Chorus fast = makeChorus(rate, 1.0f, 0), exact = makeChorus(rate, 1.0f, 0);
        fast.rate = exact.rate = 4.7f;
        exact.exactSine = true;
        std::vector<float> fl = x, fr = x, el = x, er = x;
        const int n = static_cast<int>(x.size());
        for (int i = 0, block = 0; i < n; i += block) {
            block = std::min(n - i, 100 + (i / 100) % 150);
            if (i > n / 3) fast.mode = exact.mode = 1;
            if (i > 2 * n / 3) fast.mode = exact.mode = 0;
            fast.process(fl.data() + i, fr.data() + i, block);
            exact.process(el.data() + i, er.data() + i, block);
        }
        double worst = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            worst = std::max({worst, std::fabs(double{fl[i]} - el[i]), std::fabs(double{fr[i]} - er[i])});
        EXPECT_LE(worst, 1e-6) << rate;
        EXPECT_EQ(fast.classicPhases[1], exact.classicPhases[1]);
        EXPECT_EQ(fast.ensemblePhases[2], exact.ensemblePhases[2]);
    }
}

TEST(Chorus, SingleSampleBlocksRenderAsLongBlocks) {
    // Long blocks read four or eight samples of a voice at a time (with
    // shortcuts where the reads' taps lie side by side or, across a sample a
    // sweep crosses, one place apart, and no wrap checks in
    // chunks whose reads cannot wrap); blocks of one sample read one at a
    // time. Both must give the same bits: through the lines' wrap, no sweep,
    // a slow and a fast deep sweep (whole parts of the delays change often),
    // one deeper than the controls allow (down to the shortest delay, 2
    // samples), both modes and the cross-fades between them. A mode's voices
    // run (and their phases move) for whole blocks, so the long blocks end
    // where the 10 ms cross-fades end.
    const struct {
        double rate;
        int block;
        bool switches;
    } cases[] = {{48000.0, 480, true}, {96000.0, 480, true}, {44100.0, 441, true}, {44100.0, 500, false}};
    for (const auto& c : cases) {
        for (const auto& [depth, sweepRate] : {std::pair{0.0f, 5.0f}, std::pair{0.3f, 5.0f}, std::pair{1.0f, 0.1f},
                                              std::pair{1.0f, 5.0f}, std::pair{1.5f, 5.0f}}) {
            const int n = static_cast<int>(c.rate * 0.5); // the lines wrap more than twice
            const std::vector<float> x = sawWithNoise(static_cast<std::size_t>(n), 3, 29);
            Chorus single = makeChorus(c.rate, depth, 0), longer = makeChorus(c.rate, depth, 0);
            single.rate = longer.rate = sweepRate;
            std::vector<float> sl = x, sr = x, ll = x, lr = x;
            for (int i = 0; i < n; i += c.block) {
                const int block = std::min(c.block, n - i);
                if (c.switches) single.mode = longer.mode = i > n / 3 && i < 2 * n / 3 ? 1u : 0u;
                for (int k = 0; k < block; ++k) single.process(sl.data() + i + k, sr.data() + i + k, 1);
                longer.process(ll.data() + i, lr.data() + i, block);
            }
            for (std::size_t i = 0; i < x.size(); ++i) {
                ASSERT_EQ(sl[i], ll[i]) << c.rate << " " << depth << " " << sweepRate << " " << i;
                ASSERT_EQ(sr[i], lr[i]) << c.rate << " " << depth << " " << sweepRate << " " << i;
            }
        }
    }
}

TEST_P(ChorusWideForms, SweepsRenderAsOnTwoDoubleLanes) {
    // The sweeps' sines on four-double vectors (AVX2) or eight-double ones
    // (AVX-512) against two-double ones (SSE2): the same bits for shallow,
    // deep and deeper than the controls allow
    // classic sweeps, slow and fast, blocks that end inside a chunk, on chunk
    // boundaries and of one sample, the cross-fades to the ensemble and back
    // and the ensemble between them.
    const struct {
        double rate;
        float depth;
        float sweepRate;
        int block; // 0: changing lengths
    } cases[] = {{48000.0, 0.0f, 1.0f, 0},   {48000.0, 0.3f, 0.1f, 64},  {44100.0, 1.0f, 5.0f, 0},
                 {44100.0, 1.0f, 20.0f, 1},  {96000.0, 1.5f, 4.7f, 0},   {48000.0, 0.7f, 2.0f, 67},
                 {192000.0, 1.0f, 9.0f, 128}, {48000.0, 0.5f, 1.0f, 24}, {48000.0, 1.5f, 30.0f, 40}};
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.rate * 0.4);
        const std::vector<float> x = sawWithNoise(static_cast<std::size_t>(n), 7, 31);
        Chorus wide = makeChorus(c.rate, c.depth, 0), narrow = makeChorus(c.rate, c.depth, 0);
        wide.rate = narrow.rate = c.sweepRate;
        wide.setSimdLevel(GetParam());
        narrow.setSimdLevel(SimdLevel::Sse2);
        std::vector<float> wl = x, wr = x, nl = x, nr = x;
        for (int i = 0, block = 0; i < n; i += block) {
            block = std::min(n - i, c.block > 0 ? c.block : 1 + (i / 7) % 150);
            const std::uint32_t mode = i > n / 3 && i < 2 * n / 3 ? 1u : 0u;
            wide.mode = narrow.mode = mode;
            wide.process(wl.data() + i, wr.data() + i, block);
            narrow.process(nl.data() + i, nr.data() + i, block);
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(wl[i], nl[i]) << c.rate << " " << c.depth << " " << c.sweepRate << " " << i;
            ASSERT_EQ(wr[i], nr[i]) << c.rate << " " << c.depth << " " << c.sweepRate << " " << i;
        }
        for (int v = 0; v < 4; ++v) EXPECT_EQ(wide.classicPhases[v], narrow.classicPhases[v]);
        EXPECT_EQ(wide.blend.current, 0.0f); // back to classic at the end
    }
}

TEST_P(ChorusWideForms, PhasesTurningInsideAGroupOfEightRenderAsOnTwoDoubleLanes) {
    // The wide sweeps step eight phases at a time and take the step back only
    // where one of them comes to a whole turn. Phases started so that a voice
    // turns at each place within a group of eight, on the first and the last
    // sample of a chunk, in its last groups, and (with a step of exactly
    // 2^-10 of a turn, 46.875 Hz at 48 kHz) lands on 1
    // itself: the same bits and phases as on two-double lanes. The sweep is
    // deeper than the controls allow, so a phase of 1 left unturned (whose
    // sine is about 2e-7, not 0) moves its delay.
    constexpr float kStep = 0x1p-10f;
    const struct {
        float sweepRate;
        float phases[4];
        int block;
    } cases[] = {
        // Voice v turns after 1 + v (then 5 + v) steps of 2^-10.
        {46.875f, {1.0f - kStep, 1.0f - 2 * kStep, 1.0f - 3 * kStep, 1.0f - 4 * kStep}, 64},
        {46.875f, {1.0f - 5 * kStep, 1.0f - 6 * kStep, 1.0f - 7 * kStep, 1.0f - 8 * kStep}, 64},
        // One voice lands on 1 with a group's last step, the others far from
        // a turn: the end of the first group, of the last but one, and of the
        // chunk.
        {46.875f, {1.0f - 8 * kStep, 0.75f, 0.5f, 0.25f}, 64},
        {46.875f, {0.25f, 0.75f, 1.0f - 56 * kStep, 0.5f}, 64},
        {46.875f, {0.5f, 0.25f, 0.75f, 1.0f - 64 * kStep}, 64},
        // Turns on the chunk's first and last sample and in its last group.
        {46.875f, {1.0f - 64 * kStep, 1.0f - 57 * kStep, 1.0f - kStep, 1.0f - 49 * kStep}, 64},
        // Blocks that leave samples after the last whole group of eight.
        {46.875f, {1.0f - 12 * kStep, 1.0f - 9 * kStep, 1.0f - 23 * kStep, 1.0f - 16 * kStep}, 19},
        // Turns in the second group of eight of sixteen taken together, in
        // blocks of a group of sixteen and one of eight.
        {46.875f, {1.0f - 9 * kStep, 1.0f - 16 * kStep, 1.0f - 13 * kStep, 1.0f - 47 * kStep}, 40},
        // A step that is no power of two: the phases come near 1 without
        // landing on it.
        {30.0f, {0.9995f, 0.99975f, 0.999f, 0.998f}, 64},
        {30.0f, {0.99999994f, 0.0f, 0.5f, 0.9999f}, 24},
    };
    for (const auto& c : cases) {
        const int n = 2048;
        const std::vector<float> x = sawWithNoise(static_cast<std::size_t>(n), 5, 29);
        Chorus wide = makeChorus(48000.0, 1.5f, 0), narrow = makeChorus(48000.0, 1.5f, 0);
        for (Chorus* ch : {&wide, &narrow}) {
            ch->rate = c.sweepRate;
            std::copy(std::begin(c.phases), std::end(c.phases), ch->classicPhases);
        }
        wide.setSimdLevel(GetParam());
        narrow.setSimdLevel(SimdLevel::Sse2);
        std::vector<float> wl = x, wr = x, nl = x, nr = x;
        for (int i = 0; i < n; i += c.block) {
            const int block = std::min(n - i, c.block);
            wide.process(wl.data() + i, wr.data() + i, block);
            narrow.process(nl.data() + i, nr.data() + i, block);
            for (int v = 0; v < 4; ++v)
                ASSERT_EQ(wide.classicPhases[v], narrow.classicPhases[v]) << c.phases[0] << " " << v << " " << i;
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(wl[i], nl[i]) << c.phases[0] << " " << i;
            ASSERT_EQ(wr[i], nr[i]) << c.phases[0] << " " << i;
        }
    }
}

TEST_P(ChorusAtLevel, ShortestDelaysReadAcrossTheEndOfTheLines) {
    // Every voice at the bottom of a sweep deeper than the controls allow, so
    // every delay is held at 2 samples, while the write position passes the
    // end of the lines at each place of a group of sixteen (or eight) samples:
    // blocks of one sample and one longer block, in each form, read the same
    // taps (and only taps inside the lines).
    for (int before = 1; before <= 16; ++before) {
        Chorus single = makeChorus(48000.0, 1.5f, 0), longer = makeChorus(48000.0, 1.5f, 0);
        for (Chorus* c : {&single, &longer}) {
            c->setSimdLevel(GetParam());
            for (std::int32_t i = 0; i < c->lineLength; ++i)
                c->writeSample(i, static_cast<float>(i % 13) * 0.1f, static_cast<float>(i % 11) * -0.1f);
            std::fill(std::begin(c->classicPhases), std::end(c->classicPhases), 0.75f);
            c->writeIndex = c->lineLength - before;
        }
        std::vector<float> x(24);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.05f * static_cast<float>(i);
        std::vector<float> sl = x, sr = x, ll = x, lr = x;
        for (std::size_t k = 0; k < x.size(); ++k) single.process(sl.data() + k, sr.data() + k, 1);
        longer.process(ll.data(), lr.data(), static_cast<int>(x.size()));
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(sl[i], ll[i]) << before << " " << i;
            ASSERT_EQ(sr[i], lr[i]) << before << " " << i;
        }
    }
}

TEST_P(ChorusAtLevel, FallingPhasesFromAboveATurnRenderAsSampleBySample) {
    // A negative sweep rate steps the phases down. Started just above a
    // whole turn, a phase takes the step back on its first step, though the
    // last step of its group (four, eight or sixteen samples) would leave it
    // below 1 without it. Blocks of one sample step one at a time; a long
    // block must give the same bits and phases.
    const struct {
        float sweepRate;
        float phases[4];
    } cases[] = {
        {-30.0f, {1.001f, 1.0001f, 0.5f, 1.0015f}},
        {-46.875f, {0.25f, 1.0f, 1.004f, 1.0f + 0x1p-10f}},
    };
    for (const auto& c : cases) {
        const int n = 200;
        const std::vector<float> x = sawWithNoise(static_cast<std::size_t>(n), 7, 29);
        Chorus single = makeChorus(48000.0, 1.5f, 0), longer = makeChorus(48000.0, 1.5f, 0);
        for (Chorus* ch : {&single, &longer}) {
            ch->setSimdLevel(GetParam());
            ch->rate = c.sweepRate;
            std::copy(std::begin(c.phases), std::end(c.phases), ch->classicPhases);
        }
        std::vector<float> sl = x, sr = x, ll = x, lr = x;
        for (int k = 0; k < n; ++k) single.process(sl.data() + k, sr.data() + k, 1);
        longer.process(ll.data(), lr.data(), n);
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ(single.classicPhases[v], longer.classicPhases[v]) << c.sweepRate << " " << v;
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(sl[i], ll[i]) << c.sweepRate << " " << i;
            ASSERT_EQ(sr[i], lr[i]) << c.sweepRate << " " << i;
        }
    }
}

TEST_P(ChorusAtLevel, PartialAndMovingMixRendersAsSampleBySample) {
    // Long blocks finish the classic voices' outputs a group of samples at a
    // time where the classic voices play alone; blocks of one sample mix one
    // at a time. With a mix below 1 the dry input shows in every output, and a new
    // mix ramps over 5 ms inside the blocks; both kinds of blocks, with the
    // reads of every level, give the same bits, also across a mode switch
    // (where the outputs mix from the wet sums). A mode's voices run for whole
    // blocks, so the long blocks end where the 10 ms cross-fades end.
    const int block = 441; // 10 ms, not a whole number of chunks or of eight samples
    const int n = 50 * block;
    const std::vector<float> x = sawWithNoise(static_cast<std::size_t>(n), 11, 23);
    Chorus single = makeChorus(44100.0, 0.6f, 0), longer = makeChorus(44100.0, 0.6f, 0);
    std::vector<float> sl = x, sr = x, ll = x, lr = x;
    for (Chorus* c : {&single, &longer}) {
        c->rate = 3.0f;
        c->setSimdLevel(GetParam());
        c->mix.request(0.3f);
    }
    for (int i = 0; i < n; i += block) {
        const int len = block;
        if (i >= n / 4) single.mix.request(0.8f), longer.mix.request(0.8f);
        single.mode = longer.mode = i >= n / 2 && i < 3 * n / 4 ? 1u : 0u;
        for (int k = 0; k < len; ++k) single.process(sl.data() + i + k, sr.data() + i + k, 1);
        longer.process(ll.data() + i, lr.data() + i, len);
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(sl[i], ll[i]) << i;
        ASSERT_EQ(sr[i], lr[i]) << i;
    }
    EXPECT_NE(ll[n / 8], 0.0f);
}

TEST_P(ChorusAtLevel, EnsemblePhasesTurningInsideAGroupRenderAsSampleBySample) {
    // Long blocks step the ensemble's three phases side by side, four samples
    // at a time, and take the step back by 2 pi lane by lane; blocks of one
    // sample step each phase alone. Phases started so that the voices turn
    // at different places of a group, at a chunk's first and last sample and
    // in a block's last samples: the same bits and phases.
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    const float step0 = kTwoPi * 0.5f / 48000.0f; // voice 0's step, about
    const struct {
        float phases[3];
        int block;
    } cases[] = {
        {{kTwoPi - 1.5f * step0, kTwoPi - 1e-4f, 0.5f}, 64},
        {{kTwoPi - 2.5f * step0, 1.0f, kTwoPi - 3.5e-5f}, 64},
        {{kTwoPi - 63.5f * step0, kTwoPi - 0.5f * step0, kTwoPi - 1e-6f}, 64},
        {{kTwoPi - 9.5f * step0, kTwoPi - 2e-4f, kTwoPi - 1.3e-4f}, 19},
        {{0.0f, kTwoPi - 1e-7f, 6.2831f}, 7},
    };
    for (const auto& c : cases) {
        const int n = 512;
        const std::vector<float> x = sawWithNoise(static_cast<std::size_t>(n), 13, 37);
        Chorus single = makeChorus(48000.0, 0.5f, 1), longer = makeChorus(48000.0, 0.5f, 1);
        for (Chorus* ch : {&single, &longer}) {
            ch->setSimdLevel(GetParam());
            ch->blend.jump(1.0f); // all ensemble from the start
            ch->previousMode = 1;
            std::copy(std::begin(c.phases), std::end(c.phases), ch->ensemblePhases);
        }
        std::vector<float> sl = x, sr = x, ll = x, lr = x;
        for (int i = 0; i < n; i += c.block) {
            const int block = std::min(n - i, c.block);
            for (int k = 0; k < block; ++k) single.process(sl.data() + i + k, sr.data() + i + k, 1);
            longer.process(ll.data() + i, lr.data() + i, block);
            for (int v = 0; v < 3; ++v)
                ASSERT_EQ(single.ensemblePhases[v], longer.ensemblePhases[v]) << c.phases[0] << " " << v << " " << i;
        }
        for (int v = 0; v < 3; ++v) {
            if (c.phases[v] > kTwoPi - 0.01f) {
                EXPECT_LT(longer.ensemblePhases[v], 0.1f) << v; // it turned
            }
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(sl[i], ll[i]) << c.phases[0] << " " << i;
            ASSERT_EQ(sr[i], lr[i]) << c.phases[0] << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ChorusAtLevel, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);
INSTANTIATE_TEST_SUITE_P(Levels, ChorusWideForms, orvanta::test::kWideSimdLevels, orvanta::test::simdLevelName);

} // namespace chorus_test
} // namespace
