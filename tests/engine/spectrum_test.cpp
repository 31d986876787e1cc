#include "engine/dsp/views/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace {
namespace spectrum_test {

using namespace lumo::dsp;

namespace {

constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<float> grid(float low, float high, std::uint32_t n) {
    std::vector<float> f(n);
    logFrequencies(low, high, n, f.data());
    return f;
}

// |sum w[i] x[i] e^(-j omega i)|: the windowed DFT the Goertzel recursion must
// reproduce at any frequency, bin or not.
double windowedDft(const std::vector<float>& x, double freq, bool decay) {
    const double n = static_cast<double>(x.size());
    const double s = x.size() > 1 ? 2.0 * std::numbers::pi / (n - 1.0) : 0.0;
    const double omega = 2.0 * std::numbers::pi * freq / kRate;
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double p = static_cast<double>(i) * s;
        const double w = decay ? 0.5 + 0.5 * std::cos(0.5 * p) : 0.5 - 0.5 * std::cos(p);
        sum += w * static_cast<double>(x[i]) * std::polar(1.0, -omega * static_cast<double>(i));
    }
    return std::abs(sum);
}

} // namespace

TEST(LogFrequencies, SpansTheRangeEvenlyOnALogScale) {
    const auto f = grid(20.0f, 20000.0f, 240);
    EXPECT_FLOAT_EQ(f.front(), 20.0f);
    EXPECT_FLOAT_EQ(f.back(), 20000.0f);
    // Every step is the same ratio: 1000^(1/239).
    const double ratio = std::pow(1000.0, 1.0 / 239.0);
    for (std::size_t i = 1; i < f.size(); ++i) EXPECT_NEAR(f[i] / f[i - 1], ratio, 1e-5) << i;

    EXPECT_EQ(grid(20.0f, 20000.0f, 1), std::vector<float>{20.0f});
    const auto two = grid(100.0f, 10000.0f, 2);
    EXPECT_FLOAT_EQ(two[0], 100.0f);
    EXPECT_FLOAT_EQ(two[1], 10000.0f);
}

TEST(LogFrequencies, WritesNothingForNoPointsAndZerosWithoutALogGrid) {
    float sentinel[3] = {-1.0f, -1.0f, -1.0f};
    logFrequencies(20.0f, 20000.0f, 0, sentinel);
    EXPECT_EQ(sentinel[0], -1.0f);

    for (const auto& [low, high] : {std::pair{0.0f, 100.0f}, {-5.0f, 100.0f}, {kNaN, 100.0f}, {20.0f, kNaN},
                                     {20.0f, std::numeric_limits<float>::infinity()}}) {
        for (float v : grid(low, high, 3)) EXPECT_EQ(v, 0.0f) << low << " " << high;
    }
}

TEST(MagnitudeSpectrum, MatchesTheWindowedDftAtAnyFrequency) {
    // A signal over the whole buffer, and a burst followed by silence (whose
    // trailing zeros the recursion may skip); 61 frequencies, so the last group
    // of frequencies computed side by side is a partial one.
    std::vector<float> steady(1000), burst(1000, 0.0f);
    for (std::size_t i = 0; i < steady.size(); ++i)
        steady[i] = 0.7f * std::sin(0.13f * static_cast<float>(i)) + 0.2f * std::cos(0.9f * static_cast<float>(i) + 0.3f);
    for (std::size_t i = 0; i < 50; ++i) burst[i] = std::sin(0.4f * static_cast<float>(i)) * (1.0f - 0.02f * static_cast<float>(i));
    const auto freqs = grid(20.0f, 20000.0f, 61);
    for (const auto* x : {&steady, &burst}) {
        for (bool decay : {false, true}) {
            std::vector<float> mags(freqs.size());
            magnitudeSpectrum(x->data(), static_cast<std::int32_t>(x->size()), kRate, freqs.data(),
                              static_cast<std::int32_t>(freqs.size()), mags.data(), decay);
            for (std::size_t k = 0; k < freqs.size(); ++k) {
                const double want = windowedDft(*x, freqs[k], decay);
                EXPECT_NEAR(mags[k], want, 1e-4 * (1.0 + want)) << (decay ? "decay " : "hann ") << freqs[k];
            }
        }
    }
}

TEST(MagnitudeSpectrum, HannWindowReadsASineAtAQuarterOfItsLengthTimesAmplitude) {
    // A sine of amplitude a on a bin: the Hann window's sum is (n - 1) / 2, and
    // a real sine puts half of it at +f, so |X| = a (n - 1) / 4.
    const int n = 2048;
    const double freq = 48000.0 * 100.0 / (n - 1);  // a whole number of cycles over n - 1 samples
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * freq * i / kRate));
    const float f = static_cast<float>(freq);
    float mag = 0.0f;
    magnitudeSpectrum(x.data(), n, kRate, &f, 1, &mag, false);
    EXPECT_NEAR(mag, 0.5 * (n - 1) / 4.0, 0.5);
}

TEST(MagnitudeSpectrum, NoSamplesOrNoRateGiveZeros) {
    const std::vector<float> x(64, 1.0f);
    const float freqs[3] = {100.0f, 1000.0f, 10000.0f};
    const struct { std::int32_t n; double rate; } cases[] = {
        {0, kRate}, {-5, kRate}, {64, 0.0}, {64, -48000.0},
        {64, std::numeric_limits<double>::quiet_NaN()}, {64, std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        float out[3] = {9.0f, 9.0f, 9.0f};
        magnitudeSpectrum(x.data(), c.n, c.rate, freqs, 3, out, true);
        for (float v : out) EXPECT_EQ(v, 0.0f) << c.n << " " << c.rate;
    }
    // A frequency that is not a number has no magnitude; the others are unharmed.
    const float odd[2] = {kNaN, 0.0f};
    float out[2] = {9.0f, 9.0f};
    magnitudeSpectrum(x.data(), 64, kRate, odd, 2, out, false);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[1], 31.5f, 1e-3f);  // Hann sum over 64 samples: (n - 1) / 2
}

TEST(ImpulseToDb, UnitImpulseIsFlatAndSilenceIsTheFloor) {
    const auto freqs = grid(20.0f, 20000.0f, 240);
    std::vector<float> impulse(4096, 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> db(freqs.size());
    impulseToDb(impulse.data(), 4096, kRate, freqs.data(), 240, db.data());
    for (float v : db) EXPECT_NEAR(v, 0.0f, 1e-5f);

    const std::vector<float> silence(4096, 0.0f);
    impulseToDb(silence.data(), 4096, kRate, freqs.data(), 240, db.data());
    for (float v : db) EXPECT_EQ(v, kResponseFloorDb);
}

TEST(ImpulseToDb, NormalisesToThePeakAndFloorsDeepNotches) {
    // x = 1, 1: |1 + e^(-j omega)| = 2 |cos(omega / 2)|, 2 at DC, sqrt 2 at a
    // quarter of the rate (-3.01 dB) and 0 at half the rate (the floor).
    std::vector<float> x(4096, 0.0f);
    x[0] = 1.0f;
    x[1] = 1.0f;
    const float freqs[3] = {0.0f, 12000.0f, 24000.0f};
    float db[3];
    impulseToDb(x.data(), 4096, kRate, freqs, 3, db);
    EXPECT_NEAR(db[0], 0.0f, 1e-5f);
    EXPECT_NEAR(db[1], -3.0103f, 1e-3f);
    EXPECT_EQ(db[2], kResponseFloorDb);
}

} // namespace spectrum_test
} // namespace
