/*
 * Computes coefficients for Biquad::tick and measures their response. Each design divides by its
 * own a0, so the stored form has an implied leading 1 in the denominator. The Butterworth pair
 * shares one set of poles and differs only in its zeros, which lets the two halves and the allpass
 * derived from either stay in phase.
 */
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/float_functions.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace lumo::dsp {

namespace {

struct ButterworthTerms {
    float cosW;
    float a0;
    float a1;
    float a2;
};

// The frequency must lie between 0 and half the rate: just above that sin(w) turns negative, a2
// passes 1 and the section is unstable. At 12,000 Hz and a rate of 48,000, w is pi/2, so a0 is
// about 1.707, a1 about 0 and a2 about 0.172.
ButterworthTerms butterworthTerms(double sampleRate, float frequency) {
    const float w = 2.0f * std::numbers::pi_v<float> * frequency / static_cast<float>(sampleRate);
    const float alpha = sinFloat(w) / 1.4142135f;
    const float cosW = cosFloat(w);
    const float a0 = 1.0f + alpha;
    return {cosW, a0, -2.0f * cosW / a0, (1.0f - alpha) / a0};
}

} // namespace

Biquad::Coefficients Biquad::butterworthLowPass(double sampleRate, float frequency) {
    const ButterworthTerms t = butterworthTerms(sampleRate, frequency);
    Coefficients c;
    c.b0 = (1.0f - t.cosW) / 2.0f / t.a0;
    c.b1 = (1.0f - t.cosW) / t.a0;
    c.b2 = c.b0;
    c.a1 = t.a1;
    c.a2 = t.a2;
    return c;
}

Biquad::Coefficients Biquad::butterworthHighPass(double sampleRate, float frequency) {
    const ButterworthTerms t = butterworthTerms(sampleRate, frequency);
    Coefficients c;
    c.b0 = (1.0f + t.cosW) / 2.0f / t.a0;
    c.b1 = -(1.0f + t.cosW) / t.a0;
    c.b2 = c.b0;
    c.a1 = t.a1;
    c.a2 = t.a2;
    return c;
}

// The numerator is the denominator reversed, so the gain is 1 at every frequency and only the
// phase turns.
Biquad::Coefficients Biquad::allpassFrom(const Coefficients& c) {
    Coefficients ap;
    ap.b0 = c.a2;
    ap.b1 = c.a1;
    ap.b2 = 1.0f;
    ap.a1 = c.a1;
    ap.a2 = c.a2;
    return ap;
}

Biquad::Coefficients Biquad::highShelf(double sampleRate, double frequency, double q, double gainDb) {
    // Staying below half the rate keeps sin(w), and so alpha, positive.
    const double f = std::clamp(frequency, 1.0, 0.4999 * sampleRate);
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    const double Q = std::max(0.001, q);
    // Half the gain in dB: the shelf's top reaches A squared while the gain at 0 Hz stays 1. For 6
    // dB, A is about 1.413 and the top about 1.995.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double alpha = std::sin(w) / (2.0 * Q);
    const double c = std::cos(w);
    const double t = 2.0 * std::sqrt(A) * alpha;
    const double a0 = (A + 1.0) - (A - 1.0) * c + t;
    Coefficients out;
    out.b0 = static_cast<float>(A * ((A + 1.0) + (A - 1.0) * c + t) / a0);
    out.b1 = static_cast<float>(-2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0);
    out.b2 = static_cast<float>(A * ((A + 1.0) + (A - 1.0) * c - t) / a0);
    out.a1 = static_cast<float>(2.0 * ((A - 1.0) - (A + 1.0) * c) / a0);
    out.a2 = static_cast<float>(((A + 1.0) - (A - 1.0) * c - t) / a0);
    return out;
}

double Biquad::magnitudeDb(const Coefficients& c, double sampleRate, double frequency) {
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const std::complex<double> z1(std::cos(w), -std::sin(w)); // z^-1
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = static_cast<double>(c.b0) + static_cast<double>(c.b1) * z1 +
                                     static_cast<double>(c.b2) * z2;
    const std::complex<double> den = 1.0 + static_cast<double>(c.a1) * z1 + static_cast<double>(c.a2) * z2;
    // The floor keeps a zero of the response, such as the low-pass at half the rate, from giving
    // minus infinity.
    return 20.0 * std::log10(std::max(1e-12, std::abs(num) / std::abs(den)));
}

} // namespace lumo::dsp
