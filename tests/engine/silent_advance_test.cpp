// The effect units' phases at rest jump over stretches of additions at once;
// they must land on the very bits the sample-by-sample loop gives.
#include "engine/dsp/common/denormal_guard.h"
#include "engine/dsp/effects/silent_advance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>

namespace {
namespace silent_advance_test {

using lumo::dsp::advanceWrappedPhase;
using lumo::dsp::skipAdditions;

namespace {

float stepByStep(float phase, float increment, float period, int frames) {
    for (int i = 0; i < frames; ++i) {
        phase += increment;
        if (phase >= period) phase -= period;
    }
    return phase;
}

template <class T>
T additions(T x, T increment, int steps) {
    for (int i = 0; i < steps; ++i) x += increment;
    return x;
}

void expectSameBits(float expected, float got, const char* what, float phase, float increment, int frames) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(expected), std::bit_cast<std::uint32_t>(got))
        << what << ": phase " << phase << " increment " << increment << " frames " << frames << " expected "
        << expected << " got " << got;
}

} // namespace

TEST(SilentAdvance, WrappedPhaseMatchesTheLoopBitForBit) {
    const float twoPi = 6.2831855f;
    struct Case {
        float phase, increment, period;
        int frames;
    } cases[] = {
        {0.0f, 1.0f / 48000.0f, 1.0f, 64},          // from zero through many binades
        {0.4999f, 2.5f / 48000.0f, 1.0f, 64},       // across 0.5
        {0.99995f, 5.0f / 44100.0f, 1.0f, 64},      // across the wrap
        {0.25f, 0.1f / 1536000.0f, 1.0f, 100000},   // slow: long stretches
        {0.75f, std::ldexp(1.0f, -25), 1.0f, 64},   // a tie at 0.5 ulp: never moves from an even mantissa
        {std::nextafter(0.75f, 1.0f), std::ldexp(1.0f, -25), 1.0f, 64},  // odd mantissa: one step, then still
        {0.5f, 3.0f * std::ldexp(1.0f, -25), 1.0f, 4096},                // 1.5 units: ties every step
        {0.6f, std::ldexp(1.0f, -30), 1.0f, 64},    // below half a unit: stays
        {5.0f, 0.2f * twoPi / 48000.0f, twoPi, 30000},  // a period inside a binade
        {0.3f, 0.7f, 1.0f, 64},                     // larger than a binade
        {0.3f, 1.0f, 1.0f, 8},                      // a whole period per step
        {0.0f, 0.0f, 1.0f, 64},                     // no increment
        {1e-40f, 1.0f / 48000.0f, 1.0f, 64},        // a denormal start
    };
    for (const Case& c : cases) {
        for (const int frames : {0, 1, 2, 3, 5, c.frames}) {
            float p = c.phase;
            advanceWrappedPhase(p, c.increment, c.period, frames);
            expectSameBits(stepByStep(c.phase, c.increment, c.period, frames), p, "table", c.phase, c.increment,
                           frames);
        }
    }

    // Random phases, rates and lengths as the units use them, with and
    // without denormals flushed.
    for (const bool flush : {false, true}) {
        std::mt19937 rng(flush ? 7u : 11u);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::uniform_int_distribution<int> length(1, 700);
        for (int i = 0; i < 20000; ++i) {
            const float period = i % 3 == 0 ? twoPi : 1.0f;
            const float phase = unit(rng) * period;
            const float rate = std::exp2(unit(rng) * 18.0f - 12.0f);  // 1/4096 .. 64 Hz
            const float increment = (i % 3 == 0 ? twoPi : 1.0f) * rate / 48000.0f;
            const int frames = length(rng);
            float p = phase;
            float expected = 0.0f;
            {
                std::unique_ptr<lumo::dsp::ScopedFlushDenormals> guard;
                if (flush) guard = std::make_unique<lumo::dsp::ScopedFlushDenormals>();
                advanceWrappedPhase(p, increment, period, frames);
                expected = stepByStep(phase, increment, period, frames);
            }
            expectSameBits(expected, p, flush ? "random, flushed" : "random", phase, increment, frames);
            if (std::bit_cast<std::uint32_t>(expected) != std::bit_cast<std::uint32_t>(p)) return;
        }
    }
}

