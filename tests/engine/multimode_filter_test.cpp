#include "engine/dsp/voice/multimode_filter.h"

#include "engine/dsp/common/random.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {
namespace multimode_filter_test {

using lumo::dsp::MultimodeFilter;

namespace {

constexpr double kRate = 48000.0;
constexpr double kPi = std::numbers::pi;
using cd = std::complex<double>;

MultimodeFilter makeFilter(std::uint32_t type, float cutoff, float resonance, double rate = kRate) {
    MultimodeFilter f;
    f.setSampleRate(rate);
    f.type = type;
    f.cutoff = cutoff;
    f.resonance = resonance;
    return f;
}

// The bit patterns of a buffer (signed zeros and NaNs told apart).
std::vector<std::uint32_t> bits(const std::vector<float>& v) {
    std::vector<std::uint32_t> b;
    for (const float x : v) b.push_back(std::bit_cast<std::uint32_t>(x));
    return b;
}

// The chains of a lone pair at each level: compiled for SSE2 (runSvfChain),
// for AVX2 (runSvfChainWide) and for AVX-512 (runSvfChainAvx512).
class MultimodeFilterAtLevel : public orvanta::test::AtSimdLevel {};

// Runs the buffer through the filter in blocks of 64, as a voice does.
void run(MultimodeFilter& f, std::vector<float>& x) {
    for (std::size_t i = 0; i < x.size(); i += 64)
        f.process(x.data() + i, static_cast<int>(std::min<std::size_t>(64, x.size() - i)));
}

std::vector<float> impulseResponse(MultimodeFilter& f, std::size_t n, float height = 1.0f) {
    std::vector<float> x(n, 0.0f);
    x[0] = height;
    run(f, x);
    return x;
}

// |DTFT| of x at frequency hz (Goertzel in double precision).
double magnitudeAt(const std::vector<float>& x, double hz, double rate = kRate) {
    const double w = 2.0 * kPi * hz / rate;
    const double c = 2.0 * std::cos(w);
    double q1 = 0.0;
    double q2 = 0.0;
    for (float v : x) {
        const double q0 = c * q1 - q2 + static_cast<double>(v);
        q2 = q1;
        q1 = q0;
    }
    return std::sqrt(std::max(0.0, q1 * q1 + q2 * q2 - c * q1 * q2));
}

// DTFT of x at frequency hz, the phasor renewed every 1024 samples.
cd spectrumAt(const std::vector<float>& x, double hz, double rate) {
    const double w = 2.0 * kPi * hz / rate;
    const cd turn = std::polar(1.0, -w);
    cd sum = 0.0;
    cd phasor = 1.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if ((i & 1023) == 0) phasor = std::polar(1.0, -w * static_cast<double>(i));
        sum += static_cast<double>(x[i]) * phasor;
        phasor *= turn;
    }
    return sum;
}

// 240 log-spaced frequencies from 20 Hz to 20 kHz (the editor's curve grid).
std::vector<double> curveFrequencies() {
    std::vector<double> f(240);
    for (int i = 0; i < 240; ++i) f[static_cast<std::size_t>(i)] = 20.0 * std::pow(1000.0, i / 239.0);
    return f;
}

// The analog prototypes at s = j tan(pi f / fs) / tan(pi fc / fs): the exact
// response of a bilinear transform prewarped at the cutoff.
cd prototypeS(double hz, double cutoff) {
    return {0.0, std::tan(kPi * hz / kRate) / std::tan(kPi * cutoff / kRate)};
}
cd svfPrototype(std::uint32_t type, cd s, double k) {
    const cd den = s * s + k * s + 1.0;
    switch (type) {
    case MultimodeFilter::Lp12: return 1.0 / den;
    case MultimodeFilter::Hp12: return s * s / den;
    case MultimodeFilter::Bp: return s / den;
    default: return (s * s + 1.0) / den; // notch
    }
}

// Compares in dB where the reference lies above -70 dB; below that the float
// filter's rounding noise (about -130 dB) dominates, so the linear error is
// held under 3e-5 (-90 dB) instead.
void expectResponse(const std::vector<float>& h, double rate, auto&& reference, const char* what) {
    for (double hz : curveFrequencies()) {
        const double ref = reference(hz);
        const double got = magnitudeAt(h, hz, rate);
        if (ref > std::pow(10.0, -70.0 / 20.0)) {
            const double err = std::fabs(20.0 * std::log10(got / ref));
            ASSERT_LT(err, 0.05) << what << " at " << hz << " Hz: " << 20 * std::log10(got) << " dB, expected "
                                 << 20 * std::log10(ref);
        } else {
            ASSERT_LT(std::fabs(got - ref), 3e-5) << what << " at " << hz << " Hz";
        }
    }
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(to - from));
}

float peakAbs(const std::vector<float>& x, std::size_t from = 0) {
    float p = 0.0f;
    for (std::size_t i = from; i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

// Frequency from the mean spacing of rising zero crossings (linearly placed).
double crossingFrequency(const std::vector<float>& x, std::size_t from, std::size_t to, double rate) {
    double first = -1.0;
    double last = -1.0;
    int count = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            else ++count;
            last = t;
        }
    }
    return count > 0 ? rate * count / (last - first) : 0.0;
}

} // namespace

// State-variable types against the prewarped bilinear transform of
// H(s) = {1, s^2, s, s^2 + 1} / (s^2 + k s + 1), k = 2 (1 - resonance), times
// the input scale sqrt(k / 2). LP24 and HP24 are the square of one stage
// (the scale applies once, at the input).
TEST(MultimodeFilterResponse, StateVariableTypesMatchBilinearPrototype) {
    const std::uint32_t types[] = {MultimodeFilter::Lp12, MultimodeFilter::Hp12, MultimodeFilter::Bp,
                                   MultimodeFilter::Notch, MultimodeFilter::Lp24, MultimodeFilter::Hp24};
    const float resonances[] = {0.0f, 0.5f, 0.9f, 0.97f};
    const float cutoffs[] = {250.0f, 2000.0f, 12000.0f};
    for (std::uint32_t type : types) {
        for (float res : resonances) {
            for (float fc : cutoffs) {
                MultimodeFilter f = makeFilter(type, fc, res);
                const auto h = impulseResponse(f, 1 << 16);
                const double k = 2.0 * (1.0 - static_cast<double>(res));
                const double scale = std::sqrt(k / 2.0);
                const bool cascade = type == MultimodeFilter::Lp24 || type == MultimodeFilter::Hp24;
                const std::uint32_t stage = type == MultimodeFilter::Hp24 ? MultimodeFilter::Hp12
                                            : type == MultimodeFilter::Lp24 ? MultimodeFilter::Lp12
                                                                            : type;
                auto ref = [&](double hz) {
                    const cd one = svfPrototype(stage, prototypeS(hz, fc), k);
                    return scale * std::abs(cascade ? one * one : one);
                };
                SCOPED_TRACE(testing::Message() << "type " << type << " res " << res << " fc " << fc);
                expectResponse(h, kRate, ref, "svf");
            }
        }
    }
}

