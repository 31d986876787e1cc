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
#include "engine/dsp/common/hot_call.h"
#include "engine/dsp/common/lane_groups.h"

#include <algorithm>
#include <bit>
#include <cstdint>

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

// 2^round(octave) x 2^(tune / 1200) x 2^(round(semi) / 12), worked out again
// only when one of the three rows changed (to the bit) since the last block.
struct SubPitch {
    bool known = false;
    std::uint32_t octave = 0;
    std::uint32_t tuneCents = 0;
    std::uint32_t semi = 0;
    float factor = 1.0f;

    float of(const SubSettings& s) {
        const auto o = std::bit_cast<std::uint32_t>(s.octave);
        const auto t = std::bit_cast<std::uint32_t>(s.tuneCents);
        const auto m = std::bit_cast<std::uint32_t>(s.semi);
        if (!known || o != octave || t != tuneCents || m != semi) {
            known = true;
            octave = o;
            tuneCents = t;
            semi = m;
            factor = exp2Float(std::round(s.octave)) * exp2Float(s.tuneCents / 1200.0f) *
                     exp2Float(std::round(s.semi) / 12.0f);
        }
        return factor;
    }
};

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

// Adds level x sineOf(2 pi phase[i]) into both sides for i < n (phase is
// left with the radians): the radians, their sines in one run, then the sums.
inline void addSubSines(float* phase, float level, float* outLeft, float* outRight, int n) {
    for (int i = 0; i < n; ++i) phase[i] *= 6.2831855f;
    sineRun(phase, phase, n);
    for (int i = 0; i < n; ++i) {
        outLeft[i] += level * phase[i];
        outRight[i] += level * phase[i];
    }
}

// addSubSines sixteen
// samples at a time with the sines four to a double vector: the operations of
// the plain loops in renderSub, so the same bits. The phases lie in [0, 1),
// their radians within one turn, where sinesOfTurn4 gives sineOf4's bits with
// one product less for the reduction and four chains side by side. AVX2
// processors only.
__attribute__((target("avx2"))) inline void addSubSinesWide(float* phase, float level, float* outLeft,
                                                                          float* outRight, int n) {
    const Lanes<4> twoPi(6.2831855f);
    const Lanes<8> gain(level);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        Lanes<4> v[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) v[k] = Lanes<4>::load(phase + i + 4 * k) * twoPi;
        avx2::sinesOfTurn4(v);
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            float* l = outLeft + i + 8 * h;
            float* r = outRight + i + 8 * h;
            const Lanes<8> y = gain * joinLanes<4>(v[2 * h], v[2 * h + 1]);
            (Lanes<8>::load(l) + y).store(l);
            (Lanes<8>::load(r) + y).store(r);
        }
    }
    for (; i < n; ++i) {
        const float y = level * sineOf(phase[i] * 6.2831855f);
        outLeft[i] += y;
        outRight[i] += y;
    }
}

// How renderSub adds a stretch's sines: addSubSines, or where the level has
// AVX2 addSubSinesWide (the same bits).
using SubSinesRun = void (*)(float* phase, float level, float* outLeft, float* outRight, int n);
// The run of a SIMD level.
inline SubSinesRun subSinesAt(SimdLevel level) {
    static constexpr SubSinesRun sse2 = &addSubSines;
    static constexpr SubSinesRun avx2 = &addSubSinesWide;
    return kernelsForLevel(level, sse2, avx2, avx2);
}

// Adds n samples of the sub into outLeft/outRight; nothing at a level of
// 0.0001 or below (the phase then holds). `pitch` keeps the pitch factor
// from block to block. The sines go through `addSines`, the voice's level's
// run. Audio thread.
inline void renderSub(float& subPhase, SubPitch& pitch, float* outLeft, float* outRight, int n,
                      const SubSettings& s, float noteFrequency, double rate, SubSinesRun addSines) {
    if (!(s.level > 0.0001f) || n <= 0) return;
    const float level = clampFinite(s.level, 0.0f, 1.0f);
    // A pitch that is not finite, or at or above the rate, holds the phase.
    const float frequency = pitch.of(s) * noteFrequency * 0.5f;
    const float inc = clampFinite(static_cast<float>(frequency / rate), 0.0f, 1.0f);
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
        // their sines in one run (with AVX2 in one loop with the scaling and
        // the sums, four sines to a vector; the same bits).
        constexpr int kStretch = 64;
        float x[kStretch];
        for (int start = 0; start < n; start += kStretch) {
            const int m = std::min(kStretch, n - start);
            // The chain alone, then the scaling to radians as a vector loop.
#pragma GCC unroll 4
            for (int i = 0; i < m; ++i) {
                phase = subStep(phase, inc);
                x[i] = phase;
            }
            addSines(x, level, outLeft + start, outRight + start, m);
        }
    }
    subPhase = phase;
}

// renderSub working the pitch factor out for this block alone, at the run
// of `simd`.
inline void renderSub(float& subPhase, float* outLeft, float* outRight, int n, const SubSettings& s,
                      float noteFrequency, double rate, SimdLevel simd) {
    SubPitch pitch;
    renderSub(subPhase, pitch, outLeft, outRight, n, s, noteFrequency, rate, subSinesAt(simd));
}

} // namespace lumo::dsp
