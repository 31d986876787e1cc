#include "engine/dsp/effects/delay.h"
#include "engine/dsp/effects/effect_chain.h"
#include "fx_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {
namespace delay_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;

namespace {

std::unique_ptr<Delay> makeDelay(double rate, float mix = 1.0f) {
    auto d = std::make_unique<Delay>();
    d->mix.request(mix);
    d->prepare(rate);
    d->inactive = false;
    return d;
}

void run(Delay& d, std::vector<float>& l, std::vector<float>& r) {
    fxtest::runBlocks([&](float* a, float* b, int n) { d.process(a, b, n); }, l, r);
}

// Indices of samples louder than the 1e-25 guard.
std::vector<std::pair<std::size_t, float>> echoes(const std::vector<float>& x) {
    std::vector<std::pair<std::size_t, float>> out;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > 1e-9f) out.emplace_back(i, x[i]);
    return out;
}

} // namespace

TEST(Delay, PingPongEchoesAlternateAndFallByTheFeedback) {
    // A left impulse: the left tap hears it after the left time; it is fed,
    // times the feedback, into the right line, heard there after the right
    // time, fed back into the left line, and so on.
    const struct { float tl, tr, fb; } cases[] = {{0.125f, 0.125f, 0.5f}, {0.125f, 0.1875f, 0.95f}, {0.25f, 0.0625f, 0.3f}};
    for (const auto& c : cases) {
        auto d = makeDelay(48000.0);
        d->setTimes(0.0, c.tl, c.tr);
        d->feedback = c.fb;
        const auto dl = static_cast<std::size_t>(std::lround(c.tl * 48000.0));
        const auto dr = static_cast<std::size_t>(std::lround(c.tr * 48000.0));
        const std::size_t n = 3 * (dl + dr) + 10;
        std::vector<float> l(n, 0.0f), r(n, 0.0f);
        l[0] = 1.0f;
        run(*d, l, r);
        const std::vector<std::pair<std::size_t, float>> wantL = {{dl, 1.0f}, {2 * dl + dr, c.fb * c.fb},
                                                                   {3 * dl + 2 * dr, c.fb * c.fb * c.fb * c.fb}};
        const std::vector<std::pair<std::size_t, float>> wantR = {
            {dl + dr, c.fb}, {2 * dl + 2 * dr, c.fb * c.fb * c.fb}, {3 * dl + 3 * dr, c.fb * c.fb * c.fb * c.fb * c.fb}};
        const auto gotL = echoes(l), gotR = echoes(r);
        ASSERT_EQ(gotL.size(), wantL.size()) << c.tl << "/" << c.tr;
        ASSERT_EQ(gotR.size(), wantR.size()) << c.tl << "/" << c.tr;
        for (std::size_t i = 0; i < wantL.size(); ++i) {
            EXPECT_EQ(gotL[i].first, wantL[i].first);
            EXPECT_NEAR(gotL[i].second, wantL[i].second, 1e-6f);
        }
        for (std::size_t i = 0; i < wantR.size(); ++i) {
            EXPECT_EQ(gotR[i].first, wantR[i].first);
            EXPECT_NEAR(gotR[i].second, wantR[i].second, 1e-6f);
        }
    }
}

TEST(Delay, TwoSecondsFitAtEveryRate) {
    for (double rate : {44100.0, 96000.0, 176400.0, 192000.0}) {
        auto d = makeDelay(rate);
        d->setTimes(0.0, 2.0f, 2.0f);
        d->feedback = 0.0f;
        const auto want = static_cast<std::size_t>(2.0 * rate);
        std::vector<float> l(want + 64, 0.0f), r(want + 64, 0.0f);
        l[0] = 1.0f;
        run(*d, l, r);
        const auto got = echoes(l);
        ASSERT_EQ(got.size(), 1u) << rate;
        EXPECT_EQ(got[0].first, want) << rate;
        EXPECT_FLOAT_EQ(got[0].second, 1.0f);
    }
}

