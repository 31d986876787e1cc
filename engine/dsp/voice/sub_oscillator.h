#pragma once
// Sub oscillator of the voice: a sine, or at sub_shape >= 0.5 a square, one
// octave below osc 1 (osc 1's octave, tune and semitone applied), added equally
// to both sides at sub_level:
//   f_sub = 2^round(octave) x 2^(tune / 1200) x 2^(round(semi) / 12) x f / 2
// The phase (cycles, 0..1) advances before each sample is taken; the sine is
// sineOf(2 pi phase).
#include "engine/dsp/common/clamp_finite.h"
#include "engine/dsp/common/sine_run.h"
#include "engine/dsp/common/float_functions.h"

#include <algorithm>

#include <cmath>

namespace lumo::dsp {

// The rows the sub reads, as working values.
struct SubSettings {
    float level = 0.0f;      // sub_level 0..1
    float shape = 0.0f;      // sub_shape: below 0.5 sine, else square
    float octave = 0.0f;     // osc1_octave (rounded)
    float tuneCents = 0.0f;  // osc1_tune
    float semi = 0.0f;       // osc1_semi (rounded)
};

// The sub's frequency for a note frequency f.
inline float subFrequency(const SubSettings& s, float noteFrequency) {
    return exp2Float(std::round(s.octave)) * exp2Float(s.tuneCents / 1200.0f) *
           exp2Float(std::round(s.semi) / 12.0f) * noteFrequency * 0.5f;
}

// One phase step, frac(phase + inc), for a phase in 0..1 (the sub's phase
// starts at 0 and only ever comes from here) and an increment in 0..1: the
// sum lies in 0..2, where subtracting 1 (exact there) once, or twice for a sum
// of 2, is what subtracting its floor gives. The wrap is a rarely taken
// branch, so a step waits only for its addition.
inline float subStep(float phase, float inc) {
    float p = phase + inc;
    if (p >= 1.0f) [[unlikely]] {
        p -= 1.0f;
        if (p >= 1.0f) p -= 1.0f;
    }
    return p;
}

// Adds n samples of the sub into outLeft/outRight; nothing at a level of
// 0.0001 or below (the phase then holds). Audio thread.
inline void renderSub(float& subPhase, float* outLeft, float* outRight, int n,
                      const SubSettings& s, float noteFrequency, double rate) {
    if (!(s.level > 0.0001f) || n <= 0) return;
    const float level = clampFinite(s.level, 0.0f, 1.0f);
    // A pitch that is not finite, or at or above the rate, holds the phase.
    const float inc = clampFinite(static_cast<float>(subFrequency(s, noteFrequency) / rate), 0.0f, 1.0f);
    float phase = subPhase;
    if (s.shape >= 0.5f) {
        for (int i = 0; i < n; ++i) {
            phase = subStep(phase, inc);
            const float v = phase < 0.5f ? 1.0f : -1.0f;
            outLeft[i] += level * v;
            outRight[i] += level * v;
        }
    } else {
        // The phases of a stretch first (a serial chain of additions), then
        // their sines in one run (four to a vector with AVX2, the same bits).
        constexpr int kStretch = 64;
        float x[kStretch];
        const bool wide = avx2Available();
        for (int start = 0; start < n; start += kStretch) {
            const int m = std::min(kStretch, n - start);
            // The chain alone, then the scaling to radians as a vector loop.
#if defined(__GNUC__)
#pragma GCC unroll 4
#endif
            for (int i = 0; i < m; ++i) {
                phase = subStep(phase, inc);
                x[i] = phase;
            }
            for (int i = 0; i < m; ++i) x[i] *= 6.2831855f;
            sineRun(x, x, m, wide);
            for (int i = 0; i < m; ++i) {
                outLeft[start + i] += level * x[i];
                outRight[start + i] += level * x[i];
            }
        }
    }
    subPhase = phase;
}

} // namespace lumo::dsp