// With feedback 0 the ladder is four bilinear one-poles 1 / (1 + s); with
// feedback k it is P^4 / (1 + k P^4) while the tanh stays linear (a small
// impulse), since the feedback is solved without delay.
TEST(MultimodeFilterResponse, LadderMatchesFourPolePrototype) {
    for (float res : {0.0f, 0.5f}) {
        for (float fc : {300.0f, 3000.0f}) {
            MultimodeFilter f = makeFilter(MultimodeFilter::Ladder, fc, res);
            const float height = 1e-4f;
            auto h = impulseResponse(f, 1 << 16, height);
            for (float& v : h) v /= height;
            const double k = 4.0 * res;
            auto ref = [&](double hz) {
                const cd p = 1.0 / (1.0 + prototypeS(hz, fc));
                const cd p4 = p * p * p * p;
                return std::abs(p4 / (1.0 + k * p4));
            };
            SCOPED_TRACE(testing::Message() << "res " << res << " fc " << fc);
            expectResponse(h, kRate, ref, "ladder");
        }
    }
}

TEST(MultimodeFilterResponse, DriveGainAndSaturation) {
    // D = 10^(24 drive / 20): drive 0.5 lifts small signals by 12 dB (x 3.981);
    // a loud input is held near tanh's ceiling of 1.
    struct Case { float drive; float input; float expected; float tol; };
    const Case cases[] = {
        {0.0f, 1e-3f, 1e-3f, 1e-7f},
        {0.5f, 1e-4f, 1e-4f * 3.9810717f, 1e-7f},
        {1.0f, 1e-5f, 1e-5f * 15.848932f, 1e-8f},
        {0.5f, 10.0f, 1.0f, 1e-5f},
    };
    for (const Case& c : cases) {
        MultimodeFilter f = makeFilter(MultimodeFilter::Lp12, 2000.0f, 0.0f);
        f.drive = c.drive;
        std::vector<float> x(8192, c.input);
        run(f, x);
        EXPECT_NEAR(x.back(), c.expected, c.tol) << "drive " << c.drive << " input " << c.input;
    }
}

TEST(MultimodeFilterSettings, BypassAndUnknownTypeLeaveTheBufferAlone) {
    lumo::dsp::XorShift32 rng{7};
    std::vector<float> in(300);
    for (float& v : in) v = rng.bipolar();
    for (int which = 0; which < 2; ++which) {
        MultimodeFilter f = makeFilter(MultimodeFilter::Lp24, 500.0f, 0.8f);
        if (which == 0) f.bypass = true;
        else f.type = 9;
        auto x = in;
        run(f, x);
        EXPECT_EQ(x, in) << which;
    }
}

TEST(MultimodeFilterSettings, OutOfRangeSettingsAreHeldInsideProcess) {
    // Response curves hand settings straight to the filter: cutoff is held to
    // 20 Hz .. 0.49 fs, resonance to 0..1, and NaN to the lower bound.
    struct Case { std::uint32_t type; float cutoff, res; float sameCutoff, sameRes; };
    const Case cases[] = {
        {MultimodeFilter::Lp12, 30000.0f, 0.3f, 23520.0f, 0.3f},
        {MultimodeFilter::Lp24, 5.0f, 0.3f, 20.0f, 0.3f},
        {MultimodeFilter::Bp, 1000.0f, 1.7f, 1000.0f, 1.0f},
        {MultimodeFilter::Hp12, 1000.0f, -0.4f, 1000.0f, 0.0f},
        {MultimodeFilter::Ladder, 1000.0f, 3.0f, 1000.0f, 1.0f},
        {MultimodeFilter::Comb, 200.0f, 2.0f, 200.0f, 1.0f},
        {MultimodeFilter::Formant, 1000.0f, -1.0f, 1000.0f, 0.0f},
        {MultimodeFilter::Lp12, std::nanf(""), 0.3f, 20.0f, 0.3f},
        {MultimodeFilter::Notch, 1000.0f, std::nanf(""), 1000.0f, 0.0f},
    };
    lumo::dsp::XorShift32 rng{99};
    std::vector<float> in(4096);
    for (float& v : in) v = 0.5f * rng.bipolar();
    for (const Case& c : cases) {
        MultimodeFilter a = makeFilter(c.type, c.cutoff, c.res);
        MultimodeFilter b = makeFilter(c.type, c.sameCutoff, c.sameRes);
        auto xa = in;
        auto xb = in;
        run(a, xa);
        run(b, xb);
        EXPECT_EQ(xa, xb) << "type " << c.type << " cutoff " << c.cutoff << " res " << c.res;
    }
}

TEST(MultimodeFilterSettings, SetSampleRateStartsFromSilence) {
    lumo::dsp::XorShift32 rng{3};
    std::vector<float> in(2048);
    for (float& v : in) v = rng.bipolar();
    for (std::uint32_t type = 0; type <= MultimodeFilter::Ladder; ++type) {
        MultimodeFilter used = makeFilter(type, 700.0f, 0.9f);
        auto junk = in;
        run(used, junk);
        used.setSampleRate(kRate);
        MultimodeFilter fresh = makeFilter(type, 700.0f, 0.9f);
        auto a = in;
        auto b = in;
        run(used, a);
        run(fresh, b);
        EXPECT_EQ(a, b) << "type " << type;
    }
}

// Resonance 1 on the state-variable types: the resonator rings up from the
// 1e-5 start offset to a steady level near the cutoff and stays bounded under
// loud white noise plus a sine beside the cutoff for 10 s.
TEST(MultimodeFilterResonance, FullResonanceSelfOscillatesAtAStableLevel) {
    struct Case { std::uint32_t type; double minRms, maxRms; };
    // One stage rings at amplitude 0.5 (RMS 0.354); the second stage of the
    // 24 dB types is driven at its resonance by the first and rings louder.
    const Case cases[] = {
        {MultimodeFilter::Lp12, 0.30, 0.40},
        {MultimodeFilter::Hp12, 0.30, 0.40},
        {MultimodeFilter::Bp, 0.30, 0.40},
        {MultimodeFilter::Lp24, 0.5, 1.5},
        {MultimodeFilter::Hp24, 0.5, 1.5},
    };
    const std::size_t second = 48000;
    for (const Case& c : cases) {
        for (float fc : {150.0f, 1000.0f, 8000.0f}) {
            MultimodeFilter f = makeFilter(c.type, fc, 1.0f);
            std::vector<float> y(10 * second, 0.0f);
            run(f, y);
            SCOPED_TRACE(testing::Message() << "type " << c.type << " fc " << fc);
            const double early = rms(y, 4 * second, 5 * second);
            const double late = rms(y, 9 * second, 10 * second);
            EXPECT_GT(late, c.minRms);
            EXPECT_LT(late, c.maxRms);
            EXPECT_NEAR(late / early, 1.0, 0.01);
            EXPECT_NEAR(crossingFrequency(y, 9 * second, 10 * second, kRate) / fc, 1.0, 0.01);
        }
    }
}

