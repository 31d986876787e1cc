/*
 * Turns rendered stereo audio into the figures presets are judged by: loudness, peaks, spectrum,
 * attack and what remains after the tail. The main measuring function makes one pass over the
 * samples for peak, offset and stereo width, hands the audio to libebur128, then derives the
 * spectral figures from one averaged power spectrum. A second path reduces audio to a curve of
 * window levels and reads from it how far a note falls after its loudest point. The code keeps no
 * state between calls, and both channels must have the same length.
 */
#include "tools/voice_presets/sound_check.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

namespace orvanta::sound {

namespace {

// Must be a power of two for fft. Bins lie kRate / 8192 apart.
constexpr std::size_t kFftSize = 8192;

// The floor of -200 dB is exactly where 1e-20 lands, so silence gives a finite number instead of
// minus infinity.
double powerDb(double power) { return power > 1e-20 ? 10.0 * std::log10(power) : -200.0; }

// In-place radix-2 FFT.
void fft(std::vector<std::complex<double>>& a) {
    // The size must be a power of two. The result is not scaled by it.
    const std::size_t n = a.size();
    // Puts the input in bit-reversed order by counting j upwards from its top bit: with n = 8, i =
    // 3 (011) pairs with j = 6 (110). The test i < j swaps each pair once.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                // Both inputs are read before either slot is overwritten, which is what lets the
                // transform run in place.
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Mean power spectrum (bins 0..N/2) of the mid signal over [from, to), Hann
// windows with half overlap; a stretch shorter than one window is zero-padded.
std::vector<double> powerSpectrum(const Audio& audio, std::size_t from, std::size_t to) {
    std::vector<double> power(kFftSize / 2 + 1, 0.0);
    to = std::min(to, audio.left.size());
    // An empty range returns all zeros, which also guarantees at least one window for the division
    // below.
    if (from >= to) return power;
    std::vector<std::complex<double>> buf(kFftSize);
    std::size_t windows = 0;
    for (std::size_t start = from; start < to; start += kFftSize / 2) {
        for (std::size_t i = 0; i < kFftSize; ++i) {
            const std::size_t f = start + i;
            const double mid = f < to ? 0.5 * (static_cast<double>(audio.left[f]) + audio.right[f]) : 0.0;
            // Dividing by the full size, not size minus one, makes half-overlapped windows add up
            // to a constant 1.
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kFftSize);
            buf[i] = {mid * w, 0.0};
        }
        fft(buf);
        for (std::size_t b = 0; b < power.size(); ++b) power[b] += std::norm(buf[b]);
        ++windows;
    }
    for (double& p : power) p /= static_cast<double>(windows);
    return power;
}

double binHz(std::size_t bin) { return static_cast<double>(bin) * kRate / kFftSize; }

// Band edges lie a sixth of an octave either side of the centre, so neighbours meet. The upper
// edge is exclusive to keep a bin on it from counting twice. Bin 0, the constant offset, is left
// out.
std::array<double, kBandCount> bandPowers(const std::vector<double>& power) {
    std::array<double, kBandCount> bands{};
    for (std::size_t b = 1; b < power.size(); ++b) {
        const double hz = binHz(b);
        for (std::size_t k = 0; k < kBandCount; ++k) {
            const double lo = bandCentre(k) * std::pow(2.0, -1.0 / 6.0);
            const double hi = bandCentre(k) * std::pow(2.0, 1.0 / 6.0);
            if (hz >= lo && hz < hi) bands[k] += power[b];
        }
    }
    return bands;
}

// The power-weighted mean frequency from 20 Hz up: equal power at 100 and 300 Hz gives 200.
// Silence gives 0.
double centroidOf(const std::vector<double>& power) {
    double num = 0.0, den = 0.0;
    for (std::size_t b = 1; b < power.size(); ++b) {
        const double hz = binHz(b);
        if (hz < 20.0) continue;
        num += hz * power[b];
        den += power[b];
    }
    return den > 0.0 ? num / den : 0.0;
}

} // namespace

// Centres are a third of an octave apart, so three bands double the frequency: band 0 is 31.5 Hz,
// band 3 is 63 Hz.
double bandCentre(std::size_t band) { return 31.5 * std::pow(2.0, static_cast<double>(band) / 3.0); }

Measurements measure(const Audio& audio) {
    Measurements m;
    m.tailSeconds = audio.tailSeconds;
    const std::size_t n = audio.left.size();
    double peak = 0.0, sumL = 0.0, sumR = 0.0, mid = 0.0, side = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double l = audio.left[i], r = audio.right[i];
        if (!std::isfinite(l) || !std::isfinite(r)) {
            m.finite = false;
            continue;
        }
        peak = std::max({peak, std::abs(l), std::abs(r)});
        sumL += l;
        sumR += r;
        mid += 0.25 * (l + r) * (l + r);
        side += 0.25 * (l - r) * (l - r);
    }
    // One NaN or infinity would spoil the sums and the spectrum, so apart from the tail length and
    // this flag the result keeps its defaults.
    if (!m.finite) return m;
    m.samplePeakDb = toDb(peak);
    m.dcDb = n > 0 ? toDb(std::max(std::abs(sumL), std::abs(sumR)) / static_cast<double>(n)) : -200.0;
    // Both sums cover the same samples, so their ratio needs no averaging. Silence gives 0 dB, and
    // a mono signal a large negative value.
    m.sideToMidDb = powerDb(side) - powerDb(mid);

    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(kRate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (st != nullptr) {
        std::vector<float> interleaved(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            interleaved[2 * i] = audio.left[i];
            interleaved[2 * i + 1] = audio.right[i];
        }
        // The library wants interleaved samples but counts in frames, hence n and not 2 * n.
        ebur128_add_frames_float(st, interleaved.data(), n);
        double lufs = -HUGE_VAL;
        // Audio too quiet for the loudness gate yields minus infinity; the field then keeps its
        // default.
        if (ebur128_loudness_global(st, &lufs) == EBUR128_SUCCESS && std::isfinite(lufs)) m.loudnessLufs = lufs;
        double tp = 0.0, tpMax = 0.0;
        for (unsigned int c = 0; c < 2; ++c)
            if (ebur128_true_peak(st, c, &tp) == EBUR128_SUCCESS) tpMax = std::max(tpMax, tp);
        m.truePeakDb = toDb(tpMax);
        ebur128_destroy(&st);
    }

    // Starts at the first note-on so that leading silence does not dilute the average.
    const auto power = powerSpectrum(audio, audio.firstNoteOn, n);
    m.centroidHz = centroidOf(power);
    double all = 0.0, low = 0.0, bass = 0.0;
    for (std::size_t b = 1; b < power.size(); ++b) {
        all += power[b];
        if (binHz(b) < 300.0) low += power[b];
        if (binHz(b) < 250.0) bass += power[b];
    }
    m.lowShare = all > 0.0 ? low / all : 0.0;
    m.bassShare = all > 0.0 ? bass / all : 0.0;
    const auto bands = bandPowers(power);
    // Relative to the total power, so overall level drops out: a band holding a tenth of it reads
    // -10 dB.
    for (std::size_t k = 0; k < kBandCount; ++k) m.bandsDb[k] = all > 0.0 ? powerDb(bands[k] / all) : -200.0;

    // Attack: 5 ms RMS windows from the first note-on over the first notes.
    const std::size_t win = static_cast<std::size_t>(0.005 * kRate);
    std::vector<double> env;
    for (std::size_t s = audio.firstNoteOn; s + win <= std::min(n, audio.firstNoteOff); s += win) {
        double e = 0.0;
        for (std::size_t i = s; i < s + win; ++i) {
            const double v = 0.5 * (static_cast<double>(audio.left[i]) + audio.right[i]);
            e += v * v;
        }
        env.push_back(e / static_cast<double>(win));
    }
    if (!env.empty()) {
        const double top = *std::max_element(env.begin(), env.end());
        for (std::size_t i = 0; i < env.size(); ++i) {
            // The end of the first window to reach half the top power is reported, so the
            // resolution is 5 ms: index 0 gives 5, index 3 gives 20.
            if (env[i] >= 0.5 * top) {  // -3 dB in power
                m.attackMs = static_cast<double>(i + 1) * 5.0;
                break;
            }
        }
    }

    // Whatever sounds later than the last note off plus the tail length counts as residue. If the
    // audio ends sooner, the loop does not run and the peak stays 0.
    const auto quiet = audio.lastNoteOff + static_cast<std::size_t>(audio.tailSeconds * kRate);
    double rest = 0.0;
    for (std::size_t i = quiet; i < n; ++i)
        rest = std::max({rest, std::abs(static_cast<double>(audio.left[i])), std::abs(static_cast<double>(audio.right[i]))});
    m.residualDb = toDb(rest);
    return m;
}

std::vector<double> levelCurve(const Audio& audio, double windowMs) {
    // At least one sample per window, or the loop below would never advance. An incomplete last
    // window is dropped.
    const auto win = std::max<std::size_t>(1, static_cast<std::size_t>(windowMs * 0.001 * kRate));
    std::vector<double> curve;
    for (std::size_t s = 0; s + win <= audio.left.size(); s += win) {
        double e = 0.0;
        for (std::size_t i = s; i < s + win; ++i) {
            const double v = 0.5 * (static_cast<double>(audio.left[i]) + audio.right[i]);
            e += v * v;
        }
        curve.push_back(powerDb(e / static_cast<double>(win)));
    }
    return curve;
}

double fallAfterPeakDb(const Audio& audio, double afterSeconds) {
    constexpr double kWindowMs = 10.0;
    const auto curve = levelCurve(audio, kWindowMs);
    if (curve.empty()) return 0.0;
    const auto top = std::max_element(curve.begin(), curve.end());
    // Converts the delay to windows past the loudest one: 2 seconds is 200 windows of 10 ms. When
    // that lies beyond the end, the last window is used instead.
    const auto at = static_cast<std::size_t>(top - curve.begin()) +
                    static_cast<std::size_t>(std::llround(afterSeconds * 1000.0 / kWindowMs));
    if (at >= curve.size()) return *top - curve.back();
    return *top - curve[at];
}

double heldNoteFall2sDb(const Sound& sound) { return fallAfterPeakDb(renderNote(sound, 60, 1.0f, 2.5, 2.5), 2.0); }

double centroidHz(const Audio& audio, std::size_t from, std::size_t to) {
    return centroidOf(powerSpectrum(audio, from, to));
}

} // namespace orvanta::sound
