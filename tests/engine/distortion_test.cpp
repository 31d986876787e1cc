#include "engine/dsp/voice/distortion.h"

#include "engine/dsp/common/random.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace distortion_test {

using lumo::dsp::Distortion;
using lumo::dsp::DistortionMode;
using lumo::dsp::foldBack;

namespace {

// A distortion as a voice sets it for its first block.
Distortion makeDistortion(DistortionMode mode, float drive, float mix = 1.0f) {
    Distortion d;
    d.setFromRows(static_cast<float>(mode), drive, mix, 0.0f);
    return d;
}

std::vector<float> sweep(float from, float to, int n) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = from + (to - from) * static_cast<float>(i) / (n - 1);
    return x;
}

// The fold as reflections: at most 32 rounds of "above 1: 2 - u, then below
// -1: -2 - u", stopping inside -1..1.
float foldByReflections(float u) {
    for (int r = 0; r < 32; ++r) {
        if (u > 1.0f) u = 2.0f - u;
        if (u < -1.0f) u = -2.0f - u;
        if (u >= -1.0f && u <= 1.0f) break;
    }
    return u;
}

float hardClip(float u) { return u < -1.0f ? -1.0f : (u > 1.0f ? 1.0f : u); }

} // namespace

TEST(DistortionFoldBack, ClosedFormMatchesReflectionsExactly) {
    // Every float on a fine grid and random values where 32 reflections
    // converge (|u| up to about 129), bit for bit.
    for (int i = -1200000; i <= 1200000; ++i) {
        const float u = static_cast<float>(i) * 1e-4f;
        ASSERT_EQ(foldBack(u), foldByReflections(u)) << u;
    }
    lumo::dsp::XorShift32 rng{2024};
    for (int i = 0; i < 200000; ++i) {
        const float u = 125.0f * rng.bipolar();
        ASSERT_EQ(foldBack(u), foldByReflections(u)) << u;
    }
    EXPECT_EQ(foldBack(3.5f), -0.5f); // 3.5 -> -1.5 -> -0.5
    EXPECT_EQ(foldBack(3.0f), -1.0f);
    EXPECT_EQ(foldBack(-5.0f), -1.0f);
}

TEST(DistortionFoldBack, FoldsEveryInput) {
    // Beyond where the reflections stop, the triangle of period 4 goes on.
    struct Case { float u; float folded; };
    const Case cases[] = {
        {1000.5f, 0.5f},    // 1000 is 250 periods
        {1002.5f, -0.5f},
        {-4001.25f, -0.75f}, // -4001.25 + 4000 = -1.25 -> -2 + 1.25
        {1.0e9f, 0.0f},     // a multiple of 4
        {3.0e38f, 0.0f},
        {INFINITY, 0.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(foldBack(c.u), c.folded) << c.u;
    lumo::dsp::XorShift32 rng{5};
    for (int i = 0; i < 100000; ++i) {
        const float u = 1.0e6f * rng.bipolar();
        const float f = foldBack(u);
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
    }
}

// Each mode at full mix against its transfer curve, g = 15 drive + 1.
TEST(DistortionModes, TransferCurves) {
    struct Case { DistortionMode mode; float drive; float (*curve)(float x, float drive); };
    const Case cases[] = {
        {DistortionMode::SoftClip, 0.2f, [](float x, float d) { const float g = 15 * d + 1; return std::tanh(g * x) / g; }},
        {DistortionMode::SoftClip, 1.0f, [](float x, float d) { const float g = 15 * d + 1; return std::tanh(g * x) / g; }},
        {DistortionMode::HardClip, 0.5f, [](float x, float d) { const float g = 15 * d + 1; return hardClip(g * x) / g; }},
        {DistortionMode::FoldBack, 0.3f, [](float x, float d) { const float g = 15 * d + 1; return foldByReflections(g * x) / g; }},
        {DistortionMode::FoldBack, 1.0f, [](float x, float d) { const float g = 15 * d + 1; return foldByReflections(g * x) / g; }},
        // Bit crush: L = 252 (1 - drive) + 4 levels per unit, 256 at drive 0.001
        // (nearly), 4 at drive 1.
        {DistortionMode::BitCrush, 1.0f, [](float x, float) { return std::round(x * 4.0f) / 4.0f; }},
        {DistortionMode::BitCrush, 0.5f, [](float x, float) { return std::round(x * 130.0f) / 130.0f; }},
    };
    for (const Case& c : cases) {
        Distortion d = makeDistortion(c.mode, c.drive);
        auto x = sweep(-3.0f, 3.0f, 6001);
        const auto in = x;
        d.process(x.data(), static_cast<int>(x.size()), 0);
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_NEAR(x[i], c.curve(in[i], c.drive), 1e-6f)
                << "mode " << static_cast<int>(c.mode) << " drive " << c.drive << " x " << in[i];
        }
    }
}

TEST(DistortionModes, MixBlendsDryAndShaped) {
    Distortion d = makeDistortion(DistortionMode::HardClip, 1.0f, 0.25f);
    auto x = sweep(-1.0f, 1.0f, 101);
    const auto in = x;
    d.process(x.data(), 101, 1);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float shaped = hardClip(16.0f * in[i]) / 16.0f;
        ASSERT_NEAR(x[i], 0.75f * in[i] + 0.25f * shaped, 1e-6f) << in[i];
    }
}

