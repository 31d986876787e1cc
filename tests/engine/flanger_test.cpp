#include "engine/dsp/effects/flanger.h"
#include "engine/dsp/common/interpolate.h"
#include "fx_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

namespace {
namespace flanger_test {

using namespace lumo::dsp;

namespace {

std::unique_ptr<Flanger> makeFlanger(double rate, float manualMs, float feedback, float mix) {
    auto f = std::make_unique<Flanger>();
    f->prepare(rate);
    f->inactive = false;
    f->rate = 0.0f; // the comb holds at the manual delay
    f->manual = manualMs;
    f->feedback = feedback;
    f->mix = mix;
    return f;
}

// The comb: x + ((x + D) / 2 - x) mix with D = z^-C / (1 - fb z^-C) x.
double combMagnitude(double f, double delay, double fb, double mix, double rate) {
    const std::complex<double> zc = std::polar(1.0, -2.0 * std::numbers::pi * f * delay / rate);
    const std::complex<double> d = zc / (1.0 - fb * zc);
    return std::abs(1.0 + ((1.0 + d) / 2.0 - 1.0) * mix);
}

} // namespace

TEST(Flanger, StillCombMatchesItsFormula) {
    // 1 ms at 48 kHz is 48 samples: notches at odd multiples of 500 Hz.
    const double rate = 48000.0;
    const struct { float fb, mix; } cases[] = {{0.0f, 1.0f}, {0.5f, 1.0f}, {-0.7f, 0.6f}, {0.95f, 0.5f}};
    for (const auto& c : cases) {
        auto fl = makeFlanger(rate, 1.0f, c.fb, c.mix);
        const auto h = fxtest::impulseResponse([&](float* l, float* r, int n) { fl->process(l, r, n); }, 1 << 15);
        for (double f = 40.0; f < 20000.0; f *= 1.13) {
            const double got = std::pow(10.0, fxtest::magnitudeDbAt(h, rate, f) / 20.0);
            EXPECT_NEAR(got, combMagnitude(f, 48.0, c.fb, c.mix, rate), 2e-3) << "fb " << c.fb << " at " << f;
        }
    }
    auto fl = makeFlanger(rate, 1.0f, 0.0f, 1.0f);
    const auto h = fxtest::impulseResponse([&](float* l, float* r, int n) { fl->process(l, r, n); }, 4096);
    for (double notch : {500.0, 1500.0, 2500.0}) EXPECT_LT(fxtest::magnitudeDbAt(h, rate, notch), -100.0) << notch;
}

TEST(Flanger, ReadsLinearlyBelowTwoSamplesAndCubicAbove) {
    std::vector<float> line(16);
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<float>(i * i) * 0.01f + std::sin(static_cast<float>(i));
    const int w = 3; // the slot about to be written; older samples wrap to the end
    auto at = [&](int i) { return line[static_cast<std::size_t>((i + 16) % 16)]; };
    // d = 1.25: between 2 (t = 0) and 1 sample back, linear.
    EXPECT_FLOAT_EQ(Flanger::read(line.data(), 16, w, 1.25f), at(w - 2) + (at(w - 1) - at(w - 2)) * 0.75f);
    EXPECT_FLOAT_EQ(Flanger::read(line.data(), 16, w, 1.0f), at(w - 1));
    // d = 5.5 (wrapping below index 0): Catmull-Rom over w-7 .. w-4 at t = 0.5.
    EXPECT_FLOAT_EQ(Flanger::read(line.data(), 16, w, 5.5f), cubicInterpolate(at(w - 7), at(w - 6), at(w - 5), at(w - 4), 0.5f));
    EXPECT_FLOAT_EQ(Flanger::read(line.data(), 16, w, 2.0f), at(w - 2));
    EXPECT_FLOAT_EQ(Flanger::read(line.data(), 16, w, 14.0f), at(w - 14));
}

TEST(Flanger, ThroughZeroDelaysTheDryPathByTheCentre) {
    // 0.5 ms at 48 kHz = 24 samples: with the sweep held the wet tap and the
    // dry reference coincide, so an impulse comes out 24 samples late, whole.
    for (float mix : {0.0001f, 0.4f, 1.0f}) {
        auto fl = makeFlanger(48000.0, 0.5f, 0.0f, mix);
        fl->throughZero = true;
        std::vector<float> l(100, 0.0f), r(100, 0.0f);
        l[0] = r[0] = 1.0f;
        fl->process(l.data(), r.data(), 100);
        for (std::size_t i = 0; i < l.size(); ++i) ASSERT_FLOAT_EQ(l[i], i == 24 ? 1.0f : 0.0f) << mix << " at " << i;
    }
}

TEST(Flanger, ShortestManualSweepsDownToOneSample) {
    // 0.1 ms at 44.1 kHz: a centre of 4.41 samples and a sweep of 3.41, so
    // the delay touches 1 sample at the sweep's bottom and stays finite.
    auto fl = makeFlanger(44100.0, 0.1f, 0.9f, 1.0f);
    fl->depth = 1.0f;
    fl->rate = 10.0f;
    std::vector<float> l(44100), r;
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = std::sin(0.2f * static_cast<float>(i));
    r = l;
    fxtest::runBlocks([&](float* a, float* b, int n) { fl->process(a, b, n); }, l, r);
    for (float v : l) ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(fxtest::peak(l), 12.0f);
}

} // namespace flanger_test
} // namespace