TEST(Delay, SyncedTimesFollowTheTempo) {
    auto d = makeDelay(48000.0);
    d->tempo = 120.0;
    d->setTimes(0.5, 0.3f, 0.4f); // an eighth at 120 BPM
    EXPECT_FLOAT_EQ(d->timeLeft, 0.25f);
    EXPECT_FLOAT_EQ(d->timeRight, 0.25f);
    EXPECT_EQ(d->beats, 0.5);
    d->tempo = 20.0;
    d->setTimes(8.0, 0.3f, 0.4f); // two bars at 20 BPM would be 24 s
    EXPECT_FLOAT_EQ(d->timeLeft, 2.0f);
    d->setTimes(0.0, 0.3f, 0.4f);
    EXPECT_EQ(d->beats, 0.0);
    EXPECT_FLOAT_EQ(d->timeRight, 0.4f);

    // Through the dispatcher: sync on, division 1/8, at 120 BPM the echo sits
    // 12,000 samples late at 48 kHz.
    auto chain = std::make_unique<EffectChain>();
    chain->prepare(48000.0);
    auto w = fxtest::defaultWorking();
    w[ParamRow::delay_sync] = 1.0f;
    w[ParamRow::delay_mix] = 1.0f;
    w[ParamRow::delay_feedback] = 0.0f;
    std::vector<float> l(12100, 0.0f), r(12100, 0.0f);
    l[0] = 1.0f;
    fxtest::runBlocks([&](float* a, float* b, int n) {
        processEffectSlot(*chain, 3, w.data(), {120.0, -1.0}, a, b, n);
    }, l, r);
    const auto got = echoes(l);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 12000u);
}

namespace {

// A signal whose every sample tells where it came from (exact in float).
std::vector<float> ramp(std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(i + 1) / 1024.0f;
    return x;
}

} // namespace

TEST(DelayBeatRepeat, FreeRunningRepeatsReplayEverySecondSlice) {
    // Left time 10 ms = 480-sample slices at 48 kHz; fades last 480 / 4 = 120
    // samples. Slices 0, 2, ... are captured and pass live, 1, 3, ... replay them.
    auto d = makeDelay(48000.0);
    d->setTimes(0.0, 0.01f, 0.01f);
    d->repeats = 1;
    const auto x = ramp(4 * 480);
    auto l = x, r = x;
    run(*d, l, r);
    for (std::size_t slice = 0; slice < 4; ++slice) {
        for (std::size_t o = 120; o < 480; ++o) {
            const std::size_t i = slice * 480 + o;
            const float want = slice % 2 == 0 ? x[i] : x[(slice - 1) * 480 + o];
            ASSERT_EQ(l[i], want) << "slice " << slice << " offset " << o;
            ASSERT_EQ(r[i], want);
        }
    }
    // The seam into a repeat fades from the live sound into the capture's start.
    const std::size_t seam = 480;
    EXPECT_GT(l[seam], x[0]);
    EXPECT_LT(l[seam], x[seam]);
}

TEST(DelayBeatRepeat, GridSlicesFollowTheHostAndSkipASliceStartedMidway) {
    // Tempo 120, a sixteenth (0.25 beats) at 48 kHz: slices of 6,000 samples.
    // The host starts at beat 0.1, inside slice 0, which is therefore not
    // captured: slice 1 plays dry. Slice 2 is captured and slice 3 replays it.
    const double rate = 48000.0, spb = 24000.0;
    auto d = makeDelay(rate);
    d->tempo = 120.0;
    d->setTimes(0.25, 0.3f, 0.3f);
    d->repeats = 1;
    const std::int64_t start = 2400;
    const auto x = ramp(4 * 6000 - start);
    auto l = x, r = x;
    for (std::size_t i = 0; i < x.size(); i += 64) {
        d->beatPosition = static_cast<double>(start + static_cast<std::int64_t>(i)) / spb;
        const int n = static_cast<int>(std::min<std::size_t>(64, x.size() - i));
        d->process(l.data() + i, r.data() + i, n);
    }
    auto at = [&](std::int64_t t) { return static_cast<std::size_t>(t - start); };
    for (std::int64_t t = 6000; t < 18000; ++t) ASSERT_EQ(l[at(t)], x[at(t)]) << t; // slices 1 and 2: live
    for (std::int64_t t = 18000 + 1500; t < 24000; ++t) ASSERT_EQ(l[at(t)], x[at(t - 6000)]) << t;
}

TEST(DelayBeatRepeat, NoStaleContinuationAfterResetOrFewerRepeats) {
    // Repeats 3, 6,000-sample grid slices: slices 0..3 form group 0 and slice
    // 4 starts group 1. A reset inside group 0 clears the continuation; slice 4
    // is captured; then the repeat count drops to 2, which makes slice 5 the
    // third slice of group 1, a repeat whose first repeat never happened. It
    // must replay slice 4 (before the fix it read index -1 of the buffer).
    const double spb = 24000.0;
    auto d = makeDelay(48000.0);
    d->tempo = 120.0;
    d->setTimes(0.25, 0.3f, 0.3f);
    d->repeats = 3;
    const auto x = ramp(6 * 6000);
    auto l = x, r = x;
    for (std::size_t i = 0; i < x.size();) {
        if (i == 20000) d->reset();
        if (i == 30000) d->repeats = 2;
        // 64-frame blocks, cut at the reset and at the change of count.
        std::size_t next = std::min(i + 64, x.size());
        for (std::size_t cut : {std::size_t{20000}, std::size_t{30000}})
            if (i < cut && next > cut) next = cut;
        d->beatPosition = static_cast<double>(i) / spb;
        d->process(l.data() + i, r.data() + i, static_cast<int>(next - i));
        i = next;
    }
    for (std::size_t t = 30000 + 1500; t < 36000; ++t) ASSERT_EQ(l[t], x[t - 6000]) << t;
}