TEST(MultimodeFilterResonance, FullResonanceStaysBoundedUnderLoudInput) {
    const std::size_t second = 48000;
    for (std::uint32_t type = 0; type <= MultimodeFilter::Ladder; ++type) {
        for (float amp : {1.0f, 8.0f}) {
            MultimodeFilter f = makeFilter(type, 1000.0f, 1.0f);
            if (type == MultimodeFilter::Comb) f.combDamp = 0.2f;
            lumo::dsp::XorShift32 rng{12345};
            std::vector<float> x(10 * second);
            for (std::size_t i = 0; i < x.size(); ++i) {
                const double t = static_cast<double>(i) / kRate;
                x[i] = amp * (0.5f * rng.bipolar() + 0.5f * static_cast<float>(std::sin(2.0 * kPi * 1010.0 * t)));
            }
            run(f, x);
            SCOPED_TRACE(testing::Message() << "type " << type << " amplitude " << amp);
            for (float v : x) ASSERT_TRUE(std::isfinite(v));
            // Bounded: soft growth with the input (about its cube root for the
            // resonators), no growth over time.
            EXPECT_LT(peakAbs(x), 12.0f * amp);
            const double early = rms(x, 1 * second, 2 * second);
            const double late = rms(x, 9 * second, 10 * second);
            EXPECT_LT(late, 1.2 * early);
        }
    }
}

TEST(MultimodeFilterResonance, BoundedResonatorJoinsTheLinearFilterAtTheThreshold) {
    // Just below damping 0.05 (resonance 0.976) the level term is small: a
    // quiet signal sees nearly the linear filter, and there is no
    // self-oscillation (its ringing level would be imaginary above k 0.025).
    MultimodeFilter f = makeFilter(MultimodeFilter::Lp12, 1000.0f, 0.98f);
    std::vector<float> y(48000 * 4, 0.0f);
    run(f, y);
    EXPECT_LT(peakAbs(y, y.size() - 48000), 1e-3f);
}

// Vowel table interpolation: position p = 4 v, linear between rows.
TEST(MultimodeFilterFormant, VowelTableInterpolation) {
    struct Case { float vowel; float f[3]; float b[3]; };
    const Case cases[] = {
        {0.0f, {300, 870, 2240}, {60, 80, 120}},
        {0.125f, {435, 855, 2325}, {60, 80, 120}},   // halfway between vowels 0 and 1
        {0.5f, {730, 1090, 2440}, {90, 110, 170}},
        {0.625f, {630, 1465, 2460}, {75, 100, 145}}, // halfway between vowels 2 and 3
        {1.0f, {270, 2290, 3010}, {60, 90, 100}},
        {1.5f, {270, 2290, 3010}, {60, 90, 100}},    // clamped
        {-2.0f, {300, 870, 2240}, {60, 80, 120}},
    };
    for (const Case& c : cases) {
        const auto fm = MultimodeFilter::vowelFormants(c.vowel);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(fm.freq[i], c.f[i]) << c.vowel << " F" << i + 1;
            EXPECT_FLOAT_EQ(fm.bandwidth[i], c.b[i]) << c.vowel << " B" << i + 1;
        }
    }
}

TEST(MultimodeFilterFormant, ResponsePeaksSitOnTheFormants) {
    for (float vowel : {0.0f, 0.125f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        for (float res : {0.0f, 0.6f}) {
            MultimodeFilter f = makeFilter(MultimodeFilter::Formant, 1000.0f, res);
            f.vowel = vowel;
            const auto h = impulseResponse(f, 1 << 16);
            const auto fm = MultimodeFilter::vowelFormants(vowel);
            for (int i = 0; i < 3; ++i) {
                const double target = fm.freq[i];
                // Local maximum on a 0.1 % grid within +-8 % of the formant.
                double best = 0.0;
                double bestHz = 0.0;
                int bestStep = 0;
                for (int step = -80; step <= 80; ++step) {
                    const double hz = target * (1.0 + 0.001 * step);
                    const double m = magnitudeAt(h, hz);
                    if (m > best) {
                        best = m;
                        bestHz = hz;
                        bestStep = step;
                    }
                }
                EXPECT_GT(bestStep, -80) << "no peak near F" << i + 1;
                EXPECT_LT(bestStep, 80) << "no peak near F" << i + 1;
                EXPECT_NEAR(bestHz / target, 1.0, 0.02) << "vowel " << vowel << " res " << res << " F" << i + 1;
            }
        }
    }
}

TEST(MultimodeFilterComb, OpenCombDelaysByRateOverCutoff) {
    // 44100 / 100 = 441 samples exactly: echoes of 0.95^m at multiples of 441.
    MultimodeFilter f = makeFilter(MultimodeFilter::Comb, 100.0f, 1.0f, 44100.0);
    const auto h = impulseResponse(f, 1400);
    for (std::size_t i = 0; i < h.size(); ++i) {
        float expected = 0.0f;
        if (i == 0) expected = 1.0f;
        if (i == 441) expected = 0.95f;
        if (i == 882) expected = 0.95f * 0.95f;
        if (i == 1323) expected = 0.95f * 0.95f * 0.95f;
        ASSERT_FLOAT_EQ(h[i], expected) << i;
    }
}

TEST(MultimodeFilterComb, ClosedCombAimsAtHalfTheDelayWithNegativeFeedback) {
    MultimodeFilter f = makeFilter(MultimodeFilter::Comb, 100.0f, 1.0f, 44100.0);
    f.combMode = static_cast<std::uint32_t>(lumo::dsp::CombMode::Closed);
    const auto h = impulseResponse(f, 600);
    // Without damping only the Catmull-Rom read's phase is compensated, a
    // small fraction of a sample at 100 Hz.
    EXPECT_NEAR(f.combDelay, 220.5f, 0.05f);
    float echo = 0.0f;
    for (std::size_t i = 215; i < 226; ++i) echo += h[i];
    EXPECT_NEAR(echo, -0.95f, 1e-4f);
    for (std::size_t i = 1; i < 215; ++i) ASSERT_EQ(h[i], 0.0f) << i;
}

// The comb's loop has zero phase at the cutoff in every mode (the tuned delay
// removes the phase delay of the loop low-pass and of the fractional read), so
// its fundamental sits on the cutoff. The loop gain G is recovered from the
// measured response H = 1 / (1 - G); 1 cent moves the loop phase by
// 2 pi (2^(1/1200) - 1) = 0.00363 rad. Where the loop still resonates
// (damping up to 0.5) and is long (15 samples or more), the response peak is
// also found within 1 cent; on short, damped loops the slope of the loop gain
// pulls the magnitude peak off the zero-phase point by more than that.
TEST(MultimodeFilterComb, FundamentalWithinOneCent) {
    struct Case { std::uint32_t mode; float damp; float cutoff; double rate; };
    const Case cases[] = {
        {0, 0.0f, 1000.0f, 44100.0}, {0, 0.3f, 220.0f, 48000.0},  {0, 0.3f, 1000.0f, 48000.0},
        {0, 0.8f, 3000.0f, 48000.0}, {1, 0.0f, 100.0f, 44100.0},  {1, 0.0f, 440.0f, 48000.0},
        {1, 0.0f, 2500.0f, 48000.0}, {1, 0.5f, 330.0f, 96000.0}, {1, 1.0f, 1234.5f, 48000.0},
        {0, 1.0f, 60.0f, 48000.0},   {1, 0.0f, 5000.0f, 48000.0}, {0, 0.2f, 7000.0f, 48000.0},
    };
    const double oneCentPhase = 2.0 * kPi * (std::exp2(1.0 / 1200.0) - 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " damp " << c.damp << " cutoff " << c.cutoff
                                        << " rate " << c.rate);
        MultimodeFilter f = makeFilter(MultimodeFilter::Comb, c.cutoff, 1.0f, c.rate);
        f.combMode = c.mode;
        f.combDamp = c.damp;
        const auto h = impulseResponse(f, 1 << 17);

        const cd H = spectrumAt(h, c.cutoff, c.rate);
        const cd G = 1.0 - 1.0 / H;
        EXPECT_LT(std::fabs(std::arg(G)), oneCentPhase) << "|G| " << std::abs(G);

        if (c.damp > 0.5f || c.rate / c.cutoff < 15.0) continue;
        double best = 0.0;
        double bestCents = 0.0;
        for (int step = -200; step <= 200; ++step) {
            const double cents = 0.05 * step;
            const double m = magnitudeAt(h, c.cutoff * std::exp2(cents / 1200.0), c.rate);
            if (m > best) {
                best = m;
                bestCents = cents;
            }
        }
        EXPECT_LT(std::fabs(bestCents), 1.0);
    }
}

