#include "engine/dsp/effects/stutter.h"
#include "fx_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {
namespace stutter_test {

using namespace lumo::dsp;

namespace {

constexpr double kRate = 48000.0;
constexpr double kSpb = 24000.0; // samples per beat at 120 BPM
constexpr std::int64_t kBar = 96000;

// The unit with its parameters at the defaults of the parameter table: a
// one-beat window on the last beat of every bar, 1/16 grid, Insert, mix 1.
std::unique_ptr<Stutter> makeStutter() {
    auto s = std::make_unique<Stutter>();
    s->mix.request(1.0f);
    s->prepare(kRate);
    s->inactive = false;
    s->setSeed(0x1234u);
    return s;
}

// Every sample tells where it came from (exact in float up to 2^24 samples).
std::vector<float> ramp(std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(i + 1) / 1024.0f;
    return x;
}

// Runs the unit over x as a host playing from sample `start` at 120 BPM, in
// blocks of `block` frames; `before` may change settings before each block.
std::vector<float> render(Stutter& s, const std::vector<float>& x, std::int64_t start, int block,
                          const std::function<void(std::int64_t)>& before = {}) {
    std::vector<float> l = x, r = x;
    for (std::size_t i = 0; i < x.size();) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - i));
        const std::int64_t t = start + static_cast<std::int64_t>(i);
        if (before) before(t);
        s.beatPosition = static_cast<double>(t) / kSpb;
        s.process(l.data() + i, r.data() + i, n);
        i += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(l, r);
    return l;
}

// What the capture holds at position p (samples from the capture start cs).
float captured(const std::vector<float>& x, std::int64_t cs, double p) {
    const double fl = std::floor(p);
    const auto i = static_cast<std::int64_t>(fl);
    const float a = x[static_cast<std::size_t>(cs + i)], b = x[static_cast<std::size_t>(cs + i + 1)];
    return a + (b - a) * static_cast<float>(p - fl);
}

} // namespace

TEST(Stutter, DefaultsRepeatTheFirstSixteenthOfEveryLastBeat) {
    // Window [72000, 96000) in every bar; its first 6,000 samples play live
    // and are captured; the three steps after them replay the capture. Each
    // change of what is heard fades over F = 144 samples.
    auto s = makeStutter();
    const auto x = ramp(3 * kBar);
    const auto y = render(*s, x, 0, 64);
    const std::int64_t fade = 144;
    for (std::int64_t bar = 0; bar < 3; ++bar) {
        const std::int64_t w = bar * kBar + 72000;
        for (std::int64_t t = bar * kBar + (bar > 0 ? fade : 0); t < w + 6000; ++t)
            ASSERT_EQ(y[t], x[t]) << "live at " << t;
        for (std::int64_t step = 1; step < 4; ++step)
            for (std::int64_t o = fade; o < 6000; ++o)
                ASSERT_EQ(y[w + 6000 * step + o], x[w + o]) << "bar " << bar << " step " << step << " offset " << o;
    }
    // The seam into the first repeat starts on the live sound and ends on the capture.
    EXPECT_NE(y[78000], x[78000]);
    EXPECT_NEAR(y[78000], x[78000], 0.1f * (x[78000] - x[72000]));
}

