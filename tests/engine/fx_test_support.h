#pragma once
// Small fixtures shared by the effect-unit tests: working parameter values at
// their defaults, impulse responses and their magnitude at one frequency, and
// steady sine levels.
#include "engine/param_table.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace fxtest {

inline std::vector<float> defaultWorking() {
    std::vector<float> w(lumo::instrument::kParamCount);
    for (int i = 0; i < lumo::instrument::kParamCount; ++i)
        w[static_cast<std::size_t>(i)] = lumo::instrument::paramDefs[static_cast<std::size_t>(i)].defaultValue;
    return w;
}

// Runs a stereo process(left, right, frames) over whole buffers in blocks.
template <class Process>
void runBlocks(Process&& process, std::vector<float>& left, std::vector<float>& right, int block = 64) {
    const int n = static_cast<int>(left.size());
    for (int i = 0; i < n; i += block) process(left.data() + i, right.data() + i, std::min(block, n - i));
}

// Left-channel response to a unit impulse on both channels.
template <class Process>
std::vector<float> impulseResponse(Process&& process, int length, int block = 64) {
    std::vector<float> l(static_cast<std::size_t>(length), 0.0f), r(static_cast<std::size_t>(length), 0.0f);
    l[0] = r[0] = 1.0f;
    runBlocks(process, l, r, block);
    return l;
}

// |DFT| of a decayed response at one frequency: exact for a response that has
// died away inside the buffer, with no window needed.
inline double magnitudeDbAt(const std::vector<float>& h, double rate, double freq) {
    const double w = 2.0 * std::numbers::pi * freq / rate;
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n)
        sum += static_cast<double>(h[n]) * std::polar(1.0, -w * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(sum));
}

inline double db(double linear) { return 20.0 * std::log10(linear); }

// Peak magnitude of a buffer range.
inline float peak(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float p = 0.0f;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

// Amplitude of a sinusoid of known frequency in x[from..to), from its Hann-windowed
// correlation, so leakage from a partial cycle stays far below the tolerances.
inline double sineAmplitude(const std::vector<float>& x, std::size_t from, std::size_t to, double rate, double freq) {
    const double w = 2.0 * std::numbers::pi * freq / rate;
    const double m = static_cast<double>(to - from);
    std::complex<double> sum = 0.0;
    double wsum = 0.0;
    for (std::size_t n = from; n < to; ++n) {
        const double k = static_cast<double>(n - from);
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / m);
        sum += hann * static_cast<double>(x[n]) * std::polar(1.0, -w * static_cast<double>(n));
        wsum += hann;
    }
    return 2.0 * std::abs(sum) / wsum;
}

} // namespace fxtest
