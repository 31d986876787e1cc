#pragma once
// The unison oscillator's group kernels for the unmodulated variants: the
// phase steps of a group of unison voices side by side, with each voice's
// samples read in the same loop and added into the sums in voice order: four
// samples of a voice at a time here (SSE2), eight (AVX2) and sixteen
// (AVX-512) for the plain table reads (unison_wide_group.h, compiled per
// width). Per voice and sample the arithmetic is the voice-by-voice loop's,
// so the bits are the same.
// Audio thread; nothing allocates.
#include "engine/dsp/voice/unison_wide.h"

#include <type_traits>

namespace lumo::dsp::unison {

// Internal to the render file, so the compiler may fold each kernel into its
// one caller.
namespace {

// Four phase steps of the four voices of a group (lanes of them, the bits
// `active`) from sample from, the phases p: the read phases and steps per
// voice (rows per sample transposed into rows per voice; the steps only for
// the saw). Checked: each read phase outside 0..1 reads 0 and sets its
// voice's bit in unsafe, and the step wraps as wrapForward; unchecked,
// every sum lies in [0, 2) (phasesStayInRange).
template <Shape S, bool Ratios, bool Checked>
LUMO_INLINE void stepPhases4(__m128& p, __m128 inc, const float* ratios, std::int32_t from, int lanes, int active,
                             int& unsafe, __m128 (&q)[4], __m128 (&dt)[4]) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    for (int t = 0; t < 4; ++t) {
        if constexpr (Checked) {
            const __m128 ok = _mm_and_ps(_mm_cmpge_ps(p, zero), _mm_cmple_ps(p, one));
            unsafe |= ~_mm_movemask_ps(ok) & active;
            q[t] = _mm_and_ps(ok, p);
        } else {
            q[t] = p;
        }
        const __m128 step = Ratios ? _mm_mul_ps(_mm_set1_ps(ratios[from + t]), inc) : inc;
        dt[t] = step;
        if constexpr (Checked) {
            p = wrapForward4(_mm_add_ps(p, step), one, lanes, active);
        } else {
            // wrapForward4's subtraction; its floor is never needed here.
            p = _mm_add_ps(p, step);
            p = _mm_sub_ps(p, _mm_and_ps(_mm_cmpge_ps(p, one), one));
        }
    }
    _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
    if constexpr (S == Shape::Saw) _MM_TRANSPOSE4_PS(dt[0], dt[1], dt[2], dt[3]);
}

// A voice's four samples at read phases q (steps dt), samples j .. j + 3 of
// the stretch from c0: the table reads, or shapeBlock's for the warps and
// the saw.
template <Shape S, Frames F>
LUMO_INLINE __m128 readVoice4(const Block& b, const RampStretch& ramp, const RampQuad& quad, std::int32_t c0,
                              std::int32_t j, __m128 q, __m128 dt) {
    if constexpr (S == Shape::Table && F == Frames::Single) {
        return readFrame4(b.reader.frameA, q);
    } else if constexpr (S == Shape::Table && F == Frames::Fixed) {
        return readFramePair4(b.reader.frameA, b.reader.frameB, q, _mm_set1_ps(b.reader.mixB));
    } else if constexpr (S == Shape::Table && F == Frames::Ramp) {
        return readRamp4(b.reader, ramp, quad, j, q);
    } else {
        alignas(16) float ql[4];
        alignas(16) float dtl[4];
        alignas(16) float yl[4];
        _mm_store_ps(ql, q);
        _mm_store_ps(dtl, dt);
        shapeBlock<S, F>(b.reader, ql, dtl, c0 + j, 4, yl);
        return _mm_load_ps(yl);
    }
}

// Samples c0 .. c0 + whole - 1 (whole a multiple of 4) of the unison voices
// k0 .. k0 + 3 (those below the count), unmodulated: four samples at a time,
// the four voices' phase steps side by side (as advancePhases), then each
// voice's four samples read and added into the sums in voice order. With the
// reads in the same loop as the phase steps, the processor overlaps the
// serial phase chain with the reads of the samples before. Per voice and
// sample the arithmetic is the chunk loop's, so the bits are the same.
//
// Checked = false: every phase of the group is known to stay within 0..1
// (see runFused), so the read phase is the phase itself and nothing
// can be unsafe; the tests are left out.
template <Shape S, Frames F, bool Ratios, bool Checked>
void runFusedGroup(UnisonOscillator& o, const Block& b, const float* ratios, int k0, std::int32_t c0,
                   std::int32_t whole, float* sumL, float* sumR, bool& bad, const RampStretch& ramp) {
    const int lanes = std::min(4, b.count - k0);
    const int active = (1 << lanes) - 1;
    __m128 p = _mm_loadu_ps(o.phase + k0);
    const __m128 inc = _mm_loadu_ps(b.inc + k0);
    __m128 amp[4];
    __m128 gainL[4];
    __m128 gainR[4];
    for (int l = 0; l < 4; ++l) {
        const int k = l < lanes ? k0 + l : k0;
        amp[l] = _mm_set1_ps(b.amp[k]);
        gainL[l] = _mm_set1_ps(b.gainL[k]);
        gainR[l] = _mm_set1_ps(b.gainR[k]);
    }
    int unsafe = 0;
    // The phases run one group of four samples ahead of the reads, so that
    // the reads never wait for the serial phase chain.
    __m128 q[4];
    __m128 dt[4];
    stepPhases4<S, Ratios, Checked>(p, inc, ratios, c0, lanes, active, unsafe, q, dt);
    for (std::int32_t j = 0; j < whole; j += 4) {
        __m128 qNext[4] = {q[0], q[1], q[2], q[3]};
        __m128 dtNext[4] = {dt[0], dt[1], dt[2], dt[3]};
        if (j + 4 < whole)
            stepPhases4<S, Ratios, Checked>(p, inc, ratios, c0 + j + 4, lanes, active, unsafe, qNext, dtNext);
        float* outL = sumL + c0 + j;
        float* outR = sumR + c0 + j;
        __m128 accL = _mm_loadu_ps(outL);
        __m128 accR = _mm_loadu_ps(outR);
        RampQuad quad;
        if constexpr (S == Shape::Table && F == Frames::Ramp) quad = rampQuad(b.reader, ramp, j);
        for (int l = 0; l < lanes; ++l) {
            __m128 y = readVoice4<S, F>(b, ramp, quad, c0, j, q[l], dt[l]);
            // Only the SuperSaw has an amp other than 1 (its centre voice),
            // and y x 1 is y.
            if constexpr (S == Shape::Saw) y = _mm_mul_ps(y, amp[l]);
            accL = _mm_add_ps(accL, _mm_mul_ps(y, gainL[l]));
            accR = _mm_add_ps(accR, _mm_mul_ps(y, gainR[l]));
        }
        _mm_storeu_ps(outL, accL);
        _mm_storeu_ps(outR, accR);
        for (int t = 0; t < 4; ++t) {
            q[t] = qNext[t];
            dt[t] = dtNext[t];
        }
    }
    alignas(16) float rp[4];
    _mm_store_ps(rp, p);
    storePhases(o, k0, lanes, rp);
    if (unsafe != 0) bad = true;
}

// runFusedGroup, without the phase tests where they cannot fail.
template <Shape S, Frames F, bool Ratios>
void runFused(UnisonOscillator& o, const Block& b, const float* ratios, int k0, std::int32_t c0, std::int32_t whole,
              float* sumL, float* sumR, bool& bad, const RampStretch& ramp) {
    if (phasesStayInRange<Ratios>(o, b, k0, std::min(4, b.count - k0)))
        runFusedGroup<S, F, Ratios, false>(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
    else
        runFusedGroup<S, F, Ratios, true>(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
}

#if defined(LUMO_AVX2)
// Whether voices k0 .. k0 + lanes - 1 are low enough for the window reads:
// every voice's sixteen reads then span 15 steps of at most 2048 x inc, the
// four taps and a sample for the rounding at each end (the reads still check
// that theirs fit).
inline bool windowReadsFit(const Block& b, int k0, int lanes) {
    float largest = 0.0f;
    for (int l = 0; l < lanes; ++l) largest = std::max(largest, b.inc[k0 + l]);
    return static_cast<float>(Wavetable::kFrameSize) * 15.0f * largest + 6.0f <= static_cast<float>(kReadWindow);
}

// The plain table reads of voices k0 .. k0 + 7 on eight lanes, or sixteen
// where the block may and the group's phase tests cannot fail; the phase
// tests left out where they cannot fail.
template <Frames F, bool Ratios>
void runWide(UnisonOscillator& o, const Block& b, const float* ratios, int k0, std::int32_t c0, std::int32_t whole,
             float* sumL, float* sumR, bool& bad, const RampStretch& ramp) {
    const bool alone = b.direct && b.count <= 8;
    const int lanes = std::min(8, b.count - k0);
    const int frames = static_cast<int>(F);
    WideGroupRun run;
    if (!phasesStayInRange<Ratios>(o, b, k0, lanes))
        run = kWideGroups8[frames][Ratios][true][false];
    else if (b.sixteen && whole % 16 == 0)
        run = kWideGroups16[frames][alone][windowReadsFit(b, k0, lanes)];
    else
        run = kWideGroups8[frames][Ratios][false][alone];
    run(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
}
#endif

} // namespace

} // namespace lumo::dsp::unison