TEST(Delay, EchoMatchesThePerSampleLoopAtEveryDelay) {
    // The echo written out sample by sample (linear tap, cross feedback, the
    // mix ramp per sample) for delays from one sample up, with fractions,
    // line wraps and the mix moving.
    struct Case {
        double samplesLeft, samplesRight;
        int block;
    };
    const Case cases[] = {{1.0, 1.0, 64},    {1.5, 2.25, 17},  {2.0, 3.0, 100},  {63.0, 64.0, 64},
                          {64.5, 65.0, 333}, {199.7, 5.1, 64}, {1000.0, 999.5, 512}};
    const double rate = 1000.0; // a 2000-sample line: the runs below wrap it
    for (const Case& c : cases) {
        auto d = makeDelay(rate, 0.6f);
        d->timeLeft = static_cast<float>(c.samplesLeft / rate);
        d->timeRight = static_cast<float>(c.samplesRight / rate);
        d->feedback = 0.9f;
        const int n = d->lineLength;
        std::vector<float> lineL(static_cast<std::size_t>(n), 0.0f), lineR = lineL;
        SmoothedMix mix = d->mix;
        const double dl = std::clamp(rate * static_cast<double>(d->timeLeft), 1.0, double(n - 1));
        const double dr = std::clamp(rate * static_cast<double>(d->timeRight), 1.0, double(n - 1));
        const int il = static_cast<int>(dl), ir = static_cast<int>(dr);
        const float fl = static_cast<float>(dl - il), fr = static_cast<float>(dr - ir);
        int w = 0;
        const int total = 5000;
        std::vector<float> l(total, 0.0f), r(total, 0.0f);
        std::uint32_t seed = 3;
        for (int i = 0; i < total; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            if (i < 400 || (i / 700) % 3 == 0) (i % 2 ? l : r)[static_cast<std::size_t>(i)] = 0.5f * v;
        }
        for (int n0 = 0; n0 < total; n0 += c.block) {
            if (n0 >= 2000 && n0 < 2000 + c.block) {
                d->mix.request(0.9f);
                mix.request(0.9f);
            }
            const int m = std::min(c.block, total - n0);
            std::vector<float> el(l.begin() + n0, l.begin() + n0 + m), er(r.begin() + n0, r.begin() + n0 + m);
            mix.begin();
            for (int i = 0; i < m; ++i) {
                const float l0 = lineL[static_cast<std::size_t>((w - il + n) % n)];
                const float l1 = lineL[static_cast<std::size_t>((w - il - 1 + n) % n)];
                const float r0 = lineR[static_cast<std::size_t>((w - ir + n) % n)];
                const float r1 = lineR[static_cast<std::size_t>((w - ir - 1 + n) % n)];
                const float tapL = l0 + (l1 - l0) * fl, tapR = r0 + (r1 - r0) * fr;
                const float inL = el[static_cast<std::size_t>(i)], inR = er[static_cast<std::size_t>(i)];
                lineL[static_cast<std::size_t>(w)] = tapR * 0.9f + inL + 1e-25f;
                lineR[static_cast<std::size_t>(w)] = tapL * 0.9f + inR + 1e-25f;
                const float mv = mix.next();
                el[static_cast<std::size_t>(i)] = inL + (tapL - inL) * mv;
                er[static_cast<std::size_t>(i)] = inR + (tapR - inR) * mv;
                w = w + 1 == n ? 0 : w + 1;
            }
            d->process(l.data() + n0, r.data() + n0, m);
            ASSERT_EQ(d->writeIndex, w);
            for (int i = 0; i < m; ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(l[static_cast<std::size_t>(n0 + i)]),
                          std::bit_cast<std::uint32_t>(el[static_cast<std::size_t>(i)]))
                    << c.samplesLeft << " at " << n0 + i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(r[static_cast<std::size_t>(n0 + i)]),
                          std::bit_cast<std::uint32_t>(er[static_cast<std::size_t>(i)]))
                    << c.samplesRight << " at " << n0 + i;
            }
        }
        EXPECT_TRUE(std::equal(lineL.begin(), lineL.end(), d->lineLeft.begin()));
        EXPECT_TRUE(std::equal(lineR.begin(), lineR.end(), d->lineRight.begin()));
    }
}

} // namespace delay_test
} // namespace
