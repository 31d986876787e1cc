/*
 * These functions build a log frequency grid, measure a signal's magnitude at chosen frequencies,
 * and turn an impulse response into a dB curve. impulseToDb has magnitudeSpectrum write linear
 * magnitudes into the caller's array, then rescales that array in place. Unusable input gives
 * defined values instead of an error, and nothing is kept between calls.
 */
#include "engine/dsp/views/spectrum.h"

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
    // A single point is handled apart because the step below divides by n - 1.
    if (n == 1) {
        out[0] = low;
        return;
    }
    // Equal steps in the logarithm are equal ratios: 20 to 20000 in 4 points gives about 20, 200,
    // 2000 and 20000. A high below low gives a falling grid.
    const float logLow = std::log(low);
    const float step = (std::log(high) - logLow) / static_cast<float>(n - 1);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = std::exp(logLow + static_cast<float>(i) * step);
}

// Magnitudes are plain sums, not scaled by length: a sine of amplitude 1 over 2048 Hann-windowed
// samples reads about 512 at its own frequency.
void magnitudeSpectrum(const float* x, std::int32_t n, double sampleRate, const float* freqs, std::int32_t m,
                       float* out, bool decayWindow) {
    if (m <= 0 || out == nullptr) return;
    const auto count = static_cast<std::size_t>(m);
    if (n < 1 || x == nullptr || freqs == nullptr || !std::isfinite(sampleRate) || !(sampleRate > 0.0)) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    auto length = static_cast<std::size_t>(n);
    const double s = n > 1 ? 2.0 * std::numbers::pi / static_cast<double>(n - 1) : 0.0;
    std::vector<double> w(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double phase = static_cast<double>(i) * s;
        // The decay window uses half the Hann phase, so it falls across the whole buffer and
        // passes 0.5 midway. For a single sample the phase is 0, which makes the Hann weight 0 and
        // the decay weight 1.
        const double window = decayWindow ? 0.5 + 0.5 * std::cos(0.5 * phase) : 0.5 - 0.5 * std::cos(phase);
        w[i] = static_cast<double>(x[i]) * window;
    }
    // Trailing zeros only turn the Goertzel state without changing its
    // magnitude, and a decayed impulse response ends in thousands of them.
    while (length > 0 && w[length - 1] == 0.0) --length;
    // The recursion is one long dependency chain per frequency; running
    // several frequencies side by side keeps the processor's pipelines busy.
    constexpr std::size_t kLanes = 8;
    for (std::size_t k0 = 0; k0 < count; k0 += kLanes) {
        const std::size_t lanes = std::min(kLanes, count - k0);
        double c[kLanes] = {}, sn[kLanes] = {}, coeff[kLanes] = {}, q1[kLanes] = {}, q2[kLanes] = {};
        bool finite[kLanes] = {};
        for (std::size_t j = 0; j < lanes; ++j) {
            const double f = static_cast<double>(freqs[k0 + j]);
            finite[j] = std::isfinite(f);
            // A frequency that is not finite runs as 0 Hz to keep its lane harmless, and its
            // result is replaced by 0 at the end.
            const double omega = finite[j] ? 2.0 * std::numbers::pi * f / sampleRate : 0.0;
            c[j] = std::cos(omega);
            sn[j] = std::sin(omega);
            coeff[j] = 2.0 * c[j];
        }
        for (std::size_t i = 0; i < length; ++i) {
            const double x = w[i];
            // The inner loop covers all eight lanes even in a short last group; the spare ones run
            // on zeroed coefficients and are not read.
            for (std::size_t j = 0; j < kLanes; ++j) {
                const double q = coeff[j] * q1[j] - q2[j] + x;
                q2[j] = q1[j];
                q1[j] = q;
            }
        }
        for (std::size_t j = 0; j < lanes; ++j) {
            // The last two states give the real and imaginary parts up to a rotation, which the
            // magnitude ignores.
            const double re = q1[j] - q2[j] * c[j];
            const double im = q2[j] * sn[j];
            out[k0 + j] = finite[j] ? static_cast<float>(std::sqrt(re * re + im * im)) : 0.0f;
        }
    }
}

void impulseToDb(const float* impulse, std::uint32_t n, double sampleRate, const float* freqs, std::int32_t m,
                 float* out) {
    if (m <= 0 || out == nullptr) return;
    const auto samples = static_cast<std::int32_t>(
        std::min<std::uint32_t>(n, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())));
    magnitudeSpectrum(impulse, samples, sampleRate, freqs, m, out, true);
    const auto count = static_cast<std::size_t>(m);
    float peak = 0.0f;
    for (std::size_t k = 0; k < count; ++k) peak = std::max(peak, out[k]);
    // NaN entries never become the peak, because std::max keeps its first argument when the
    // comparison fails.
    if (!(peak > 1e-12f)) peak = 1.0f;
    for (std::size_t k = 0; k < count; ++k) {
        const float ratio = out[k] / peak;
        // A ratio of 0.5 gives about -6 dB. Zero and NaN ratios fail the test and take the floor,
        // so log10 never sees them.
        out[k] = ratio > 1e-6f ? 20.0f * std::log10(ratio) : kResponseFloorDb;
    }
}

} // namespace lumo::dsp