TEST(Stutter, RepeatsPitchReverseAndDecay) {
    struct Case {
        const char* name;
        float pitch;
        std::int32_t reverse;
        float decay;
        double grid; // beats
        std::int32_t repeats;
    };
    const Case cases[] = {
        {"plain", 0.0f, 0, 0.0f, 0.25, 0},
        {"octave down per repeat, floor 1/16", -12.0f, 0, 0.0f, 0.125, 0},
        {"all reversed", 0.0f, 2, 0.0f, 0.25, 0},
        {"alternate", 0.0f, 1, 0.0f, 0.25, 0},
        {"decay half", 0.0f, 0, 0.5f, 0.25, 0},
        {"everything", -12.0f, 1, 0.5f, 0.125, 0},
        {"one repeat per capture", 0.0f, 1, 0.25f, 0.25, 1},
        {"two repeats, fifth down", -7.0f, 2, 0.0f, 0.125, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = makeStutter();
        s->pitch = c.pitch;
        s->reverse = c.reverse;
        s->decay = c.decay;
        s->grid = c.grid;
        s->repeats = c.repeats;
        const auto x = ramp(kBar);
        const auto y = render(*s, x, 0, 64);
        const auto len = static_cast<std::int64_t>(c.grid * kSpb);
        const std::int64_t w = 72000, fade = std::min<std::int64_t>(len / 4, 144);
        for (std::int64_t step = 0; step < 24000 / len; ++step) {
            const std::int64_t group = c.repeats + 1;
            const std::int64_t captureStep = c.repeats > 0 ? step - step % group : 0;
            const std::int64_t n = step - captureStep;
            const std::int64_t cs = w + captureStep * len;
            const double speed = std::max(0.0625, std::exp2(c.pitch * static_cast<double>(n) / 12.0));
            const bool reversed = c.reverse == 2 || (c.reverse == 1 && n % 2 == 1);
            const float gain = std::pow(1.0f - c.decay, static_cast<float>(n));
            for (std::int64_t o = fade; o < len; ++o) {
                const std::int64_t t = w + step * len + o;
                if (n == 0) {
                    ASSERT_EQ(y[t], x[t]) << "capture step " << step;
                    continue;
                }
                const double p = reversed ? static_cast<double>(len - 1) - static_cast<double>(o) * speed
                                          : static_cast<double>(o) * speed;
                ASSERT_FLOAT_EQ(y[t], captured(x, cs, p) * gain) << "step " << step << " offset " << o;
            }
        }
    }
}

TEST(Stutter, RampHalvesStepsDownToASixteenthOfTheGrid) {
    // Ramp 0.5 on the 6,000-sample grid: steps of 6000, 3000, 1500, 750, then
    // 375 (G / 16) each. Every step replays the capture from its start.
    auto s = makeStutter();
    s->ramp = 0.5f;
    const auto x = ramp(kBar);
    const auto y = render(*s, x, 0, 64);
    const std::int64_t w = 72000;
    std::vector<std::int64_t> starts = {0, 6000, 9000, 10500, 11250};
    while (starts.back() + 375 < 24000) starts.push_back(starts.back() + 375);
    for (std::size_t k = 1; k + 1 < starts.size(); ++k) {
        const std::int64_t len = starts[k + 1] - starts[k];
        const std::int64_t fade = std::min<std::int64_t>(len / 4, 144);
        for (std::int64_t o = fade; o < len; ++o) ASSERT_EQ(y[w + starts[k] + o], x[w + o]) << "step " << k << " offset " << o;
    }
}

TEST(Stutter, TinyRampsNeitherDivideByZeroNorOverflow) {
    // Ramps too small to shorten any step act as no ramp: the step count of
    // the shrinking part is computed in double and capped, never from a zero
    // logarithm or into an overflowing integer.
    auto plain = makeStutter();
    const auto x = ramp(kBar + 1000);
    const auto want = render(*plain, x, 0, 64);
    for (float r : {1e-40f, 1e-30f, 1e-12f, 5e-8f}) {
        auto s = makeStutter();
        s->ramp = r;
        EXPECT_EQ(render(*s, x, 0, 64), want) << r;
    }
    // Just above the threshold the shrinking part has about 1.4e7 steps and
    // the steps differ from plain ones by far less than a sample here.
    auto s = makeStutter();
    s->ramp = 2e-7f;
    const auto y = render(*s, x, 0, 64);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < y.size(); ++i) differing += y[i] != want[i];
    EXPECT_LT(differing, 10u);
}

TEST(Stutter, ChanceDependsOnlyOnSeedAndInterval) {
    const auto x = ramp(16 * kBar);
    for (std::uint32_t seed : {7u, 0xDEADBEEFu}) {
        auto a = makeStutter(), b = makeStutter();
        a->chance = b->chance = 0.5f;
        a->setSeed(seed);
        b->setSeed(seed);
        const auto ya = render(*a, x, 0, 64);
        EXPECT_EQ(render(*b, x, 0, 77), ya); // the same song position decides the same way
        int stuttered = 0;
        for (std::int64_t k = 0; k < 16; ++k) {
            const std::int64_t t = k * kBar + 72000 + 6000 + 1000; // inside the first repeat
            const bool want = 0.5f > Stutter::chanceFor(seed, k);
            EXPECT_EQ(ya[t] != x[t], want) << "seed " << seed << " bar " << k;
            stuttered += want;
        }
        EXPECT_GT(stuttered, 0);
        EXPECT_LT(stuttered, 16);
    }
    for (std::int64_t k = 0; k < 100; ++k) {
        const float d = Stutter::chanceFor(99u, k);
        ASSERT_GE(d, 0.0f);
        ASSERT_LT(d, 1.0f);
        EXPECT_EQ(d, Stutter::chanceFor(99u, k));
    }
    EXPECT_NE(Stutter::chanceFor(1u, 5), Stutter::chanceFor(2u, 5));
}

TEST(Stutter, ModesOutsideAndInsideTheWindow) {
    const auto x = ramp(kBar);
    {   // Gate: silence outside the window, only the repeats inside.
        auto s = makeStutter();
        s->mode = 2;
        const auto y = render(*s, x, 0, 64);
        for (std::int64_t t = 0; t < 78000; ++t) ASSERT_EQ(y[t], 0.0f) << t;
        for (std::int64_t o = 144; o < 6000; ++o) ASSERT_EQ(y[78000 + o], x[72000 + o]);
    }
    {   // Mix: the input everywhere, the repeats added on top.
        auto s = makeStutter();
        s->mode = 0;
        const auto y = render(*s, x, 0, 64);
        for (std::int64_t t = 0; t < 78000; ++t) ASSERT_EQ(y[t], x[t]) << t;
        for (std::int64_t o = 144; o < 6000; ++o) ASSERT_EQ(y[78000 + o], x[78000 + o] + x[72000 + o]);
    }
}

