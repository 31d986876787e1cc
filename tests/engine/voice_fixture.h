/*
 * Runs one voice without an engine and measures the pitch of what it plays. VoiceRig owns what the
 * voice reads, namely parameters, wavetables, scale and pitch-class counts, and passes the
 * parameters and tables in on every render call. The free functions work on the returned samples:
 * a windowed spectrum magnitude, a peak search built on it, and a conversion to cents.
 */
#pragma once
// A single prepared voice with its own parameter copy, for voice tests.
#include "engine/dsp/voice/factory_wavetables.h"
#include "engine/dsp/modulation/mod_matrix.h"
#include "engine/dsp/voice/voice.h"

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace orvanta::test {

// The voice keeps pointers to this rig's scale and counts, so a copied or moved rig would still
// point into the old one. Build it where it is used.
struct VoiceRig {
    static constexpr double kRate = 48000.0;
    lumo::dsp::Voice voice;
    std::array<lumo::dsp::ParamSlot, lumo::instrument::kParamCount> params{};
    std::shared_ptr<lumo::dsp::Wavetable> table1;
    std::shared_ptr<lumo::dsp::Wavetable> table2;
    lumo::dsp::ScaleState scale;
    std::uint8_t counts[12] = {};
    float trace[24] = {};

    explicit VoiceRig(std::shared_ptr<lumo::dsp::Wavetable> t1 = lumo::dsp::makeSineTable(),
                      std::shared_ptr<lumo::dsp::Wavetable> t2 = nullptr)
        : table1(std::move(t1)), table2(t2 ? std::move(t2) : table1) {
        // The defaults come first, since they would overwrite the settings below.
        lumo::dsp::fillDefaultSlots(params.data());
        using lumo::instrument::ParamRow;
        // One plain oscillator: unison 1, no drift, no filters or shaping.
        set(ParamRow::osc1_unison, 1.0f);
        set(ParamRow::osc1_drift_amt, 0.0f);
        set(ParamRow::filt_type, 0.0f);
        set(ParamRow::filt2_type, 0.0f);
        set(ParamRow::osc_warmth, 0.0f);
        set(ParamRow::dist_bypass, 1.0f);
        set(ParamRow::texture_bypass, 1.0f);
        voice.prepare(kRate, 512, 0);
        scale.rebuild();
        voice.scale = &scale;
        voice.pitchClassCounts = counts;
    }
    // Writes both values of the slot. The voice sees the change at the next render call.
    void set(int row, float v) { params[static_cast<std::size_t>(row)] = {v, v}; }
    void noteOn(std::uint32_t key, float velocity = 1.0f, float glideHz = 0.0f, float cents = 0.0f,
                std::uint32_t state = 1234) {
        // The random state is a by-value argument, so notes started with the default begin from
        // the same state and are repeatable.
        voice.noteOn(key, velocity, 1, &state, glideHz, cents);
    }
    // Renders frames samples in blocks of `block`, returning the left channel.
    std::vector<float> render(std::size_t frames, std::int32_t block = 64, std::vector<float>* right = nullptr) {
        std::vector<float> left(frames, 0.0f), r(frames, 0.0f);
        for (std::size_t done = 0; done < frames;) {
            // The last block is cut to what remains: 100 frames in blocks of 64 run as 64 and 36.
            // A block of 0 would never finish.
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(block), frames - done));
            voice.render(left.data() + done, r.data() + done, n, params.data(), table1.get(), table2.get());
            done += static_cast<std::size_t>(n);
        }
        if (right != nullptr) *right = r;
        return left;
    }
};

// |DTFT| of a Hann-windowed signal at frequency f (double precision).
inline double windowedMagnitude(const std::vector<float>& x, double f, double rate) {
    const std::size_t n = x.size();
    const double w = 2.0 * 3.14159265358979323846 * f / rate;
    std::complex<double> sum(0.0, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // Needs at least two samples, as n - 1 is the divisor. The sum is not normalised, so
        // compare magnitudes only between signals of equal length.
        const double hann = 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * static_cast<double>(i) / static_cast<double>(n - 1));
        sum += static_cast<double>(x[i]) * hann * std::polar(1.0, -w * static_cast<double>(i));
    }
    return std::abs(sum);
}

// The frequency of the largest spectral peak between lo and hi: golden-section
// search on the windowed DTFT magnitude.
inline double peakFrequency(const std::vector<float>& x, double rate, double lo, double hi) {
    const double g = 0.6180339887498949;
    double a = lo, b = hi;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = windowedMagnitude(x, c, rate), fd = windowedMagnitude(x, d, rate);
    // Each step keeps 0.618 of the interval, so a 40 Hz range falls below 1e-7 Hz after 42 steps.
    // The range should hold a single peak, or the search may settle on a lesser one.
    for (int i = 0; i < 60 && b - a > 1e-7; ++i) {
        // The peak lies on the side of the larger value. One inner point is reused with its
        // magnitude, so a step costs only one new pass over the signal.
        if (fc > fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = windowedMagnitude(x, c, rate);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = windowedMagnitude(x, d, rate);
        }
    }
    return 0.5 * (a + b);
}

// An octave is 1200 cents: 440 against 220 gives 1200, and a lower f gives a negative result. Both
// frequencies must be positive.
inline double cents(double f, double reference) { return 1200.0 * std::log2(f / reference); }

} // namespace orvanta::test