TEST(MultimodeFilterComb, DelayIsRecomputedOnlyWhenItsKeysChange) {
    MultimodeFilter f = makeFilter(MultimodeFilter::Comb, 300.0f, 0.5f);
    f.combDamp = 0.4f;
    std::vector<float> x(64, 0.0f);
    f.process(x.data(), 64);
    const float first = f.combDelay;
    EXPECT_EQ(f.combKeyCutoff, 300.0f);
    EXPECT_EQ(f.combKeyDamp, 0.4f);
    f.cutoff = 600.0f;
    f.process(x.data(), 64);
    EXPECT_NEAR(f.combDelay, first / 2.0f, 0.5f);
    f.combMode = 1;
    f.process(x.data(), 64);
    EXPECT_TRUE(f.combKeyClosed);
    EXPECT_NEAR(f.combDelay, first / 4.0f, 1.0f);
    // A new rate forces a new computation.
    f.setSampleRate(96000.0);
    EXPECT_EQ(f.combKeyCutoff, -1.0f);
    f.process(x.data(), 64);
    EXPECT_NEAR(f.combDelay, first / 2.0f, 0.5f);
}

// The comb line holds what the comb reaches at its rate: a filter with the
// line of its rate renders exactly as one with the longest line, for open,
// damped and closed combs from 20 Hz up to the top of the cutoff range
// (closed combs there read a delay of 2, whose far tap carries no weight).
TEST(MultimodeFilterComb, LineOfTheRateRendersAsTheLongestLine) {
    EXPECT_EQ(MultimodeFilter::combLengthFor(48000.0), 2408);
    EXPECT_EQ(MultimodeFilter::combLengthFor(44100.0), 2213);
    for (double rate : {8000.0, 40000.0, 44099.0, 81761.0, 96000.0, 192000.0})
        EXPECT_EQ(MultimodeFilter::combLengthFor(rate), MultimodeFilter::kCombLength) << rate;
    struct Mode {
        std::uint32_t closed;
        float damp;
    };
    const float cutoffs[] = {20.0f, 20.3f, 27.5f, 61.0f, 440.0f, 5000.0f, 19000.0f, 20000.0f};
    for (double rate : {44100.0, 48000.0, 64000.0, 81000.0}) {
        for (const Mode m : {Mode{0, 0.0f}, Mode{0, 0.6f}, Mode{1, 0.0f}, Mode{1, 1.0f}}) {
            MultimodeFilter own = makeFilter(MultimodeFilter::Comb, 20.0f, 1.0f, rate);
            ASSERT_LT(own.combLine.size(), static_cast<std::size_t>(MultimodeFilter::kCombLength));
            MultimodeFilter longest = own;
            longest.combLine.assign(MultimodeFilter::kCombLength, 0.0f);
            std::uint32_t seed = 7;
            for (MultimodeFilter* f : {&own, &longest}) {
                f->combMode = m.closed;
                f->combDamp = m.damp;
            }
            // Each cutoff for more than a whole line, on noise that comes and goes.
            for (float cutoff : cutoffs) {
                own.cutoff = longest.cutoff = cutoff;
                for (int block = 0; block < 2 * MultimodeFilter::kCombLength / 64; ++block) {
                    std::vector<float> a(64, 0.0f);
                    for (float& v : a) {
                        seed = seed * 1664525u + 1013904223u;
                        v = block % 24 < 3 ? static_cast<float>(seed >> 8) / 8388608.0f - 1.0f : 0.0f;
                    }
                    std::vector<float> b = a;
                    own.process(a.data(), 64);
                    longest.process(b.data(), 64);
                    for (int i = 0; i < 64; ++i)
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(a[static_cast<std::size_t>(i)]),
                                  std::bit_cast<std::uint32_t>(b[static_cast<std::size_t>(i)]))
                            << rate << " Hz, closed " << m.closed << ", damp " << m.damp << ", cutoff " << cutoff
                            << ", block " << block;
                }
            }
        }
    }
}

TEST(MultimodeFilterAudioThread, ProcessAndSetSampleRateDoNotAllocate) {
    std::vector<float> x(256, 0.25f);
    for (std::uint32_t type = 0; type <= MultimodeFilter::Ladder; ++type) {
        for (float res : {0.3f, 1.0f}) {
            // A voice sets its own rate again at each note start: the comb
            // line already has that rate's length.
            MultimodeFilter f = makeFilter(type, 900.0f, res, 44100.0);
            f.drive = 0.3f;
            f.combDamp = type == MultimodeFilter::Comb && res > 0.5f ? 0.5f : 0.0f;
            orvanta::test::AllocationCounter counter;
            f.setSampleRate(44100.0);
            f.process(x.data(), 256);
            f.combTick(0.1f);
            f.ladderTick(0.1f, 0.3f, 1.0f);
            EXPECT_EQ(counter.count(), 0u) << "type " << type;
        }
    }
}

