#pragma once
// Test helper: harmonic energies of one 2048-sample cycle by a radix-2 FFT, so
// tests can check which harmonics a wavetable level carries.
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace orvanta::test {

// |X_h|^2 / N^2 for h = 0..N/2 of a cycle whose length N is a power of two;
// a sine of amplitude a at harmonic h gives a^2 / 4.
inline std::vector<double> harmonicEnergies(const std::vector<float>& cycle) {
    const std::size_t n = cycle.size();
    std::vector<std::complex<double>> x(cycle.begin(), cycle.end());
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * 3.14159265358979323846 / static_cast<double>(len);
        const std::complex<double> w(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> a = x[i + k];
                const std::complex<double> b = x[i + k + len / 2] * wk;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
                wk *= w;
            }
        }
    }
    std::vector<double> energy(n / 2 + 1);
    const double scale = 1.0 / (static_cast<double>(n) * static_cast<double>(n));
    for (std::size_t h = 0; h <= n / 2; ++h) energy[h] = std::norm(x[h]) * scale;
    return energy;
}

} // namespace orvanta::test
