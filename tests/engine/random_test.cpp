#include "engine/dsp/common/curve.h"
#include "engine/dsp/common/divisions.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
namespace random_test {

using namespace lumo::dsp;

TEST(RandomHelpers, GoldenValues) {
    EXPECT_EQ(fnv1a64(""), 0xCBF29CE484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xAF63DC4C8601EC8Cull);
    EXPECT_EQ(mix64(0), 0u);
    // The first output of SplitMix64 started at 0, reached both ways.
    EXPECT_EQ(mix64(kGolden), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(splitMix64(0), 0xE220A8397B1DCDAFull);
    // Second output of SplitMix64 from 0: the state has advanced by the golden step once.
    EXPECT_EQ(splitMix64(kGolden), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(fold32(0x1234567812345678ull), 1u);
    EXPECT_EQ(fold32(0x0000000100000001ull), 1u);
    EXPECT_EQ(foldRaw32(0x0000000100000001ull), 0u);
    EXPECT_EQ(fold32(0x0000000100000003ull), 2u);
}

TEST(RandomHelpers, XorShiftSequence) {
    // x = 1: 1 ^ 1<<13 = 0x2001; ^ >>17 unchanged; ^ <<5 = 0x2001 ^ 0x40020 = 0x42021.
    XorShift32 r{1};
    EXPECT_EQ(r.next(), 0x42021u);
    std::uint32_t s = 1;
    EXPECT_EQ(xorshift32(s), 0x42021u);
    XorShift32 u{0xFFFFFFFFu};
    for (int i = 0; i < 1000; ++i) {
        const float v = u.uniform();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

TEST(Divisions, BeatsTable) {
    const struct { std::uint32_t index; float beats; } cases[] = {
        {0, 1.0f}, {1, 1.5f}, {3, 0.5f}, {6, 0.25f}, {9, 0.125f}, {10, 2.0f}, {11, 4.0f}, {12, 8.0f}, {13, 0.5f}, {99, 0.5f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(divisionBeats(c.index), c.beats) << c.index;
}

TEST(Curve, HalfwayValues) {
    EXPECT_FLOAT_EQ(shapeCurve(0.5f, 0.0f), 0.5f);
    // b = 2^-4 = 1/16: (0.25 - 1) / (1/16 - 1) = 0.8
    EXPECT_NEAR(shapeCurve(0.5f, 1.0f), 0.8f, 1e-6f);
    // b = 16: (4 - 1) / 15 = 0.2
    EXPECT_NEAR(shapeCurve(0.5f, -1.0f), 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(shapeCurve(0.0f, 0.7f), 0.0f);
    EXPECT_FLOAT_EQ(shapeCurve(1.0f, -0.7f), 1.0f);
}

TEST(Interpolate, CatmullRomEndsAndLine) {
    EXPECT_FLOAT_EQ(cubicInterpolate(0, 1, 2, 3, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(cubicInterpolate(0, 1, 2, 3, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ(cubicInterpolate(0, 1, 2, 3, 0.25f), 1.25f);  // exact on a straight line
    // a = 1, b = -2, c = 0: ((0.5 - 2) * 0.5) * 0.5 + 1
    EXPECT_FLOAT_EQ(cubicInterpolate(0, 1, 0, -1, 0.5f), 0.625f);
}

TEST(Interpolate, SlowSignalsReadCloseToTheExactCubic) {
    // Taps of slowly varying sines (at most 0.05 radians a sample, most of
    // what a delay line or a wavetable frame holds) at several levels: the
    // float read lies within 6e-8 of the level from the same cubic in double
    // (the coefficient sums written out term by term reach past 2e-7).
    for (const double level : {1e-4, 0.01, 1.0, 30.0})
        for (const double step : {0.002, 0.02, 0.05}) {
            double worst = 0.0;
            for (int p = 0; p < 400; ++p) {
                const double phase = 0.0157 * p;
                float y[4];
                for (int k = 0; k < 4; ++k) y[k] = static_cast<float>(level * std::sin(phase + step * k));
                for (int j = 0; j <= 64; ++j) {
                    const float t = j == 64 ? 0.99999994f : static_cast<float>(j) / 64.0f + 0.0037f * (j % 3);
                    const double y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3], u = t;
                    const double a = 1.5 * y1 - 0.5 * y0 - 1.5 * y2 + 0.5 * y3;
                    const double b = y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3;
                    const double c = 0.5 * y2 - 0.5 * y0;
                    const double exact = ((a * u + b) * u + c) * u + y1;
                    worst = std::max(worst, std::fabs(cubicInterpolate(y[0], y[1], y[2], y[3], t) - exact));
                }
            }
            EXPECT_LT(worst, 6e-8 * level) << level << " " << step;
        }
}

} // namespace random_test
} // namespace