TEST(MultimodeFilterPair, RunsEachFilterExactlyAsItsOwnProcess) {
    // Every filter type, each side with its own cutoff, resonance and drive
    // (matching and mismatched drive and self-oscillation flags), over three
    // blocks so the states carry: the pair's outputs and states equal two
    // separate process calls bit for bit.
    struct Side {
        float cutoff, resonance, drive;
        float vowel = 0.5f;
    };
    struct Case {
        std::uint32_t typeA, typeB;
        Side a, b;
        bool bypassB;
    };
    const std::vector<Case> cases = {
        {MultimodeFilter::Lp24, MultimodeFilter::Lp24, {800.0f, 0.3f, 0.0f}, {950.0f, 0.4f, 0.0f}, false},
        {MultimodeFilter::Lp12, MultimodeFilter::Lp12, {300.0f, 0.99f, 0.0f}, {310.0f, 0.995f, 0.0f}, false},
        {MultimodeFilter::Hp24, MultimodeFilter::Hp24, {2000.0f, 0.5f, 0.6f}, {2100.0f, 0.5f, 0.4f}, false},
        {MultimodeFilter::Hp12, MultimodeFilter::Hp12, {100.0f, 0.0f, 0.0f}, {120.0f, 0.0f, 0.0f}, false},
        {MultimodeFilter::Bp, MultimodeFilter::Bp, {1500.0f, 0.8f, 0.2f}, {1500.0f, 0.8f, 0.2f}, false},
        {MultimodeFilter::Notch, MultimodeFilter::Notch, {500.0f, 0.1f, 0.0f}, {5000.0f, 0.2f, 0.0f}, false},
        // Drive on one side only, self-oscillation on one side only.
        {MultimodeFilter::Lp24, MultimodeFilter::Lp24, {800.0f, 0.3f, 0.5f}, {800.0f, 0.3f, 0.0f}, false},
        {MultimodeFilter::Lp24, MultimodeFilter::Lp24, {800.0f, 0.99f, 0.0f}, {800.0f, 0.3f, 0.0f}, false},
        // Different types, a type without a state-variable loop, a bypassed side.
        {MultimodeFilter::Lp24, MultimodeFilter::Hp12, {800.0f, 0.3f, 0.0f}, {800.0f, 0.3f, 0.0f}, false},
        {MultimodeFilter::Ladder, MultimodeFilter::Ladder, {800.0f, 0.7f, 0.3f}, {900.0f, 0.7f, 0.3f}, false},
        // Ladders: drive on one side only, the start-up offset near full
        // resonance, a ladder beside another type, a bypassed ladder.
        {MultimodeFilter::Ladder, MultimodeFilter::Ladder, {1600.0f, 0.15f, 0.3f}, {300.0f, 0.0f, 0.0f}, false},
        {MultimodeFilter::Ladder, MultimodeFilter::Ladder, {20000.0f, 1.0f, 1.0f}, {440.0f, 0.995f, 0.0f}, false},
        {MultimodeFilter::Ladder, MultimodeFilter::Lp24, {800.0f, 0.5f, 0.3f}, {800.0f, 0.3f, 0.0f}, false},
        {MultimodeFilter::Ladder, MultimodeFilter::Ladder, {800.0f, 0.5f, 0.3f}, {800.0f, 0.5f, 0.3f}, true},
        // Formant filters: other vowels and resonances, drive on one side.
        {MultimodeFilter::Formant, MultimodeFilter::Formant, {1800.0f, 0.0f, 0.0f, 0.3f}, {1800.0f, 0.6f, 0.0f, 0.9f},
         false},
        {MultimodeFilter::Formant, MultimodeFilter::Formant, {1800.0f, 1.0f, 0.5f, 0.0f}, {1800.0f, 0.2f, 0.0f, 1.0f},
         false},
        {MultimodeFilter::Lp24, MultimodeFilter::Lp24, {800.0f, 0.3f, 0.0f}, {800.0f, 0.3f, 0.0f}, true},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        const Case& k = cases[c];
        MultimodeFilter pairA, pairB, soloA, soloB;
        for (MultimodeFilter* f : {&pairA, &pairB, &soloA, &soloB}) f->setSampleRate(kRate);
        auto set = [](MultimodeFilter& f, std::uint32_t type, const Side& s, bool bypass) {
            f.type = type;
            f.cutoff = s.cutoff;
            f.resonance = s.resonance;
            f.drive = s.drive;
            f.vowel = s.vowel;
            f.bypass = bypass;
        };
        set(pairA, k.typeA, k.a, false);
        set(soloA, k.typeA, k.a, false);
        set(pairB, k.typeB, k.b, k.bypassB);
        set(soloB, k.typeB, k.b, k.bypassB);
        std::uint32_t seed = 7;
        for (int block = 0; block < 3; ++block) {
            std::vector<float> l(64), r(64);
            for (int i = 0; i < 64; ++i) {
                seed = seed * 1664525u + 1013904223u;
                l[static_cast<std::size_t>(i)] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                r[static_cast<std::size_t>(i)] = 0.5f * l[static_cast<std::size_t>(i)] + 0.1f;
            }
            auto soloL = l, soloR = r;
            MultimodeFilter::processPair(pairA, l.data(), pairB, r.data(), 64);
            soloA.process(soloL.data(), 64);
            soloB.process(soloR.data(), 64);
            for (int i = 0; i < 64; ++i) {
                ASSERT_EQ(l[static_cast<std::size_t>(i)], soloL[static_cast<std::size_t>(i)]) << block << " " << i;
                ASSERT_EQ(r[static_cast<std::size_t>(i)], soloR[static_cast<std::size_t>(i)]) << block << " " << i;
            }
        }
    }
}

TEST(MultimodeFilterPrecision, StateVariableStepStaysWithinRoundingOfTheStepInDouble) {
    // The float step against the textbook step in double (band = (g (x - s2)
    // + s1) / (1 + g (g + k)), low = g band + s2, s1 = 2 band - s1,
    // s2 = 2 low - s2) on ten seconds of a 110 Hz saw with noise. The
    // integrators of a low cutoff gather the most rounding; a form that lost
    // precision (a state update that cancels, a coefficient near 1) would
    // leave this bound far behind.
    struct Case {
        double cutoff, k;
        int output; // 0 low, 1 band, 2 high
    };
    const Case cases[] = {{20.0, std::numbers::sqrt2, 2}, {60.0, std::numbers::sqrt2, 0}, {200.0, 0.1, 0},
                          {3200.0, 1.7, 0},           {3200.0, 0.06, 1},             {15000.0, 1.0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << " k " << c.k);
        const auto g = static_cast<float>(std::tan(kPi * c.cutoff / kRate));
        const auto k = static_cast<float>(c.k);
        MultimodeFilter::SvfState st;
        double s1 = 0.0, s2 = 0.0;
        const double gd = g, kd = k;
        lumo::dsp::XorShift32 noise{7};
        double phase = 0.0, peakError = 0.0, peakOut = 0.0;
        for (int i = 0; i < 10 * static_cast<int>(kRate); ++i) {
            phase += 110.0 / kRate;
            phase -= std::floor(phase);
            const auto x = static_cast<float>(0.5 * (2.0 * phase - 1.0) + 0.1 * noise.bipolar());
            const MultimodeFilter::SvfOut o = MultimodeFilter::svfStep(st, x, g, k);
            const double band = (gd * (x - s2) + s1) / (1.0 + gd * (gd + kd));
            const double low = gd * band + s2;
            s1 = 2.0 * band - s1;
            s2 = 2.0 * low - s2;
            const double want = c.output == 0 ? low : c.output == 1 ? band : x - kd * band - low;
            const float got = c.output == 0 ? o.low : c.output == 1 ? o.band : o.high;
            peakError = std::max(peakError, std::fabs(got - want));
            peakOut = std::max(peakOut, std::fabs(want));
        }
        EXPECT_GT(peakOut, 0.05);
        EXPECT_LT(peakError, 1e-5);
    }
}

