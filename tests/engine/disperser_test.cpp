/*
 * Checks the disperser by its impulse response: magnitude must stay flat at every setting tried,
 * while the delay gathers around the centre frequency as the pinch rises. Each test builds an
 * effect at full mix with makeDisperser and runs it in blocks. The first two measure the recorded
 * response, and the last compares samples directly at a tiny mix.
 */
#include "engine/dsp/effects/disperser.h"
#include "fx_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {
namespace disperser_test {

using namespace lumo::dsp;

namespace {

// Full mix leaves the allpass sections alone in the output; blended with dry sound, their phase
// shift would cancel some frequencies and the response would not be flat.
Disperser makeDisperser(double rate, float centre, int stages, float pinch) {
    Disperser d;
    d.mix.request(1.0f);
    d.prepare(rate);
    d.inactive = false;
    d.rate = 0.0f;
    d.centre = centre;
    d.stages = stages;
    d.q = Disperser::qForPinch(pinch);
    return d;
}

// Group delay in samples at f, from the phase of the response's DFT.
double groupDelay(const std::vector<float>& h, double rate, double f) {
    auto phaseAt = [&](double freq) {
        const double w = 2.0 * std::numbers::pi * freq / rate;
        std::complex<double> sum = 0.0;
        for (std::size_t n = 0; n < h.size(); ++n) sum += static_cast<double>(h[n]) * std::polar(1.0, -w * double(n));
        return std::arg(sum);
    };
    const double df = 1.0;
    // A central difference over 2 Hz. std::arg wraps at pi, so the difference is brought back into
    // one turn, which is unambiguous only for delays below rate / 4, 12000 samples at 48 kHz.
    double dphi = phaseAt(f + df) - phaseAt(f - df);
    while (dphi > std::numbers::pi) dphi -= 2.0 * std::numbers::pi;
    while (dphi < -std::numbers::pi) dphi += 2.0 * std::numbers::pi;
    return -dphi / (2.0 * std::numbers::pi * 2.0 * df / rate);
}

} // namespace

TEST(Disperser, EverySettingIsAllpass) {
    const struct { float centre; int stages; float pinch; } cases[] = {
        {800.0f, 12, 0.5f}, {800.0f, 32, 1.0f}, {60.0f, 1, 0.0f}, {15000.0f, 32, 0.25f}, {3000.0f, 7, 0.8f},
    };
    for (const auto& c : cases) {
        auto d = makeDisperser(48000.0, c.centre, c.stages, c.pinch);
        const auto h = fxtest::impulseResponse([&](float* l, float* r, int n) { d.process(l, r, n); }, 1 << 16);
        for (double f = 30.0; f < 20000.0; f *= 1.21)
            EXPECT_NEAR(fxtest::magnitudeDbAt(h, 48000.0, f), 0.0, 0.01) << c.stages << " at " << c.centre << ", " << f;
    }
}

TEST(Disperser, PinchConcentratesTheDelayAtTheCentre) {
    // Q = 2^(4 pinch) / 2: pinch 0 gives 0.5 (broad), pinch 1 gives 8 (rings
    // at the centre).
    EXPECT_FLOAT_EQ(Disperser::qForPinch(0.0f), 0.5f);
    EXPECT_FLOAT_EQ(Disperser::qForPinch(1.0f), 8.0f);
    EXPECT_FLOAT_EQ(Disperser::qForPinch(0.5f), 2.0f);
    auto sharp = makeDisperser(48000.0, 1000.0f, 12, 1.0f);
    // The delay expected at the centre is 384 / 0.1309, about 2934 samples, so 32768 samples leave
    // ample room for the ringing.
    const auto h = fxtest::impulseResponse([&](float* l, float* r, int n) { sharp.process(l, r, n); }, 1 << 15);
    const double atCentre = groupDelay(h, 48000.0, 1000.0);
    EXPECT_GT(atCentre, 10.0 * groupDelay(h, 48000.0, 4000.0));
    EXPECT_GT(atCentre, 10.0 * groupDelay(h, 48000.0, 250.0));
    // Twelve sections at Q 8 near 1 kHz: each delays 4 Q / w0 samples at its
    // centre, w0 = 2 pi 1000 / 48000.
    EXPECT_NEAR(atCentre, 12.0 * 4.0 * 8.0 / (2.0 * std::numbers::pi * 1000.0 / 48000.0), 0.05 * atCentre);
}

TEST(Disperser, MixBlendsTowardsTheDrySignal) {
    auto d = makeDisperser(48000.0, 1000.0f, 16, 0.7f);
    // makeDisperser prepared the mix at 1. Samples are checked from the first, so a ramp down from
    // there would show.
    d.mix.request(0.0001f);
    d.mix.prepare(48000.0);
    std::vector<float> l(512, 0.3f), r(512, 0.3f);
    fxtest::runBlocks([&](float* a, float* b, int n) { d.process(a, b, n); }, l, r);
    for (float v : l) ASSERT_NEAR(v, 0.3f, 1e-4f);
}

} // namespace disperser_test
} // namespace