TEST(Stutter, StartingInsideTheCaptureStepGivesNoRepeats) {
    auto s = makeStutter();
    const auto x = ramp(kBar);
    const std::int64_t start = 74400; // beat 3.1: inside the capture step
    std::vector<float> part(x.begin() + start, x.end());
    const auto y = render(*s, part, start, 64);
    EXPECT_EQ(y, part);
}

TEST(Stutter, GridStepsLongerThanFourSecondsDisableIt) {
    // 20 BPM: a 1/4 grid step is 3 s (usable), a one-bar step 12 s (not).
    for (const auto& [grid, stutters] : {std::pair{1.0, true}, std::pair{4.0, false}}) {
        auto s = makeStutter();
        s->tempo = 20.0;
        s->grid = grid;
        s->interval = 16.0; // a window on the last bar of four: beats 12..16
        s->offset = 12.0;
        s->length = 4.0;
        const double spb = 60.0 / 20.0 * kRate;
        const auto total = static_cast<std::size_t>(16.0 * spb);
        const auto x = ramp(total);
        std::vector<float> l = x, r = x;
        for (std::size_t i = 0; i < total; i += 64) {
            s->beatPosition = static_cast<double>(i) / spb;
            s->process(l.data() + i, r.data() + i, static_cast<int>(std::min<std::size_t>(64, total - i)));
        }
        EXPECT_EQ(l != x, stutters) << grid;
    }
}

TEST(Stutter, HoldRepeatsFromTheNextGridStepUntilReleased) {
    // Chance 0: the interval rule never opens a window. Hold from sample
    // 10,000 starts a window at the next sixteenth, 12,000; its first step is
    // captured and every later one repeats it, until hold goes off at 40,000.
    auto s = makeStutter();
    s->chance = 0.0f;
    const auto x = ramp(60000);
    const auto y = render(*s, x, 0, 64, [&](std::int64_t t) { s->hold = t >= 9984 && t < 39936; });
    for (std::int64_t t = 0; t < 18000; ++t) ASSERT_EQ(y[t], x[t]) << t;
    for (std::int64_t step = 1; step < 4; ++step)
        for (std::int64_t o = 144; o < 6000; ++o) ASSERT_EQ(y[12000 + 6000 * step + o], x[12000 + o]);
    for (std::int64_t t = 39936 + 144; t < 60000; ++t) ASSERT_EQ(y[t], x[t]) << t;
    EXPECT_EQ(s->holdCount, 1);
}

TEST(Stutter, ChangingPitchInsideARepeatContinuesFromTheSamePlace) {
    // At offset 3040 of the second repeat (a block boundary) the pitch drops
    // an octave per repeat: the repeat carries on from 3040 samples played,
    // now at 2^-2 of the speed, i.e. from capture position 760, moving a
    // quarter sample per sample.
    auto s = makeStutter();
    const auto x = ramp(kBar);
    const std::int64_t change = 72000 + 12000 + 3040;
    const auto y = render(*s, x, 0, 64, [&](std::int64_t t) { s->pitch = t >= change ? -12.0f : 0.0f; });
    const double played = 3040.0;
    for (std::int64_t k = 144; k < 2960; ++k) {
        const double p = played * 0.25 + 0.25 * static_cast<double>(k);
        ASSERT_FLOAT_EQ(y[change + k], captured(x, 72000, p)) << k;
    }
}

TEST(Stutter, OutputDoesNotDependOnTheBlockSize) {
    const auto x = ramp(3 * kBar);
    std::vector<float> first;
    for (int block : {64, 37, 1, 13}) {
        auto s = makeStutter();
        s->chance = 0.7f;
        s->pitch = -5.0f;
        s->reverse = 1;
        s->decay = 0.2f;
        s->ramp = 0.3f;
        s->repeats = 3;
        s->grid = 0.125;
        const auto y = render(*s, x, 1234, block);
        if (first.empty()) first = y;
        else EXPECT_EQ(y, first) << block;
    }
}

TEST(Stutter, ResetForgetsTheCaptureAndThePosition) {
    auto s = makeStutter();
    const auto x = ramp(kBar);
    render(*s, x, 0, 64);
    s->reset();
    EXPECT_EQ(s->capturedWindow, -1);
    EXPECT_EQ(s->currentWindow, Stutter::kNoStep);
    EXPECT_EQ(s->chanceWindow, -1);
    EXPECT_EQ(s->historyCount, 0);
    EXPECT_FALSE(s->hadPosition);
    auto fresh = makeStutter();
    EXPECT_EQ(render(*s, x, 0, 64), render(*fresh, x, 0, 64));
}

} // namespace stutter_test
} // namespace