TEST(MultimodeFilterFlush, LinearFiltersStayWithinATinyBoundOfAFlushEverySample) {
    // The linear state-variable filters flush tiny states once per block; the
    // exact form flushes after every sample. A burst that decays through the
    // flush floor into silence, then a stretch of input right at the floor:
    // both forms agree within 1e-12 everywhere, and the states of both end at
    // exactly 0 once the silence is long enough.
    struct Case {
        std::uint32_t type;
        float cutoff, resonance;
    };
    const std::vector<Case> cases = {
        {MultimodeFilter::Lp12, 800.0f, 0.0f},  {MultimodeFilter::Lp24, 1200.0f, 0.5f},
        {MultimodeFilter::Hp12, 300.0f, 0.7f},  {MultimodeFilter::Hp24, 5000.0f, 0.3f},
        {MultimodeFilter::Bp, 2000.0f, 0.97f},  {MultimodeFilter::Notch, 440.0f, 0.9f},
        {MultimodeFilter::Lp24, 20000.0f, 0.97f},
    };
    constexpr std::size_t kBurst = 6000;
    constexpr std::size_t kTotal = 48000;
    std::vector<float> input(kTotal, 0.0f);
    for (std::size_t i = 0; i < kBurst; ++i)
        input[i] = static_cast<float>(std::sin(2.0 * kPi * 330.0 * static_cast<double>(i) / kRate) *
                                      std::exp(-static_cast<double>(i) / 150.0));
    for (std::size_t i = 20000; i < 21000; ++i) input[i] = (i % 3 == 0 ? 1.0f : -0.5f) * 2.0e-15f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " cutoff " << c.cutoff << " res " << c.resonance);
        MultimodeFilter f = makeFilter(c.type, c.cutoff, c.resonance);
        std::vector<float> y = input;
        run(f, y);

        // The exact form: the same steps, each followed by the flush.
        const auto g = static_cast<float>(std::tan(kPi * static_cast<double>(c.cutoff) / kRate));
        const float k = 2.0f * (1.0f - c.resonance);
        const float scale = std::sqrt(k / 2.0f);
        MultimodeFilter::SvfState st[2];
        double peakDiff = 0.0;
        float peakOut = 0.0f;
        for (std::size_t i = 0; i < kTotal; ++i) {
            const MultimodeFilter::SvfOut o = MultimodeFilter::svfTick(st[0], scale * input[i], g, k);
            float ref = 0.0f;
            switch (c.type) {
            case MultimodeFilter::Lp12: ref = o.low; break;
            case MultimodeFilter::Lp24: ref = MultimodeFilter::svfTick(st[1], o.low, g, k).low; break;
            case MultimodeFilter::Hp12: ref = o.high; break;
            case MultimodeFilter::Hp24: ref = MultimodeFilter::svfTick(st[1], o.high, g, k).high; break;
            case MultimodeFilter::Bp: ref = o.band; break;
            default: ref = o.low + o.high; break;
            }
            peakDiff = std::max(peakDiff, std::fabs(static_cast<double>(y[i]) - ref));
            peakOut = std::max(peakOut, std::fabs(y[i]));
        }
        EXPECT_LT(peakDiff, 1e-12);
        EXPECT_GT(peakOut, 1e-3f);
        for (const auto& s : f.svf) {
            EXPECT_EQ(s.s1, 0.0f);
            EXPECT_EQ(s.s2, 0.0f);
        }
        for (const auto& s : st) {
            EXPECT_EQ(s.s1, 0.0f);
            EXPECT_EQ(s.s2, 0.0f);
        }
    }
}

TEST(MultimodeFilterSideBySide, EveryPairMatchesItsOwnRunBitForBit) {
    // Filter pairs of many voices side by side give each pair exactly what
    // processPair gives it alone: outputs and states, over several blocks, for
    // batches of every size around the lane widths, lengths that are not a
    // multiple of four or exceed a chunk, and pairs that cannot share lanes
    // (drive, self-oscillation, another type, a bypassed side) mixed in.
    struct Side {
        std::uint32_t type;
        float cutoff, resonance, drive;
        bool bypass;
        float vowel = 0.5f;
    };
    struct PairCase {
        Side a, b;
    };
    using F = MultimodeFilter;
    const std::vector<PairCase> kinds = {
        {{F::Lp24, 800.0f, 0.3f, 0.0f, false}, {F::Lp24, 950.0f, 0.4f, 0.0f, false}},
        {{F::Lp24, 19000.0f, 0.0f, 0.0f, false}, {F::Lp24, 20.0f, 0.9f, 0.0f, false}},
        {{F::Hp24, 2000.0f, 0.5f, 0.0f, false}, {F::Hp24, 2100.0f, 0.6f, 0.0f, false}},
        {{F::Lp12, 300.0f, 0.2f, 0.0f, false}, {F::Lp12, 310.0f, 0.7f, 0.0f, false}},
        {{F::Notch, 500.0f, 0.1f, 0.0f, false}, {F::Notch, 5000.0f, 0.2f, 0.0f, false}},
        {{F::Lp24, 800.0f, 0.3f, 0.5f, false}, {F::Lp24, 800.0f, 0.3f, 0.5f, false}},
        {{F::Hp12, 100.0f, 0.0f, 0.0f, false}, {F::Hp12, 120.0f, 0.0f, 0.0f, false}},
        {{F::Lp24, 800.0f, 0.99f, 0.0f, false}, {F::Lp24, 800.0f, 0.3f, 0.0f, false}},
        {{F::Bp, 1500.0f, 0.8f, 0.0f, false}, {F::Bp, 1500.0f, 0.8f, 0.0f, false}},
        {{F::Lp24, 800.0f, 0.3f, 0.0f, false}, {F::Hp12, 800.0f, 0.3f, 0.0f, false}},
        {{F::Lp24, 1200.0f, 0.3f, 0.0f, false}, {F::Lp24, 1200.0f, 0.3f, 0.0f, true}},
        {{F::Ladder, 900.0f, 0.7f, 0.3f, false}, {F::Ladder, 900.0f, 0.7f, 0.3f, false}},
        {{F::Ladder, 1600.0f, 0.15f, 0.3f, false}, {F::Ladder, 1650.0f, 0.15f, 0.3f, false}},
        {{F::Ladder, 200.0f, 0.995f, 0.0f, false}, {F::Ladder, 12000.0f, 1.0f, 1.0f, false}},
        {{F::Ladder, 900.0f, 0.7f, 0.3f, false}, {F::Ladder, 900.0f, 0.7f, 0.3f, true}},
        {{F::Formant, 1800.0f, 0.0f, 0.0f, false, 0.3f}, {F::Formant, 1800.0f, 0.0f, 0.0f, false, 0.35f}},
        {{F::Formant, 1800.0f, 0.8f, 0.4f, false, 0.9f}, {F::Formant, 1800.0f, 1.0f, 0.0f, false, 0.0f}},
        {{F::Formant, 1800.0f, 0.3f, 0.0f, false, 0.5f}, {F::Ladder, 1800.0f, 0.3f, 0.0f, false}},
    };
    // The kinds that fill the lanes (every other pair): state-variable
    // filters, ladders, or formant filters.
    const std::size_t fills[3][2] = {{0, 1}, {12, 13}, {15, 16}};
    constexpr int kMaxJobs = 27;
    for (const auto& fill : fills) {
        for (const int count : {1, 2, 3, 4, 5, 8, 9, 16, 27}) {
            for (const int n : {64, 61, 3, 150, 17, 33}) {
                SCOPED_TRACE(testing::Message() << "fill " << fill[0] << ", " << count << " pairs, " << n << " frames");
                std::vector<F> batch(2 * kMaxJobs), alone(2 * kMaxJobs);
                auto set = [](F& f, const Side& s) {
                    f.setSampleRate(48000.0);
                    f.type = s.type;
                    f.cutoff = s.cutoff;
                    f.resonance = s.resonance;
                    f.drive = s.drive;
                    f.vowel = s.vowel;
                    f.bypass = s.bypass;
                };
                for (int j = 0; j < count; ++j) {
                    // Every other pair one of the first two (the lanes fill up),
                    // the others through every kind.
                    const std::size_t kind =
                        j % 2 == 0 ? fill[j / 2 % 2] : static_cast<std::size_t>(j / 2) % kinds.size();
                    const PairCase& k = kinds[kind];
                    for (std::vector<F>* v : {&batch, &alone}) {
                        set((*v)[static_cast<std::size_t>(2 * j)], k.a);
                        set((*v)[static_cast<std::size_t>(2 * j + 1)], k.b);
                    }
                }
                std::vector<std::vector<float>> bufBatch(2 * kMaxJobs, std::vector<float>(static_cast<std::size_t>(n)));
                std::uint32_t seed = 11;
                for (int block = 0; block < 3; ++block) {
                    for (auto& b : bufBatch)
                        for (float& x : b) {
                            seed = seed * 1664525u + 1013904223u;
                            x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                        }
                    auto bufAlone = bufBatch;
                    std::vector<F::PairJob> jobs;
                    for (int j = 0; j < count; ++j) {
                        const auto a = static_cast<std::size_t>(2 * j);
                        jobs.push_back({&batch[a], bufBatch[a].data(), &batch[a + 1], bufBatch[a + 1].data()});
                        F::processPair(alone[a], bufAlone[a].data(), alone[a + 1], bufAlone[a + 1].data(), n);
                    }
                    {
                        orvanta::test::AllocationCounter allocations;
                        F::processSideBySide(jobs.data(), count, n);
                        EXPECT_EQ(allocations.count(), 0u);
                    }
                    for (std::size_t c = 0; c < static_cast<std::size_t>(2 * count); ++c) {
                        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
                            ASSERT_EQ(bufBatch[c][i], bufAlone[c][i]) << "filter " << c << " sample " << i;
                        for (int s = 0; s < 3; ++s) {
                            ASSERT_EQ(batch[c].svf[s].s1, alone[c].svf[s].s1) << "filter " << c;
                            ASSERT_EQ(batch[c].svf[s].s2, alone[c].svf[s].s2) << "filter " << c;
                            ASSERT_EQ(batch[c].svfEnergy[s], alone[c].svfEnergy[s]) << "filter " << c;
                        }
                        for (int s = 0; s < 4; ++s) ASSERT_EQ(batch[c].ladder[s], alone[c].ladder[s]);
                    }
                    // Buffers past the batch stay untouched.
                    for (std::size_t c = static_cast<std::size_t>(2 * count); c < bufBatch.size(); ++c)
                        ASSERT_EQ(bufBatch[c], bufAlone[c]);
                }
            }
        }
    }
}

