#include "engine/dsp/effects/auto_filter.h"
#include "fx_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {
namespace auto_filter_test {

using namespace lumo::dsp;

namespace {

// The trapezoidal state-variable low-pass is the bilinear image of
// 1 / (s^2 + s / Q + 1) with the cutoff prewarped, so at frequency f its gain is
// 1 / sqrt((1 - W^2)^2 + (W / Q)^2) with W = tan(pi f / rate) / tan(pi fc / rate).
double svfLowPassDb(double f, double fc, double q, double rate) {
    const double w = std::tan(std::numbers::pi * f / rate) / std::tan(std::numbers::pi * fc / rate);
    return -10.0 * std::log10((1.0 - w * w) * (1.0 - w * w) + (w / q) * (w / q));
}

} // namespace

TEST(AutoFilter, StillFilterMatchesTheAnalogPrototype) {
    const struct { float position, reso; double rate; } cases[] = {
        {0.0f, 0.0f, 44100.0}, {0.5f, 0.3f, 44100.0}, {0.75f, 1.0f, 48000.0}, {1.0f, 0.5f, 96000.0},
    };
    for (const auto& c : cases) {
        AutoFilter af;
        af.prepare(c.rate);
        af.inactive = false;
        af.rate = 0.0f; // no sweep: the cutoff stays at 100 x 100^position
        af.position = c.position;
        af.depth = 1.0f;
        af.reso = c.reso;
        af.mix = 1.0f;
        const auto h = fxtest::impulseResponse([&](float* l, float* r, int n) { af.process(l, r, n); }, 1 << 15);
        const double fc = 100.0 * std::pow(100.0, static_cast<double>(c.position));
        const double q = 0.707 * std::pow(11.315417, static_cast<double>(c.reso));
        for (double f : {50.0, 0.5 * fc, fc, 2.0 * fc, 15000.0}) {
            if (f >= 0.45 * c.rate) continue;
            EXPECT_NEAR(fxtest::magnitudeDbAt(h, c.rate, f), svfLowPassDb(f, fc, q, c.rate), 0.02)
                << "position " << c.position << " at " << f;
        }
    }
}

TEST(AutoFilter, SweepFollowsTheSineAndClampsAtTenKilohertz) {
    // Coefficients are due every 16 samples; after n samples the last update
    // used the phase of the last multiple of 16 before n.
    const double rate = 48000.0;
    AutoFilter af;
    af.prepare(rate);
    af.inactive = false;
    af.rate = 3.0f;
    af.position = 0.5f;
    af.depth = 0.25f;
    af.reso = 0.0f;
    af.mix = 1.0f;
    std::vector<float> l(4000, 0.0f), r(4000, 0.0f);
    for (int n : {1, 17, 1000, 2411, 4000}) {
        AutoFilter probe = af;
        auto pl = l, pr = r;
        probe.process(pl.data(), pr.data(), n);
        const int lastUpdate = ((n - 1) / 16) * 16;
        const double phase = lastUpdate * (3.0f / rate); // sample count times the per-sample increment
        const double p = 0.5 + 0.25 * std::sin(2.0 * std::numbers::pi * phase);
        const double g = std::tan(std::numbers::pi * 100.0 * std::pow(100.0, p) / rate);
        EXPECT_NEAR(probe.a2 / probe.a1, g, 1e-3 * g) << n;
    }
    // Position 1 with depth 1: the cutoff rides at the 10 kHz limit half the time.
    af.position = 1.0f;
    af.depth = 1.0f;
    af.updateCoefficients();
    const float gMax = static_cast<float>(std::tan(std::numbers::pi * 10000.0 / rate));
    AutoFilter probe = af;
    probe.phase = 0.25f;
    probe.updateCoefficients();
    EXPECT_NEAR(probe.a2 / probe.a1, gMax, 1e-5f);
    probe.phase = 0.0f;
    probe.updateCoefficients();
    EXPECT_NEAR(probe.a2 / probe.a1, gMax, 1e-5f);
}

TEST(AutoFilter, MixBlendsTheLowPassWithTheDrySignal) {
    AutoFilter af;
    af.prepare(44100.0);
    af.inactive = false;
    af.position = 0.0f; // 100 Hz: a 10 kHz tone is gone from the wet path
    af.mix = 0.25f;
    std::vector<float> l(8192), r(8192);
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = std::sin(2.0f * 3.14159265f * 10000.0f * i / 44100.0f);
    fxtest::runBlocks([&](float* a, float* b, int n) { af.process(a, b, n); }, l, r);
    EXPECT_NEAR(fxtest::sineAmplitude(l, 2048, 8192, 44100.0, 10000.0), 0.75, 0.002);
}

} // namespace auto_filter_test
} // namespace
