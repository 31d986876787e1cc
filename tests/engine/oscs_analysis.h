#pragma once
// Signal measurements for the oscillator tests: single-frequency DFT under a
// Hann window, pitch by phase advance, decay times and noise band powers.
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace oscs_test {

inline constexpr double kPi = 3.141592653589793;

// Complex amplitude of frequency f (Hz) in x[start .. start + len) under a Hann
// window, scaled so that a sinusoid A cos(2 pi f t + phi) gives |result| = A
// (twice its positive-frequency half). The phase refers to sample 0 of x, so
// the phase of one tone moves by 2 pi (f_tone - f) dt between two windows.
inline std::complex<double> toneAt(const std::vector<float>& x, std::size_t start, std::size_t len,
                                   double f, double rate) {
    // Window and demodulating phasor both advance by rotation.
    const double dw = 2.0 * kPi * f / rate;
    const std::complex<double> step = std::polar(1.0, -dw);
    std::complex<double> phasor = std::polar(1.0, -dw * static_cast<double>(start));
    const std::complex<double> wstep = std::polar(1.0, 2.0 * kPi / static_cast<double>(len));
    std::complex<double> wrot = std::polar(1.0, kPi / static_cast<double>(len));
    std::complex<double> sum{0.0, 0.0};
    double wsum = 0.0;
    for (std::size_t k = 0; k < len; ++k) {
        const double w = 0.5 * (1.0 - wrot.real());
        sum += (w * static_cast<double>(x[start + k])) * phasor;
        wsum += w;
        phasor *= step;
        wrot *= wstep;
    }
    return 2.0 * sum / wsum;
}

inline double wrapPhase(double p) {
    while (p > kPi) p -= 2.0 * kPi;
    while (p < -kPi) p += 2.0 * kPi;
    return p;
}

// Frequency of the tone near `guess` from the phase advance between two
// windows dt seconds apart: coarse over a short gap, then fine over `gap`.
inline double measurePitch(const std::vector<float>& x, double rate, double guess, double from,
                           double window, double gap) {
    const auto win = static_cast<std::size_t>(window * rate);
    const auto s0 = static_cast<std::size_t>(from * rate);
    double f = guess;
    for (double dt : {0.004, 0.04, gap}) {
        const auto d = static_cast<std::size_t>(dt * rate);
        const auto a = toneAt(x, s0, win, f, rate);
        const auto b = toneAt(x, s0 + d, win, f, rate);
        const double dphi = wrapPhase(std::arg(b) - std::arg(a));
        f += dphi * rate / (2.0 * kPi * static_cast<double>(d));
    }
    return f;
}

inline double cents(double measured, double expected) {
    return 1200.0 * std::log2(measured / expected);
}

// Seconds for the tone at f to fall by 60 dB, from its amplitude in two
// windows t1 and t2 seconds into x.
inline double measureT60(const std::vector<float>& x, double rate, double f, double t1, double t2,
                         double window) {
    const auto win = static_cast<std::size_t>(window * rate);
    const double a1 = std::abs(toneAt(x, static_cast<std::size_t>(t1 * rate), win, f, rate));
    const double a2 = std::abs(toneAt(x, static_cast<std::size_t>(t2 * rate), win, f, rate));
    return 3.0 * (t2 - t1) / std::log10(a1 / a2);
}

// Frequency of the largest |toneAt| between lo and hi (grid, then golden section).
inline double peakFrequency(const std::vector<float>& x, std::size_t start, std::size_t len,
                            double rate, double lo, double hi) {
    auto mag = [&](double f) { return std::abs(toneAt(x, start, len, f, rate)); };
    const int steps = 40;
    double best = lo, bestMag = -1.0;
    for (int i = 0; i <= steps; ++i) {
        const double f = lo + (hi - lo) * i / steps;
        const double m = mag(f);
        if (m > bestMag) {
            bestMag = m;
            best = f;
        }
    }
    double a = best - (hi - lo) / steps, b = best + (hi - lo) / steps;
    const double g = 0.6180339887498949;
    for (int i = 0; i < 60; ++i) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (mag(c) > mag(d)) b = d;
        else a = c;
    }
    return 0.5 * (a + b);
}

// In-place radix-2 FFT (size a power of two).
inline void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * kPi / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Welch power spectrum: Hann-windowed segments of `size`, half overlap,
// averaged. Entry k is the power at k x rate / size.
inline std::vector<double> powerSpectrum(const std::vector<float>& x, std::size_t size) {
    std::vector<double> p(size / 2 + 1, 0.0);
    std::vector<std::complex<double>> buf(size);
    int segments = 0;
    for (std::size_t s = 0; s + size <= x.size(); s += size / 2) {
        for (std::size_t k = 0; k < size; ++k) {
            const double w = 0.5 * (1.0 - std::cos(2.0 * kPi * static_cast<double>(k) / size));
            buf[k] = w * static_cast<double>(x[s + k]);
        }
        fft(buf);
        for (std::size_t k = 0; k < p.size(); ++k) p[k] += std::norm(buf[k]);
        ++segments;
    }
    for (double& v : p) v /= segments;
    return p;
}

// Mean power of the bins in a third of an octave centred on f.
inline double bandPower(const std::vector<double>& p, double rate, std::size_t size, double f) {
    const double lo = f * std::pow(2.0, -1.0 / 6.0), hi = f * std::pow(2.0, 1.0 / 6.0);
    double sum = 0.0;
    int count = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const double fk = static_cast<double>(k) * rate / static_cast<double>(size);
        if (fk >= lo && fk <= hi) {
            sum += p[k];
            ++count;
        }
    }
    return count ? sum / count : 0.0;
}

inline double dB(double powerRatio) { return 10.0 * std::log10(powerRatio); }

} // namespace oscs_test
