/*
 * Evaluates the magnitude of a windowed signal at freely chosen frequencies, and turns an impulse
 * response into a decibel curve. magnitudeSpectrum runs one two-state recursion per frequency
 * instead of an FFT, so its cost grows with n times m, and it allocates a buffer for the windowed
 * samples. impulseToDb calls it with the decay window, then rescales the result in place.
 */
#include "engine/dsp/spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <vector>

namespace lumo::dsp {

void logFrequencies(float low, float high, std::uint32_t n, float* out) {
    if (n == 0 || out == nullptr) return;
    const bool usable = std::isfinite(low) && std::isfinite(high) && low > 0.0f && high > 0.0f;
    if (!usable) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    // The step below divides by n - 1, so a single point must leave here.
    if (n == 1) {
        out[0] = low;
        return;
    }
    const float logLow = std::log(low);
    const float step = (std::log(high) - logLow) / static_cast<float>(n - 1);
    // Equal steps in the logarithm give equal ratios: 20 to 20000 with n = 4 gives about 20, 200,
    // 2000, 20000.
    for (std::uint32_t i = 0; i < n; ++i) out[i] = std::exp(logLow + static_cast<float>(i) * step);
}

void magnitudeSpectrum(const float* x, std::int32_t n, double sampleRate, const float* freqs, std::int32_t m,
                       float* out, bool decayWindow) {
    if (m <= 0 || out == nullptr) return;
    const auto count = static_cast<std::size_t>(m);
    if (n < 1 || x == nullptr || freqs == nullptr || !std::isfinite(sampleRate) || !(sampleRate > 0.0)) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    const auto length = static_cast<std::size_t>(n);
    const double s = n > 1 ? 2.0 * std::numbers::pi / static_cast<double>(n - 1) : 0.0;
    std::vector<double> w(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double phase = static_cast<double>(i) * s;
        // The decay window falls from 1 to 0, keeping an onset at sample 0 that the symmetric Hann
        // window, 0 at both ends, would erase.
        const double window = decayWindow ? 0.5 + 0.5 * std::cos(0.5 * phase) : 0.5 - 0.5 * std::cos(phase);
        w[i] = static_cast<double>(x[i]) * window;
    }
    for (std::size_t k = 0; k < count; ++k) {
        const double f = static_cast<double>(freqs[k]);
        if (!std::isfinite(f)) {
            out[k] = 0.0f;
            continue;
        }
        const double omega = 2.0 * std::numbers::pi * f / sampleRate;
        const double c = std::cos(omega);
        const double coeff = 2.0 * c;
        double q1 = 0.0, q2 = 0.0;
        for (std::size_t i = 0; i < length; ++i) {
            const double q = coeff * q1 - q2 + w[i];
            q2 = q1;
            q1 = q;
        }
        // Goertzel's closing step; the magnitude is not normalised, so at 0 Hz it is the absolute
        // sum of w.
        const double re = q1 - q2 * c;
        const double im = q2 * std::sin(omega);
        out[k] = static_cast<float>(std::sqrt(re * re + im * im));
    }
}

void impulseToDb(const float* impulse, std::uint32_t n, double sampleRate, const float* freqs, std::int32_t m,
                 float* out) {
    if (m <= 0 || out == nullptr) return;
    // Clamped before narrowing, since a negative count would read as empty input.
    const auto samples = static_cast<std::int32_t>(
        std::min<std::uint32_t>(n, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())));
    magnitudeSpectrum(impulse, samples, sampleRate, freqs, m, out, true);
    const auto count = static_cast<std::size_t>(m);
    float peak = 0.0f;
    for (std::size_t k = 0; k < count; ++k) peak = std::max(peak, out[k]);
    // Silence would otherwise divide by zero; with peak 1 its bins fall to the floor.
    if (!(peak > 1e-12f)) peak = 1.0f;
    for (std::size_t k = 0; k < count; ++k) {
        const float ratio = out[k] / peak;
        // The loudest bin lands at 0 dB and half of it near -6.02; a NaN ratio fails the test and
        // takes the floor.
        out[k] = ratio > 1e-6f ? 20.0f * std::log10(ratio) : kResponseFloorDb;
    }
}

} // namespace lumo::dsp
