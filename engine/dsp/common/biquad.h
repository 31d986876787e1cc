#pragma once
// Second-order section shared by the multiband saturator, the equaliser, the
// tape tone and the editor's response curves:
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
// run in transposed direct form II with single-precision coefficients and
// states. States below 1e-15 are flushed to 0 after every sample. The same
// step on W lanes is biquadTick<W> (sse2.h), its coefficients in
// BiquadLaneCoefficients<W>.
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/sse2.h"

namespace lumo::dsp {

struct Biquad {
    struct Coefficients {
        float b0 = 1.0f;
        float b1 = 0.0f;
        float b2 = 0.0f;
        float a1 = 0.0f;
        float a2 = 0.0f;
    };

    // One channel's memory of one section.
    struct State {
        float s1 = 0.0f;
        float s2 = 0.0f;
        void reset() { s1 = s2 = 0.0f; }
    };

    // One sample through one section. [audio-thread]
    static float tick(const Coefficients& c, State& s, float x) {
        const float y = c.b0 * x + s.s1;
        s.s1 = flushTiny(c.b1 * x - c.a1 * y + s.s2);
        s.s2 = flushTiny(c.b2 * x - c.a2 * y);
        return y;
    }

    // Butterworth (Q = 1/sqrt 2) low- and high-pass in single precision: the
    // halves of a fourth-order Linkwitz-Riley crossover when run twice.
    static Coefficients butterworthLowPass(double sampleRate, float frequency);
    static Coefficients butterworthHighPass(double sampleRate, float frequency);
    // The second-order allpass with the poles of c: b0 = a2, b1 = a1, b2 = 1.
    static Coefficients allpassFrom(const Coefficients& c);

    // Cookbook high shelf in double precision, stored as f32. The frequency is
    // limited to 1 Hz .. 0.4999 x rate, Q to at least 0.001.
    static Coefficients highShelf(double sampleRate, double frequency, double q, double gainDb);

    // |H| in dB at a frequency, floored at 1e-12 (-240 dB).
    static double magnitudeDb(const Coefficients& c, double sampleRate, double frequency);

    // c in every lane, for biquadTick<W>.
    template <int W>
    static LUMO_LANES_INLINE BiquadLaneCoefficients<W> inLanes(const Coefficients& c) {
        return {c.b0, c.b1, c.b2, c.a1, c.a2};
    }
};

} // namespace lumo::dsp
