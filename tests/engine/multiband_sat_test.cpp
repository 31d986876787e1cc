#include "engine/dsp/effects/multiband_sat.h"
#include "fx_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace multiband_sat_test {

using namespace lumo::dsp;

namespace {

MultibandSat makeSat(double rate, float mix) {
    MultibandSat sat;
    sat.mix.request(mix);
    sat.prepare(rate);
    sat.inactive = false;
    return sat;
}

std::vector<float> satImpulse(MultibandSat& sat, int length = 1 << 15) {
    return fxtest::impulseResponse([&](float* l, float* r, int n) { sat.process(l, r, n); }, length);
}

} // namespace

TEST(MultibandSat, DriveZeroIsFlat) {
    // The three Linkwitz-Riley bands plus the low band's allpass sum to an
    // allpass of the input: flat magnitude everywhere. The sections keep f32
    // coefficients, whose rounding near z = 1 limits the match for crossovers
    // below about a thousandth of the rate (a few hundredths of a dB at 50 Hz
    // and 48 kHz); the bound covers the default and ordinary settings.
    const struct { double rate; float low, high; double tolerance; } cases[] = {
        {44100.0, 200.0f, 4000.0f, 0.01}, {48000.0, 200.0f, 4000.0f, 0.01},  {96000.0, 200.0f, 4000.0f, 0.01},
        {48000.0, 100.0f, 8000.0f, 0.01}, {48000.0, 1000.0f, 1000.0f, 0.01}, {44100.0, 1000.0f, 16000.0f, 0.01},
        {192000.0, 200.0f, 4000.0f, 0.03}, {44100.0, 50.0f, 1000.0f, 0.03},
    };
    for (const auto& c : cases) {
        auto sat = makeSat(c.rate, 1.0f);
        sat.setCrossovers(c.low, c.high);
        const auto h = satImpulse(sat, 1 << 16);
        for (double f = 20.0; f < 20000.0; f *= 1.25) {
            EXPECT_NEAR(fxtest::magnitudeDbAt(h, c.rate, f), 0.0, c.tolerance)
                << c.rate << " Hz, crossovers " << c.low << "/" << c.high << ", at " << f;
        }
    }
}

TEST(MultibandSat, DriveBelowThresholdLeavesTheBandUntouched) {
    // A drive of 0.00005 counts as off: the output is bit-identical to drive 0.
    auto a = makeSat(48000.0, 1.0f);
    auto b = makeSat(48000.0, 1.0f);
    b.drive[1] = 0.00005f;
    std::vector<float> x(4000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.8f * std::sin(0.05f * static_cast<float>(i));
    auto al = x, ar = x, bl = x, br = x;
    fxtest::runBlocks([&](float* l, float* r, int n) { a.process(l, r, n); }, al, ar);
    fxtest::runBlocks([&](float* l, float* r, int n) { b.process(l, r, n); }, bl, br);
    EXPECT_EQ(al, bl);
    EXPECT_EQ(ar, br);
}

TEST(MultibandSat, DriveSaturatesAMidBandSine) {
    // A loud 1 kHz sine sits in the mid band; with mid drive 1 its peak is
    // limited near 1 (tanh(16 u) / tanh(16)) and harmonics appear, while the
    // same drive on the high band leaves it almost alone.
    const double rate = 48000.0;
    std::vector<float> x(24000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 1.5f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(i) / rate));
    auto run = [&](int band) {
        auto sat = makeSat(rate, 1.0f);
        sat.drive[band] = 1.0f;
        auto l = x, r = x;
        fxtest::runBlocks([&](float* a, float* b, int n) { sat.process(a, b, n); }, l, r);
        return l;
    };
    const auto mid = run(1);
    const auto high = run(2);
    const double third = fxtest::sineAmplitude(mid, 8000, 24000, rate, 3000.0);
    EXPECT_GT(third, 0.05);                                                   // odd harmonics from tanh
    EXPECT_LT(fxtest::sineAmplitude(high, 8000, 24000, rate, 3000.0), third / 10);
    EXPECT_LT(fxtest::sineAmplitude(mid, 8000, 24000, rate, 1000.0), 1.45); // the fundamental is squashed
}

TEST(MultibandSat, CrossoverChangeRedesignsOnlyOnChange) {
    MultibandSat sat;
    sat.prepare(44100.0);
    const auto before = sat.lowLowPass;
    sat.setCrossovers(200.0f, 4000.0f);
    EXPECT_EQ(sat.lowLowPass.b0, before.b0);
    sat.setCrossovers(400.0f, 4000.0f);
    EXPECT_NE(sat.lowLowPass.b0, before.b0);
    EXPECT_EQ(sat.lowCrossover, 400.0f);
    sat.setCrossovers(200.0f, 4000.0f); // back again: redesigned again
    EXPECT_EQ(sat.lowLowPass.b0, before.b0);
    // The phase allpass carries the high crossover's poles.
    EXPECT_EQ(sat.phaseAllpass.a1, sat.highLowPass.a1);
    EXPECT_EQ(sat.phaseAllpass.b0, sat.highLowPass.a2);
    EXPECT_EQ(sat.phaseAllpass.b2, 1.0f);
}

} // namespace multiband_sat_test
} // namespace
