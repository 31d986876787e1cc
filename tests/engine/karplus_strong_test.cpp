#include "engine/dsp/voice/karplus_strong.h"

#include "oscs_analysis.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {
namespace karplus_strong_test {

using namespace lumo::dsp;
using namespace oscs_test;

namespace {

std::vector<float> pluck(double rate, float frequency, const KarplusStrongSettings& s,
                         double seconds, float velocity = 1.0f, std::uint32_t seed = 0x1234567u) {
    KarplusStrong ks;
    ks.prepare(rate);
    ks.excite(seed, frequency, velocity, s);
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); i += 64)
        ks.render(out.data() + i, static_cast<int>(std::min<std::size_t>(64, out.size() - i)), s);
    return out;
}

// Magnitude of the Catmull-Rom read at fraction t for angular frequency w:
// the four weights applied to x(-1), x0, x1, x2.
double catmullRomGain(double t, double w) {
    const double a[4] = {-0.5 * t * t * t + t * t - 0.5 * t, 1.5 * t * t * t - 2.5 * t * t + 1.0,
                         -1.5 * t * t * t + 2.0 * t * t + 0.5 * t, 0.5 * t * t * t - 0.5 * t * t};
    std::complex<double> h{0.0, 0.0};
    for (int k = 0; k < 4; ++k) h += a[k] * std::polar(1.0, -w * (k - 1));
    return std::abs(h);
}

} // namespace

TEST(KarplusStrong, FundamentalWithinOneCent) {
    struct Case {
        double rate;
        float frequency;
        double expected;  // what the string should play
    };
    const Case cases[] = {
        {48000.0, 55.0f, 55.0},     {48000.0, 110.0f, 110.0},     {44100.0, 261.6256f, 261.6256},
        {44100.0, 440.0f, 440.0},   {48000.0, 987.77f, 987.77},   {96000.0, 1760.0f, 1760.0},
        {48000.0, 2093.0f, 2093.0}, {48000.0, 20.0f, 28.0},  // below the lowest pitch: 28 Hz
    };
    KarplusStrongSettings s;
    s.damping = 1.0f;
    s.stretch = 1.0f;
    for (const Case& c : cases) {
        const auto x = pluck(c.rate, c.frequency, s, 1.2);
        // Harmonics die faster than the fundamental; measure after 0.2 s.
        const double f = measurePitch(x, c.rate, c.expected, 0.2, 0.3, 0.5);
        EXPECT_LT(std::fabs(cents(f, c.expected)), 1.0) << c.frequency << " Hz at " << c.rate;
    }
}

