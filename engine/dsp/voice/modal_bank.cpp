#include "engine/dsp/voice/modal_bank.h"
#include "engine/dsp/voice/zero_fill.h"
#include "engine/dsp/common/float_functions.h"

#include "engine/dsp/common/clamp_finite.h"
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/random.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
// ln(1000): r^(T60 x rate) = 1/1000 is a fall of 60 dB.
constexpr double kLn1000 = 6.907755278982137;
constexpr std::uint32_t kFlushInterval = 64;

// One mode over a span of samples; the mode's coefficients and state sit in
// registers for the whole span. Adds into left (and right), which the caller
// zeroed, so each output sample sums the modes in slot order.
template <bool HasInput, bool HasRight>
void ringMode(ModalBank::Mode& m, const float* input, float* left, float* right, int n) {
    const float rc = m.rc, rs = m.rs, c = m.c, s = m.s;
    const float gl = m.gainLeft, gr = m.gainRight, gain = m.inputGain;
    float re = m.re, im = m.im;
    for (int i = 0; i < n; ++i) {
        float a = re, b = im;
        if constexpr (HasInput) {
            const float u = input[i] * gain;
            a = u * c + re;
            b = u * s + im;
        }
        left[i] += b * gl;
        if constexpr (HasRight) right[i] += b * gr;
        re = rc * a - rs * b;
        im = rc * b + rs * a;
    }
    m.re = re;
    m.im = im;
}

} // namespace

void ModalBank::prepare(double sampleRate) {
    if (!(sampleRate >= 1000.0 && sampleRate <= 1.0e7)) sampleRate = 44100.0;
    rate = sampleRate;
    clearModes();
    modeCount = kStruckModes;
    keepAmplitude = 1;
    active = false;
    lastDamping = -1.0f;
    lastInharmonicity = -1.0f;
}

void ModalBank::reset() {
    clearModes();
    active = false;
    lastDamping = -1.0f;
    lastInharmonicity = -1.0f;
}

void ModalBank::clearModes() {
    for (Mode& m : modes) m = Mode{};
    counter = 0;
    frequencyScale = 1.0f;
}

void ModalBank::setModes(const ModalSettings& settings) {
    const float d = clampFinite(settings.damping, 0.0f, 1.0f);
    const float h = clampFinite(settings.inharmonicity, 0.0f, 1.0f);
    const float scale = std::pow(0.04f, d);
    const double limit = rate * 0.5 * 0.95;
    for (int m = 0; m < kStruckModes; ++m) {
        Mode& mode = modes[static_cast<std::size_t>(m)];
        const float ratio = kHarmonicRatios[m] + (kBeamRatios[m] - kHarmonicRatios[m]) * h;
        mode.frequency = ratio * baseFrequency;
        mode.inputGain = 1.0f;
        mode.decayTime = 2.0f * scale / (1.0f + 0.5f * static_cast<float>(m));
        const double fm = static_cast<double>(mode.frequency) * frequencyScale;
        if (!(fm > 1.0 && fm < limit)) {  // also NaN
            mode.disabled = true;
            continue;
        }
        const double w = kTwoPi * fm / rate;
        const double r =
            std::exp(-kLn1000 / std::max(static_cast<double>(mode.decayTime) * rate, 8.0));
        const double cw = std::cos(w), sw = std::sin(w);
        // A ringing mode that moves keeps its level relative to the drive it
        // would now need: its state scales by old sin w / new sin w.
        if (keepAmplitude == 1 && !mode.disabled && mode.s > 0.0f) {
            const auto k = static_cast<float>(static_cast<double>(mode.s) / sw);
            mode.re *= k;
            mode.im *= k;
        }
        mode.rc = static_cast<float>(r * cw);
        mode.rs = static_cast<float>(r * sw);
        mode.c = static_cast<float>(cw);
        mode.s = static_cast<float>(sw);
        mode.disabled = false;
    }
    lastDamping = d;
    lastInharmonicity = h;
}

void ModalBank::excite(std::uint32_t& randomState, float frequency, float velocity,
                       const ModalSettings& settings) {
    const float u = xorshiftUniform(randomState);
    baseFrequency = frequency * exp2Float((2.0f * (2.0f * u - 1.0f)) / 1200.0f);
    setModes(settings);
    const float p = clampFinite(settings.position, 0.0f, 1.0f);
    const float v = clampFinite(velocity, 0.0f, 1.0f);
    for (Mode& m : modes) {
        m.re = 0.0f;
        m.im = 0.0f;
    }
    // Striking at p excites mode m in proportion to its shape there,
    // |sin((m + 1) pi p)|: a strike at a node leaves that mode silent.
    for (int m = 0; m < kStruckModes; ++m) {
        Mode& mode = modes[static_cast<std::size_t>(m)];
        if (mode.disabled) continue;
        const float shape = std::fabs(static_cast<float>(std::sin((m + 1) * kPi * p)));
        const float amp = shape * v * mode.inputGain;
        mode.re += mode.c * amp;
        mode.im += mode.s * amp;
    }
    active = true;
}

void ModalBank::render(float* out, int n, const ModalSettings& settings) {
    if (!active || n <= 0) return;
    const float d = clampFinite(settings.damping, 0.0f, 1.0f);
    const float h = clampFinite(settings.inharmonicity, 0.0f, 1.0f);
    if (std::fabs(d - lastDamping) > 1e-6f || std::fabs(h - lastInharmonicity) > 1e-6f)
        setModes(settings);
    tick(nullptr, out, nullptr, n);
}

void ModalBank::tick(const float* input, float* left, float* right, int n) {
    if (n <= 0) return;
    zeroFloats(left, n);
    if (right) zeroFloats(right, n);
    const int used = std::clamp(static_cast<int>(modeCount), 0, kMaxModes);
    if (counter >= kFlushInterval) counter = 0;
    // Spans end where the 64-sample flush counter wraps, so the flush happens
    // after the same samples as a per-sample loop would do it.
    int done = 0;
    while (done < n) {
        const int span = std::min(n - done, static_cast<int>(kFlushInterval - counter));
        const float* in = input ? input + done : nullptr;
        float* l = left + done;
        float* r = right ? right + done : nullptr;
        for (int m = 0; m < used; ++m) {
            Mode& mode = modes[static_cast<std::size_t>(m)];
            if (mode.disabled) continue;
            if (in) {
                if (r) ringMode<true, true>(mode, in, l, r, span);
                else ringMode<true, false>(mode, in, l, r, span);
            } else {
                if (r) ringMode<false, true>(mode, in, l, r, span);
                else ringMode<false, false>(mode, in, l, r, span);
            }
        }
        counter += static_cast<std::uint32_t>(span);
        if (counter >= kFlushInterval) {
            counter = 0;
            for (int m = 0; m < used; ++m) {
                Mode& mode = modes[static_cast<std::size_t>(m)];
                mode.re = flushTiny(mode.re);
                mode.im = flushTiny(mode.im);
            }
        }
        done += span;
    }
}

} // namespace lumo::dsp