TEST_P(MultimodeFilterAtLevel, LonePairOnItsBuffersMatchesTheLanesBitForBit) {
    // A pair with no other pair of its type runs straight on its buffers (a
    // two-stage type with its stages one sample apart); it must give exactly
    // what the four-lane kernel gives the same pair beside a second one, and
    // what processPair gives it: outputs (bit patterns, signed zeros included)
    // and states, over blocks of every length around the four-frame steps,
    // in the form of every level.
    using F = MultimodeFilter;
    struct Side {
        float cutoff, resonance;
    };
    struct Case {
        std::uint32_t type;
        Side left, right;
    };
    const Case cases[] = {
        {F::Lp12, {800.0f, 0.0f}, {800.0f, 0.0f}},
        {F::Lp24, {1200.0f, 0.5f}, {1250.0f, 0.6f}},
        {F::Lp24, {20000.0f, 0.97f}, {20.0f, 0.0f}},
        {F::Hp12, {20.0f, 0.0f}, {20.0f, 0.0f}},
        {F::Hp24, {5000.0f, 0.3f}, {300.0f, 0.9f}},
        {F::Bp, {2000.0f, 0.97f}, {2000.0f, 0.97f}},
        {F::Notch, {440.0f, 0.9f}, {9000.0f, 0.1f}},
    };
    for (const Case& c : cases) {
        for (const int n : {1, 2, 3, 4, 5, 7, 8, 63, 64, 65, 256}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << n << " frames");
            // [0] alone, [1] beside another pair, [2] through processPair.
            std::vector<F> filters(8);
            for (std::size_t p = 0; p < 4; ++p) {
                const Side& s = p % 2 == 0 ? c.left : c.right;
                filters[2 * p] = makeFilter(c.type, s.cutoff, s.resonance);
                filters[2 * p + 1] = makeFilter(c.type, s.cutoff == 20.0f ? 20.0f : s.cutoff * 1.1f, s.resonance);
            }
            // Pair 0 and pair 3 are the same filters (pair 3 is the
            // neighbour in the lanes; pair 0's twins are pairs 1 and 2).
            for (int p : {1, 2}) {
                filters[static_cast<std::size_t>(2 * p)] = filters[0];
                filters[static_cast<std::size_t>(2 * p + 1)] = filters[1];
            }
            for (F& f : filters) f.setSimdLevel(GetParam());
            std::uint32_t seed = 7;
            for (int block = 0; block < 4; ++block) {
                std::vector<std::vector<float>> buf(8, std::vector<float>(static_cast<std::size_t>(n)));
                for (auto& b : buf)
                    for (float& x : b) {
                        seed = seed * 1664525u + 1013904223u;
                        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                    }
                // Silence and a tiny tail in the last block (zeros of either sign).
                if (block == 3)
                    for (auto& b : buf)
                        for (std::size_t i = 0; i < b.size(); ++i) b[i] = i % 2 == 0 ? 0.0f : -0.0f;
                for (int p : {1, 2}) {
                    buf[static_cast<std::size_t>(2 * p)] = buf[0];
                    buf[static_cast<std::size_t>(2 * p + 1)] = buf[1];
                }
                auto job = [&](std::size_t p) {
                    return F::PairJob{&filters[2 * p], buf[2 * p].data(), &filters[2 * p + 1], buf[2 * p + 1].data()};
                };
                const F::PairJob lone = job(0);
                F::processSideBySide(&lone, 1, n);
                const F::PairJob lanes[2] = {job(1), job(3)};
                F::processSideBySide(lanes, 2, n);
                F::processPair(filters[4], buf[4].data(), filters[5], buf[5].data(), n);
                for (std::size_t side = 0; side < 2; ++side) {
                    ASSERT_EQ(bits(buf[side]), bits(buf[2 + side])) << "side " << side << ", block " << block;
                    ASSERT_EQ(bits(buf[side]), bits(buf[4 + side])) << "side " << side << ", block " << block;
                    for (std::size_t other : {2 + side, 4 + side}) {
                        for (int s = 0; s < 2; ++s) {
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(filters[side].svf[s].s1),
                                      std::bit_cast<std::uint32_t>(filters[other].svf[s].s1));
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(filters[side].svf[s].s2),
                                      std::bit_cast<std::uint32_t>(filters[other].svf[s].s2));
                        }
                    }
                }
            }
        }
    }
}