TEST(KarplusStrong, PitchIsClampedToTheLineRange) {
    KarplusStrong ks;
    ks.prepare(48000.0);
    std::uint32_t seed = 99;
    ks.excite(seed, 20.0f, 1.0f, {});
    EXPECT_EQ(ks.frequency, 28.0f);
    // rate / 4 = 12 kHz: the loop is 4 samples, N = 3 plus half a sample.
    ks.excite(seed, 30000.0f, 1.0f, {});
    EXPECT_EQ(ks.frequency, 12000.0f);
    EXPECT_EQ(ks.period, 3);
    EXPECT_FLOAT_EQ(ks.fraction, 0.5f);
    // A pitch that is not a number plays the lowest pitch, not garbage.
    ks.excite(seed, std::nanf(""), 1.0f, {});
    EXPECT_EQ(ks.frequency, 28.0f);
    std::vector<float> out(256);
    ks.render(out.data(), 256, {});
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

TEST(KarplusStrong, DecayFollowsTheLossFormula) {
    // Per pass the fundamental is scaled by g cos(pi f / rate) (the two-point
    // average) times the Catmull-Rom read's gain at f, with
    // g = 1 - (40 / f)^stretch (1 - (0.96 + 0.039 damping)); there are f passes
    // a second, so T60 = -3 / (f log10(per-pass gain)).
    struct Case {
        float frequency, damping, stretch;
    };
    const Case cases[] = {
        {110.0f, 0.5f, 0.5f}, {440.0f, 0.0f, 0.0f}, {440.0f, 1.0f, 1.0f},
        {1000.0f, 0.5f, 1.0f}, {55.0f, 0.2f, 0.5f}, {1500.0f, 0.8f, 0.0f},
    };
    const double rate = 48000.0;
    for (const Case& c : cases) {
        KarplusStrongSettings s;
        s.damping = c.damping;
        s.stretch = c.stretch;
        s.brightness = 0.5f;
        const double k = 0.96 + 0.039 * c.damping;
        const double g = 1.0 - std::pow(40.0 / c.frequency, c.stretch) * (1.0 - k);
        const double d = rate / c.frequency - 0.5;
        const double t = 1.0 - (d - std::floor(d));
        const double w = 2.0 * kPi * c.frequency / rate;
        const double perPass = g * std::cos(w / 2.0) * catmullRomGain(t == 1.0 ? 0.0 : t, w);
        const double expected = -3.0 / (c.frequency * std::log10(perPass));

        // Measure over about 20 dB of the fundamental's decay.
        const double t1 = 0.15, t2 = t1 + std::min(expected / 3.0, 2.0);
        const auto x = pluck(rate, c.frequency, s, t2 + 0.2);
        const double measured = measureT60(x, rate, c.frequency, t1, t2, 0.1);
        EXPECT_NEAR(measured / expected, 1.0, 0.02)
            << c.frequency << " Hz, damping " << c.damping << ", stretch " << c.stretch
            << ": expected " << expected << " s";
    }
}

TEST(KarplusStrong, PickPositionHalfCancelsEvenOrOddHarmonics) {
    // d = 48000 / 200.5 - 0.5 = 200 exactly: a burst of N = 200, D = 100.
    // Burst minus its half-period shift scales harmonic k by 1 - (-1)^k (even
    // ones vanish, the constant too); plus the shift by 1 + (-1)^k (odd vanish).
    for (int direction : {0, 1}) {
        KarplusStrong ks;
        ks.prepare(48000.0);
        std::uint32_t seed = 777;
        KarplusStrongSettings s;
        s.pickPosition = 0.5f;
        s.pickDirection = direction;
        s.brightness = 1.0f;
        ks.excite(seed, static_cast<float>(48000.0 / 200.5), 1.0f, s);
        ASSERT_EQ(ks.period, 200);
        double even = 0.0, odd = 0.0;
        for (int h = 0; h < 100; ++h) {
            std::complex<double> bin{0.0, 0.0};
            for (int i = 0; i < 200; ++i) bin += static_cast<double>(ks.line[i]) * std::polar(1.0, -2.0 * kPi * h * i / 200.0);
            (h % 2 == 0 ? even : odd) += std::norm(bin);
        }
        if (direction == 0) EXPECT_LT(even, odd * 1e-10);
        else EXPECT_LT(odd, even * 1e-10);
    }
}

TEST(KarplusStrong, BurstIsScaledToVelocity) {
    for (float velocity : {1.0f, 0.5f, 0.1f}) {
        KarplusStrong ks;
        ks.prepare(44100.0);
        std::uint32_t seed = 4242;
        ks.excite(seed, 220.0f, velocity, {});
        float peak = 0.0f;
        for (int i = 0; i < ks.period; ++i) peak = std::max(peak, std::fabs(ks.line[i]));
        EXPECT_FLOAT_EQ(peak, velocity);
        EXPECT_EQ(ks.writeIndex, ks.period);
    }
}

TEST(KarplusStrong, SilentAndInactiveStringsOutputZeros) {
    KarplusStrong ks;
    ks.prepare(48000.0);
    std::vector<float> out(128, 1.0f);
    ks.render(out.data(), 128, {});  // never excited
    for (float v : out) ASSERT_EQ(v, 0.0f);

    std::uint32_t seed = 5;
    ks.excite(seed, 440.0f, 0.0f, {});  // velocity 0: an active string of zeros
    EXPECT_TRUE(ks.active);
    std::fill(out.begin(), out.end(), 1.0f);
    ks.render(out.data(), 128, {});
    for (float v : out) ASSERT_EQ(v, 0.0f);

    ks.excite(seed, 440.0f, 1.0f, {});
    ks.reset();
    std::fill(out.begin(), out.end(), 1.0f);
    ks.render(out.data(), 128, {});
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(KarplusStrong, SameStateSameSoundAndNoAllocation) {
    KarplusStrong a, b;
    a.prepare(48000.0);
    b.prepare(48000.0);
    std::uint32_t sa = 0xC0DEC0DEu, sb = 0xC0DEC0DEu;
    KarplusStrongSettings s;
    s.pickDirection = 1;
    std::vector<float> oa(4096), ob(4096);
    {
        orvanta::test::AllocationCounter allocations;
        a.excite(sa, 196.0f, 0.8f, s);
        for (int i = 0; i < 4096; i += 64) a.render(oa.data() + i, 64, s);
        EXPECT_EQ(allocations.count(), 0u);
    }
    b.excite(sb, 196.0f, 0.8f, s);
    b.render(ob.data(), 4096, s);
    EXPECT_EQ(sa, sb);
    EXPECT_EQ(oa, ob);  // block size does not change the sound
}

} // namespace karplus_strong_test
} // namespace
