#pragma once
// Frequency grids and magnitudes for the editor's response curves and its
// spectrum display. Plain functions over caller-owned arrays. They run on the
// main thread; magnitudeSpectrum allocates one windowed copy of its input.
#include <cstdint>

namespace lumo::dsp {

// n frequencies spaced evenly on a log scale from low to high:
// f[i] = exp(ln low + i (ln high - ln low) / (n - 1)), in single precision.
// n = 1 gives low; n = 0 writes nothing. A bound that is not a positive finite
// number has no log grid: every entry becomes 0.
void logFrequencies(float low, float high, std::uint32_t n, float* out);

// Linear magnitude of the n samples of x at each of the m frequencies (Hz), by
// the Goertzel recursion in double precision over a windowed copy:
//   Hann          w[i] = x[i] (0.5 - 0.5 cos(i s)),       s = 2 pi / (n - 1)
//   decay window  w[i] = x[i] (0.5 + 0.5 cos(0.5 i s)),   falls from 1 to 0
// (s = 0 when n is 1). The decay window keeps the start of an impulse
// response whole and fades its tail, so a response cut off at n samples adds
// no ripple. With n below 1, or a rate that is not a positive finite number,
// every output is 0; a frequency that is not finite gives 0. About 0.2 ms for
// 240 frequencies of 2048 samples.
void magnitudeSpectrum(const float* x, std::int32_t n, double sampleRate, const float* freqs, std::int32_t m,
                       float* out, bool decayWindow);

// Floor of every dB curve: a magnitude more than 120 dB below the peak.
inline constexpr float kResponseFloorDb = -120.0f;

// Response of an impulse response in dB, normalised to its own peak over the
// m frequencies (decay window): 20 log10(|H(f)| / peak), or -120 dB where the
// ratio is not above 1e-6. A peak not above 1e-12 counts as 1, so silence
// reads -120 dB everywhere. Writes into out only (no allocation beyond
// magnitudeSpectrum's).
void impulseToDb(const float* impulse, std::uint32_t n, double sampleRate, const float* freqs, std::int32_t m,
                 float* out);

} // namespace lumo::dsp