// Four phases at once: each lane lands where its own loop does, whether the
// lanes all jump, some fall back to the one-phase form (a wrap, a binade
// crossed, a phase not below the period, no usable increment), or the length
// is outside what the lanes take.
TEST(SilentAdvance, FourPhasesMatchTheLoopBitForBit) {
    const float twoPi = 6.2831855f;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float phases[4];
        float increments[4];
        float period;
    } cases[] = {
        {{0.1f, 0.35f, 0.6f, 0.85f}, {2e-5f, 2e-5f, 2e-5f, 2e-5f}, 1.0f},          // the classic sweep, mid-binade
        {{0.0f, 0.25f, 0.5f, 0.75f}, {2e-5f, 2e-5f, 2e-5f, 2e-5f}, 1.0f},          // one lane from zero
        {{0.2499f, 0.4999f, 0.7499f, 0.9999f}, {1e-5f, 1e-5f, 1e-5f, 1e-5f}, 1.0f}, // binade ends and the wrap
        {{0.3f, 0.6f, 0.9f, 0.95f}, {0.7f, 1.0f, 0.01f, 0.0f}, 1.0f},              // large, whole and no steps
        {{1.0f, 5.0f, -0.25f, 1e-40f}, {1e-5f, 1e-5f, 1e-5f, 1e-5f}, 1.0f},        // not below the period, negative, denormal
        {{0.5f, 0.5f, 0.5f, 0.5f}, {nan, inf, -1e-5f, 1e-30f}, 1.0f},              // unusable and tiny increments
        {{0.75f, std::nextafter(0.75f, 1.0f), 0.5f, 0.6f},
         {std::ldexp(1.0f, -25), std::ldexp(1.0f, -25), 3.0f * std::ldexp(1.0f, -25), std::ldexp(1.0f, -30)},
         1.0f},                                                                      // ties and steps below a unit
        {{0.5f, 1.0471976f, 0.4487989f, 6.28f}, {6.5e-5f, 4.1e-5f, 2.5e-5f, 6.5e-5f}, twoPi},  // the ensemble's
        {{nan, 0.5f, 0.5f, 0.5f}, {1e-5f, 1e-5f, 1e-5f, 1e-5f}, 1.0f},             // a NaN phase stays alone
    };
    for (const Case& c : cases) {
        for (const int frames : {0, 1, 2, 3, 5, 64, 255, 256, 257, 4096}) {
            float p[4];
            std::copy(std::begin(c.phases), std::end(c.phases), p);
            lumo::dsp::advanceWrappedPhases4(p, c.increments, c.period, frames);
            for (int lane = 0; lane < 4; ++lane)
                expectSameBits(stepByStep(c.phases[lane], c.increments[lane], c.period, frames), p[lane], "table",
                               c.phases[lane], c.increments[lane], frames);
        }
    }

    for (const bool flush : {false, true}) {
        std::mt19937 rng(flush ? 17u : 23u);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::uniform_int_distribution<int> length(1, 300);
        for (int i = 0; i < 20000; ++i) {
            const float period = i % 3 == 0 ? twoPi : 1.0f;
            const bool oneRate = i % 2 == 0;  // the classic voices: one increment, phases a quarter apart
            float phases[4];
            float increments[4];
            const float start = unit(rng);
            const float rate = std::exp2(unit(rng) * 18.0f - 12.0f);
            for (int lane = 0; lane < 4; ++lane) {
                const float q = oneRate ? start + 0.25f * static_cast<float>(lane) : unit(rng);
                phases[lane] = (q >= 1.0f ? q - 1.0f : q) * period;
                const float laneRate = oneRate ? rate : std::exp2(unit(rng) * 18.0f - 12.0f);
                increments[lane] = period * laneRate / 48000.0f;
            }
            const int frames = length(rng);
            float p[4];
            std::copy(std::begin(phases), std::end(phases), p);
            float expected[4];
            {
                std::unique_ptr<lumo::dsp::ScopedFlushDenormals> guard;
                if (flush) guard = std::make_unique<lumo::dsp::ScopedFlushDenormals>();
                lumo::dsp::advanceWrappedPhases4(p, increments, period, frames);
                for (int lane = 0; lane < 4; ++lane)
                    expected[lane] = stepByStep(phases[lane], increments[lane], period, frames);
            }
            for (int lane = 0; lane < 4; ++lane) {
                expectSameBits(expected[lane], p[lane], flush ? "random, flushed" : "random", phases[lane],
                               increments[lane], frames);
                if (std::bit_cast<std::uint32_t>(expected[lane]) != std::bit_cast<std::uint32_t>(p[lane])) return;
            }
        }
    }
}

TEST(SilentAdvance, SkippedAdditionsStopAtTheBinadeAndTheBound) {
    // float and double alike: the steps taken are the steps one by one.
    const float fx = 0.5f;
    float f = fx;
    const int fTaken = skipAdditions(f, 1e-4f, 1.0f, 1 << 20);
    EXPECT_GT(fTaken, 4000);  // about 0.5 / 1e-4 steps fit below 1
    EXPECT_LT(f, 1.0f);
    EXPECT_GE(f + 1e-4f, 1.0f) << "no further step fits below the bound";
    EXPECT_EQ(std::bit_cast<std::uint32_t>(additions(fx, 1e-4f, fTaken)), std::bit_cast<std::uint32_t>(f));

    const double dx = 0.2123456789;
    double d = dx;
    const int dTaken = skipAdditions(d, 1.0 / 3.0 / 48000.0, 1.0, 500);
    EXPECT_EQ(dTaken, 500);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(additions(dx, 1.0 / 3.0 / 48000.0, 500)), std::bit_cast<std::uint64_t>(d));

    // A bound inside the binade: stops below it.
    float g = 4.0f;
    const int gTaken = skipAdditions(g, 0.001f, 6.2831855f, 1 << 20);
    EXPECT_LT(g, 6.2831855f);
    EXPECT_GE(g + 0.001f, 6.2831855f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(additions(4.0f, 0.001f, gTaken)), std::bit_cast<std::uint32_t>(g));

    // Nothing it cannot prove: zero, NaN, negative or infinite increments.
    for (const float inc : {0.0f, -1e-3f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        float x = 0.5f;
        EXPECT_EQ(skipAdditions(x, inc, 1.0f, 64), 0) << inc;
        EXPECT_EQ(x, 0.5f);
    }
    float zero = 0.0f;
    EXPECT_EQ(skipAdditions(zero, 1e-3f, 1.0f, 64), 0) << "zero is in no binade";
}

} // namespace silent_advance_test
} // namespace