TEST(DistortionModes, NoDriveLeavesEveryModeUntouched) {
    lumo::dsp::XorShift32 rng{8};
    std::vector<float> in(500);
    for (float& v : in) v = 2.0f * rng.bipolar();
    for (int mode = 0; mode <= 4; ++mode) {
        for (float drive : {0.0f, 0.0009f}) {
            Distortion d = makeDistortion(static_cast<DistortionMode>(mode), drive, 0.8f);
            auto x = in;
            d.process(x.data(), 500, 0);
            EXPECT_EQ(x, in) << "mode " << mode << " drive " << drive;
        }
    }
}

TEST(DistortionModes, DecimateHoldsEachSampleFor49DrivePlusOne) {
    struct Case { float drive; int hold; };
    // drive 1 advances the hold phase by 1/50 a sample; drive 0.5 by 1/25.5,
    // which holds 25 or 26 samples, 25.5 on average.
    const Case cases[] = {{1.0f, 50}, {0.0204082f, 2}};
    for (const Case& c : cases) {
        Distortion d = makeDistortion(DistortionMode::Decimate, c.drive);
        std::vector<float> x(5000);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i);
        d.process(x.data(), 5000, 0);
        // The first sample is taken at once (the phase starts at 1).
        EXPECT_EQ(x[0], 0.0f);
        int changes = 0;
        int run = 1;
        for (std::size_t i = 1; i < x.size(); ++i) {
            if (x[i] != x[i - 1]) {
                ASSERT_NEAR(run, c.hold, 1) << "drive " << c.drive << " at " << i;
                ASSERT_EQ(x[i], static_cast<float>(i)) << "a new hold takes the current sample";
                ++changes;
                run = 1;
            } else {
                ++run;
            }
        }
        EXPECT_NEAR(changes, 5000 / c.hold, 1) << "drive " << c.drive;
    }
    // Each channel keeps its own hold.
    Distortion d = makeDistortion(DistortionMode::Decimate, 1.0f);
    std::vector<float> left(30, 1.0f);
    std::vector<float> right(30, 2.0f);
    d.process(left.data(), 30, 0);
    d.process(right.data(), 30, 1);
    EXPECT_EQ(left.back(), 1.0f);
    EXPECT_EQ(right.back(), 2.0f);
}

