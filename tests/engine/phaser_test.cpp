#include "engine/dsp/effects/drift_lfo.h"
#include "engine/dsp/effects/phaser.h"
#include "fx_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {
namespace phaser_test {

using namespace lumo::dsp;

namespace {

Phaser makePhaser(double rate, float centre, int stages, float feedback) {
    Phaser p;
    p.mix.request(1.0f);
    p.prepare(rate);
    p.inactive = false;
    p.rate = 0.0f; // held at the centre
    p.centre = centre;
    p.stages = stages;
    p.feedback = feedback;
    return p;
}

// (1 + A^N / (1 - fb z^-1 A^N)) / 2 with A(z) = (a + z^-1) / (1 + a z^-1): the
// allpass chain inside a loop whose feedback is one sample late, averaged
// with the input.
double phaserMagnitude(double f, double centre, int stages, double fb, double rate) {
    const double t = std::tan(std::numbers::pi * centre / rate);
    const double a = (t - 1.0) / (t + 1.0);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    const std::complex<double> an = std::pow((a + z1) / (1.0 + a * z1), stages);
    return std::abs((1.0 + an / (1.0 - fb * z1 * an)) / 2.0);
}

} // namespace

TEST(Phaser, StillResponseMatchesTheAllpassFormula) {
    const double rate = 48000.0;
    const struct { float centre; int stages; float fb; } cases[] = {
        {1000.0f, 2, 0.0f}, {1000.0f, 6, 0.0f}, {440.0f, 4, 0.5f}, {3000.0f, 12, -0.7f}, {250.0f, 8, 0.95f},
    };
    for (const auto& c : cases) {
        auto p = makePhaser(rate, c.centre, c.stages, c.fb);
        const auto h = fxtest::impulseResponse([&](float* l, float* r, int n) { p.process(l, r, n); }, 1 << 16);
        for (double f = 50.0; f < 20000.0; f *= 1.19) {
            const double got = std::pow(10.0, fxtest::magnitudeDbAt(h, rate, f) / 20.0);
            EXPECT_NEAR(got, phaserMagnitude(f, c.centre, c.stages, c.fb, rate), 2e-3)
                << c.stages << " stages at " << c.centre << ", fb " << c.fb << ", " << f << " Hz";
        }
    }
}

TEST(Phaser, TwoModFourStagesNotchAtTheCentre) {
    // Each stage turns the phase by -90 degrees at the sweep frequency: 2, 6
    // and 10 stages reach an odd multiple of 180 degrees there, a deep notch.
    for (int stages : {2, 6, 10}) {
        auto p = makePhaser(48000.0, 1200.0f, stages, 0.0f);
        const auto h = fxtest::impulseResponse([&](float* l, float* r, int n) { p.process(l, r, n); }, 1 << 15);
        EXPECT_LT(fxtest::magnitudeDbAt(h, 48000.0, 1200.0), -50.0) << stages;
    }
}

TEST(Phaser, SpreadPutsTheRightSweepBehind) {
    std::vector<float> x(20000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.05f * static_cast<float>(i)) * 0.5f;
    for (float spread : {0.0f, 1.0f}) {
        auto p = makePhaser(48000.0, 800.0f, 6, 0.3f);
        p.rate = 2.0f;
        p.depth = 1.0f;
        p.spread = spread;
        auto l = x, r = x;
        fxtest::runBlocks([&](float* a, float* b, int n) { p.process(a, b, n); }, l, r);
        if (spread == 0.0f) {
            EXPECT_EQ(l, r);
        } else {
            EXPECT_NE(l, r);
        }
    }
    // Spread 1 is half a cycle: the right channel sweeps as the left channel
    // of a phaser started half a cycle later (equal but for the rounding of
    // the two running phases).
    auto spread = makePhaser(48000.0, 800.0f, 6, 0.3f);
    auto later = makePhaser(48000.0, 800.0f, 6, 0.3f);
    for (Phaser* p : {&spread, &later}) {
        p->rate = 2.0f;
        p->depth = 1.0f;
    }
    spread.spread = 1.0f;
    later.phase = std::numbers::pi_v<float>;
    auto sl = x, sr = x, ll = x, lr = x;
    fxtest::runBlocks([&](float* a, float* b, int n) { spread.process(a, b, n); }, sl, sr);
    fxtest::runBlocks([&](float* a, float* b, int n) { later.process(a, b, n); }, ll, lr);
    float worst = 0.0f, apart = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i) {
        worst = std::max(worst, std::fabs(sr[i] - ll[i]));
        apart = std::max(apart, std::fabs(sl[i] - ll[i]));
    }
    EXPECT_LT(worst, 1e-3f);
    EXPECT_GT(apart, 0.05f);  // and the left channel does not
}

TEST(Phaser, OrganicSweepKeepsTheRateButChangesTheShape) {
    auto a = makePhaser(44100.0, 1000.0f, 6, 0.0f), b = a;
    a.rate = b.rate = 1.3f;
    b.organic = 1;
    std::vector<float> l(5000, 0.1f), r(5000, 0.1f), l2 = l, r2 = r;
    fxtest::runBlocks([&](float* x, float* y, int n) { a.process(x, y, n); }, l, r);
    fxtest::runBlocks([&](float* x, float* y, int n) { b.process(x, y, n); }, l2, r2);
    EXPECT_EQ(a.phase, b.phase);
    float apart = 0.0f;
    for (std::size_t i = 0; i < l.size(); ++i) apart = std::max(apart, std::fabs(l[i] - l2[i]));
    EXPECT_GT(apart, 1e-3f);
    // The organic shape: (sin x + 0.6 sin(1.618034 x + 1) + 0.4 sin(2.7182817 x + 2)) / 2.
    const float x = 2.0f;
    EXPECT_NEAR(driftLfo(x, true), (std::sin(2.0) + 0.6 * std::sin(1.618034 * 2.0 + 1.0) + 0.4 * std::sin(2.7182817 * 2.0 + 2.0)) / 2.0, 1e-6);
    EXPECT_NEAR(driftLfo(x + 2.0f * std::numbers::pi_v<float>, true), driftLfo(x, true), 1e-5f); // the wrapped phase
}

TEST(Phaser, FullFeedbackAtTwelveStagesStaysStable) {
    auto p = makePhaser(44100.0, 500.0f, 12, 0.95f);
    p.rate = 0.3f;
    p.depth = 1.0f;
    std::vector<float> l(200000), r;
    std::uint32_t s = 5;
    for (float& v : l) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
    }
    r = l;
    fxtest::runBlocks([&](float* a, float* b, int n) { p.process(a, b, n); }, l, r);
    EXPECT_LT(fxtest::peak(l), 25.0f);
    // And the tail dies away once the input stops.
    std::vector<float> ql(100000, 0.0f), qr(100000, 0.0f);
    fxtest::runBlocks([&](float* a, float* b, int n) { p.process(a, b, n); }, ql, qr);
    EXPECT_LT(fxtest::peak(ql, 90000), 1e-3f * fxtest::peak(ql, 0, 10000));
}

} // namespace phaser_test
} // namespace