TEST_P(MultimodeFilterAtLevel, GroupsOfEveryStateVariableTypeMatchEachPairAloneBitForBit) {
    // Three to eight pairs of one type side by side (six to sixteen lanes:
    // vectors of four, or of eight from AVX2 on) give each pair exactly what
    // processPair gives it alone at the same level: outputs (bit patterns)
    // and states, over blocks of lengths around the chunks, the last one
    // silence of both signs.
    using F = MultimodeFilter;
    const std::uint32_t types[] = {F::Lp12, F::Lp24, F::Hp12, F::Hp24, F::Bp, F::Notch};
    const float cutoffs[] = {20.0f, 180.0f, 900.0f, 2500.0f, 7000.0f, 16000.0f, 330.0f, 1200.0f};
    const float resonances[] = {0.0f, 0.4f, 0.15f, 0.9f, 0.6f, 0.25f, 0.8f, 0.05f};
    for (const std::uint32_t type : types) {
        for (const int pairs : {3, 4, 5, 8}) {
            for (const int n : {64, 61, 17}) {
                SCOPED_TRACE(testing::Message() << "type " << type << ", " << pairs << " pairs, " << n << " frames");
                const auto lanes = static_cast<std::size_t>(2 * pairs);
                std::vector<F> batch(lanes), alone(lanes);
                for (std::size_t c = 0; c < lanes; ++c) {
                    batch[c] = makeFilter(type, cutoffs[c % 8] * (c < 8 ? 1.0f : 1.3f), resonances[(c + c / 8) % 8]);
                    batch[c].setSimdLevel(GetParam());
                    alone[c] = batch[c];
                }
                std::uint32_t seed = 5;
                for (int block = 0; block < 3; ++block) {
                    std::vector<std::vector<float>> buf(lanes, std::vector<float>(static_cast<std::size_t>(n)));
                    for (auto& b : buf)
                        for (std::size_t i = 0; i < b.size(); ++i) {
                            seed = seed * 1664525u + 1013904223u;
                            b[i] = block == 2 ? (i % 2 == 0 ? 0.0f : -0.0f)
                                              : static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                        }
                    auto bufAlone = buf;
                    std::vector<F::PairJob> jobs;
                    for (std::size_t c = 0; c < lanes; c += 2) {
                        jobs.push_back({&batch[c], buf[c].data(), &batch[c + 1], buf[c + 1].data()});
                        F::processPair(alone[c], bufAlone[c].data(), alone[c + 1], bufAlone[c + 1].data(), n);
                    }
                    F::processSideBySide(jobs.data(), pairs, n);
                    for (std::size_t c = 0; c < lanes; ++c) {
                        ASSERT_EQ(bits(buf[c]), bits(bufAlone[c])) << "filter " << c << ", block " << block;
                        for (int s = 0; s < 2; ++s) {
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(batch[c].svf[s].s1),
                                      std::bit_cast<std::uint32_t>(alone[c].svf[s].s1));
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(batch[c].svf[s].s2),
                                      std::bit_cast<std::uint32_t>(alone[c].svf[s].s2));
                        }
                    }
                }
            }
        }
    }
}

TEST_P(MultimodeFilterAtLevel, SeriesPairsInOnePassMatchTwoPassesBitForBit) {
    // A voice's filter 1 and filter 2 in series: processSeries runs a 12 dB
    // high-pass filter 2 in the same pass as a linear filter 1 (their lags
    // add up to two samples for a two-stage filter 1). Each row must give
    // exactly what two processPair calls give, outputs and states, over
    // blocks of every length around the four-frame steps; the rows that do
    // not qualify (a driven or self-oscillating filter, another filter 2,
    // filter 2 on other buffers, filter 2 off) take the two passes.
    using F = MultimodeFilter;
    struct Filter {
        std::uint32_t type;
        float cutoff, resonance, drive = 0.0f;
    };
    struct Case {
        Filter one, two;
        bool otherBuffers = false;
        bool twoOff = false;
    };
    const Filter highPass{F::Hp12, 20.0f, 0.0f};
    const Case cases[] = {
        {{F::Lp12, 800.0f, 0.2f}, highPass},
        {{F::Lp24, 1200.0f, 0.5f}, highPass},
        {{F::Lp24, 19000.0f, 0.97f}, {F::Hp12, 300.0f, 0.6f}},
        {{F::Hp12, 2000.0f, 0.0f}, highPass},
        {{F::Hp24, 5000.0f, 0.3f}, highPass},
        {{F::Bp, 700.0f, 0.9f}, highPass},
        {{F::Notch, 440.0f, 0.5f}, highPass},
        {{F::Lp24, 900.0f, 0.3f, 0.5f}, highPass},
        {{F::Lp24, 900.0f, 0.99f}, highPass},
        {{F::Ladder, 900.0f, 0.3f}, highPass},
        {{F::Lp24, 900.0f, 0.3f}, {F::Lp12, 300.0f, 0.0f}},
        {{F::Lp24, 900.0f, 0.3f}, highPass, true},
        {{F::Lp24, 900.0f, 0.3f}, highPass, false, true},
    };
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        const Case& c = cases[row];
        for (const int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 64, 67, 256}) {
            SCOPED_TRACE(testing::Message() << "row " << row << ", " << n << " frames");
            // Filters 0..3: one pass; 4..7: two processPair calls. The right
            // side's cutoff differs from the left's.
            std::vector<F> filters(8);
            for (std::size_t f = 0; f < 8; ++f) {
                const Filter& s = f % 4 < 2 ? c.one : c.two;
                filters[f] = makeFilter(s.type, f % 2 == 0 ? s.cutoff : s.cutoff * 1.05f, s.resonance);
                filters[f].drive = s.drive;
                filters[f].setSimdLevel(GetParam());
            }
            std::uint32_t seed = 19;
            for (int block = 0; block < 3; ++block) {
                std::vector<std::vector<float>> buf(8, std::vector<float>(static_cast<std::size_t>(n)));
                for (std::size_t b = 0; b < 2; ++b)
                    for (float& x : buf[b]) {
                        seed = seed * 1664525u + 1013904223u;
                        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                    }
                buf[2] = buf[6] = buf[1];
                buf[3] = buf[7] = buf[0];
                buf[4] = buf[0];
                buf[5] = buf[1];
                const F::PairJob first{&filters[0], buf[0].data(), &filters[1], buf[1].data()};
                F::PairJob second{&filters[2], buf[0].data(), &filters[3], buf[1].data()};
                if (c.otherBuffers) second = {&filters[2], buf[2].data(), &filters[3], buf[3].data()};
                if (c.twoOff) second = {nullptr, nullptr, nullptr, nullptr};
                F::processSeries(first, second, n);
                F::processPair(filters[4], buf[4].data(), filters[5], buf[5].data(), n);
                if (!c.twoOff) {
                    float* l = c.otherBuffers ? buf[6].data() : buf[4].data();
                    float* r = c.otherBuffers ? buf[7].data() : buf[5].data();
                    F::processPair(filters[6], l, filters[7], r, n);
                }
                for (std::size_t b = 0; b < 4; ++b)
                    ASSERT_EQ(bits(buf[b]), bits(buf[4 + b])) << "buffer " << b << ", block " << block;
                for (std::size_t f = 0; f < 4; ++f)
                    for (int s = 0; s < 3; ++s) {
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(filters[f].svf[s].s1),
                                  std::bit_cast<std::uint32_t>(filters[4 + f].svf[s].s1));
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(filters[f].svf[s].s2),
                                  std::bit_cast<std::uint32_t>(filters[4 + f].svf[s].s2));
                    }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, MultimodeFilterAtLevel, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

} // namespace multimode_filter_test
} // namespace