TEST(DistortionMix, ChangeRampsOver220SamplesAcrossBlocks) {
    // Hard clip at drive 1 on a constant 0.5: shaped = 1/16, so the output
    // reads the mix m as 0.5 + (1/16 - 0.5) m.
    Distortion d = makeDistortion(DistortionMode::HardClip, 1.0f, 1.0f);
    std::vector<float> block(64, 0.5f);
    d.process(block.data(), 64, 0);
    EXPECT_FLOAT_EQ(block[0], 0.0625f);

    d.setFromRows(1.0f, 1.0f, 0.0f, 0.0f);
    std::vector<float> out;
    for (int b = 0; b < 5; ++b) {
        std::vector<float> x(64, 0.5f);
        d.process(x.data(), 64, 0);
        out.insert(out.end(), x.begin(), x.end());
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float m = i < 219 ? 1.0f - static_cast<float>(i + 1) / 220.0f : 0.0f;
        ASSERT_NEAR(out[i], 0.5f + (0.0625f - 0.5f) * m, 2e-6f) << i;
    }
    EXPECT_EQ(out[219], 0.5f); // the ramp lands exactly on its target
}

TEST(DistortionMix, FirstUseSnapsAndResetSnapsToStoredMix) {
    Distortion d = makeDistortion(DistortionMode::HardClip, 1.0f, 0.3f);
    std::vector<float> x(4, 0.5f);
    d.process(x.data(), 4, 0);
    EXPECT_NEAR(x[0], 0.5f + (0.0625f - 0.5f) * 0.3f, 1e-6f);

    // Mid-ramp, reset jumps to the stored mix and restarts the decimator.
    d.setFromRows(1.0f, 1.0f, 0.9f, 0.0f);
    d.process(x.data(), 4, 0);
    d.holdPhase[0] = 0.3f;
    d.held[0] = 7.0f;
    d.reset();
    for (const auto& s : d.smoothers) {
        EXPECT_EQ(s.current, 0.9f);
        EXPECT_EQ(s.target, 0.9f);
        EXPECT_EQ(s.remaining, 0);
    }
    EXPECT_EQ(d.holdPhase[0], 1.0f);
    EXPECT_EQ(d.held[0], 0.0f);
}

TEST(DistortionMix, BypassLeavesSignalAndRampStill) {
    Distortion d = makeDistortion(DistortionMode::SoftClip, 0.7f, 1.0f);
    std::vector<float> x(64, 0.5f);
    d.process(x.data(), 64, 0);
    d.setFromRows(0.0f, 0.7f, 0.0f, 1.0f);
    std::vector<float> y(64, 0.5f);
    d.process(y.data(), 64, 0);
    EXPECT_EQ(y, std::vector<float>(64, 0.5f));
    EXPECT_EQ(d.smoothers[0].remaining, 220);
}

TEST(DistortionMix, RowValuesAreHeldToTheirRanges) {
    // A NaN or out-of-range row never reaches an integer conversion: mode 7
    // is decimate, NaN is soft clip; drive and mix are held to 0..1.
    Distortion d;
    d.setFromRows(7.0f, 3.0f, -2.0f, 0.0f);
    EXPECT_EQ(d.mode, 4u);
    EXPECT_EQ(d.drive, 1.0f);
    EXPECT_EQ(d.mix, 0.0f);
    d.setFromRows(std::nanf(""), std::nanf(""), std::nanf(""), std::nanf(""));
    EXPECT_EQ(d.mode, 0u);
    EXPECT_EQ(d.drive, 0.0f);
    EXPECT_EQ(d.mix, 0.0f);
    EXPECT_FALSE(d.bypass);
    // A mode without a shaper, set directly, gives silence at full mix.
    Distortion u = makeDistortion(DistortionMode::SoftClip, 0.5f);
    u.mode = 9;
    std::vector<float> x(8, 0.4f);
    u.process(x.data(), 8, 0);
    EXPECT_EQ(x, std::vector<float>(8, 0.0f));
}

TEST(DistortionAudioThread, ProcessDoesNotAllocate) {
    std::vector<float> x(256, 0.3f);
    for (int mode = 0; mode <= 4; ++mode) {
        Distortion d = makeDistortion(static_cast<DistortionMode>(mode), 0.6f, 0.5f);
        orvanta::test::AllocationCounter counter;
        d.setFromRows(static_cast<float>(mode), 0.6f, 0.8f, 0.0f);
        d.process(x.data(), 256, 0);
        d.process(x.data(), 256, 1);
        d.reset();
        EXPECT_EQ(counter.count(), 0u) << mode;
    }
}

} // namespace distortion_test
} // namespace
