#pragma once
// The unison oscillator's group kernels for the unmodulated variants: the
// phase steps of a group of unison voices side by side, with each voice's
// samples read in the same loop and added into the sums in voice order, on
// four lanes (SSE2), eight (AVX2) and sixteen (AVX-512). Per voice and sample
// the arithmetic is the voice-by-voice loop's, so the bits are the same.
// Audio thread; nothing allocates.
#include "engine/dsp/voice/unison_phases.h"

#include <type_traits>

namespace lumo::dsp::unison {

// Internal to the render file, so the compiler may fold each kernel into its
// one caller.
namespace {

// The frames the reads of a group's samples from j take: the reader's, or
// while the position moves, the pair of sample j's frame (the caller checks
// whether the group's samples share it).
template <Frames F>
inline FramePair groupFrames(const Block& b, const RampStretch& ramp, std::int32_t j) {
    if constexpr (F == Frames::Ramp)
        return framePair(b.reader, ramp.frame[j]);
    else
        return {b.reader.frameA, b.reader.frameB};
}

// A group's part in a direct block: the first group of voices starts the
// sums from zero (0 + x, as after clearing), the last scales them by the
// norm. Alone: the group is all of the block's voices. Groups take eight.
struct GroupRole {
    bool first;
    bool last;
};

template <bool Alone>
inline GroupRole groupRole(const Block& b, int k0) {
    return {Alone || (b.direct && k0 == 0), Alone || (b.direct && k0 + 8 >= b.count)};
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
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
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
    // Four phase steps of the four voices from sample c0 + j: read phases
    // and steps per voice (rows per sample transposed into rows per voice).
    auto steps = [&](std::int32_t j, __m128* q, __m128* dt) {
        for (int t = 0; t < 4; ++t) {
            if constexpr (Checked) {
                const __m128 ok = _mm_and_ps(_mm_cmpge_ps(p, zero), _mm_cmple_ps(p, one));
                unsafe |= ~_mm_movemask_ps(ok) & active;
                q[t] = _mm_and_ps(ok, p);
            } else {
                q[t] = p;
            }
            const __m128 step = Ratios ? _mm_mul_ps(_mm_set1_ps(ratios[c0 + j + t]), inc) : inc;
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
    };
    // The phases run one group of four samples ahead of the reads, so that
    // the reads never wait for the serial phase chain.
    __m128 q[4];
    __m128 dt[4];
    steps(0, q, dt);
    for (std::int32_t j = 0; j < whole; j += 4) {
        __m128 qNext[4] = {q[0], q[1], q[2], q[3]};
        __m128 dtNext[4] = {dt[0], dt[1], dt[2], dt[3]};
        if (j + 4 < whole) steps(j + 4, qNext, dtNext);
        float* outL = sumL + c0 + j;
        float* outR = sumR + c0 + j;
        __m128 accL = _mm_loadu_ps(outL);
        __m128 accR = _mm_loadu_ps(outR);
        RampQuad quad;
        if constexpr (S == Shape::Table && F == Frames::Ramp) quad = rampQuad(b.reader, ramp, j);
        for (int l = 0; l < lanes; ++l) {
            __m128 y;
            if constexpr (S == Shape::Table && F == Frames::Single) {
                y = readFrame4(b.reader.frameA, q[l]);
            } else if constexpr (S == Shape::Table && F == Frames::Fixed) {
                y = readFramePair4(b.reader.frameA, b.reader.frameB, q[l], _mm_set1_ps(b.reader.mixB));
            } else if constexpr (S == Shape::Table && F == Frames::Ramp) {
                y = readRamp4(b.reader, ramp, quad, j, q[l]);
            } else {
                alignas(16) float ql[4];
                alignas(16) float dtl[4];
                alignas(16) float yl[4];
                _mm_store_ps(ql, q[l]);
                _mm_store_ps(dtl, dt[l]);
                shapeBlock<S, F>(b.reader, ql, dtl, c0 + j, 4, yl);
                y = _mm_load_ps(yl);
            }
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
// The plain table reads on eight lanes (an oscillator at SimdLevel::Avx2 and
// above): eight samples of a unison voice per read, the phases of up to
// eight voices stepped side by side. Per lane exactly the operations of the four-lane code
// in the same order, with no fused multiply-adds (the target does not enable
// them), so every sample is the same bits.
//
// Windows does not align the stack to 32 bytes, so nothing here keeps a
// 256-bit value in a stack object of its own: vectors go through plain float
// arrays with unaligned loads and stores (and the build encodes any spill as
// an unaligned move).

// Eight phase steps of the voices of a group (lanes of them) into the rows
// qs, one per sample, from the phases p; with Ratios, samples from .. from + 7
// of ratios scale the steps. Checked: each read phase outside 0..1 reads 0 and
// sets its voice's bit in unsafe, and a phase that passes 1 by whole cycles
// is wrapped back (wrapForward's arithmetic); unchecked, every sum lies in
// [0, 2) (phasesStayInRange).
template <bool Ratios, bool Checked>
LUMO_AVX2_INLINE void stepPhases8(__m256& p, __m256 inc, const float* ratios, std::int32_t from, int lanes,
                                  float (*qs)[8], int& unsafe) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const int active = (1 << lanes) - 1;
#pragma GCC unroll 8
    for (int t = 0; t < 8; ++t) {
        if constexpr (Checked) {
            const __m256 ok = _mm256_and_ps(_mm256_cmp_ps(p, zero, _CMP_GE_OQ), _mm256_cmp_ps(p, one, _CMP_LE_OQ));
            unsafe |= ~_mm256_movemask_ps(ok) & active;
            _mm256_storeu_ps(qs[t], _mm256_and_ps(ok, p));
        } else {
            _mm256_storeu_ps(qs[t], p);
        }
        const __m256 step = Ratios ? _mm256_mul_ps(_mm256_set1_ps(ratios[from + t]), inc) : inc;
        p = _mm256_add_ps(p, step);
        if constexpr (!Checked) {
            p = wrapSumsBelowTwo8(p, one);
            continue;
        }
        // p - 1 at or past 1 (p - 0 is p itself, so a blend gives the bits
        // of the subtraction of 0 or 1).
        p = _mm256_blendv_ps(p, _mm256_sub_ps(p, one), _mm256_cmp_ps(p, one, _CMP_GE_OQ));
        if ((_mm256_movemask_ps(_mm256_cmp_ps(p, one, _CMP_GE_OQ)) & active) != 0) [[unlikely]] {
            alignas(16) float rp[8];
            _mm256_storeu_ps(rp, p);
            wrapWholeCycles(rp, lanes);
            p = _mm256_loadu_ps(rp);
        }
    }
}

// Stores a group's sums of eight samples from sample i: as they are, or in
// the block's last group scaled by the norm, and then added into the
// caller's buffers at their gains where the block renders added (add[i] +=
// gain x sample[i], as renderAdded's own loop).
LUMO_AVX2_INLINE void storeSums8(const Block& b, __m256 accL, __m256 accR, bool last, std::int32_t i, float* outL,
                                 float* outR) {
    if (last) {
        accL = _mm256_mul_ps(accL, _mm256_set1_ps(b.norm));
        accR = _mm256_mul_ps(accR, _mm256_set1_ps(b.norm));
        if (b.addLeft != nullptr) {
            float* al = b.addLeft + i;
            float* ar = b.addRight + i;
            _mm256_storeu_ps(al, _mm256_add_ps(_mm256_loadu_ps(al), _mm256_mul_ps(_mm256_set1_ps(b.addGainL), accL)));
            _mm256_storeu_ps(ar, _mm256_add_ps(_mm256_loadu_ps(ar), _mm256_mul_ps(_mm256_set1_ps(b.addGainR), accR)));
            return;
        }
    }
    _mm256_storeu_ps(outL, accL);
    _mm256_storeu_ps(outR, accR);
}

// The plain table reads of samples c0 .. c0 + whole - 1 (whole a multiple
// of 8) of unison voices k0 .. k0 + 7 (those below the count): per sample the
// voices' phase steps side by side (advancePhases' arithmetic), then per
// voice its eight samples read and added into the sums in voice order.
// Checked as in runFusedGroup. Alone: the block is direct and these are all
// of its voices, so the sums start from zero and are scaled here.
template <Frames F, bool Ratios, bool Checked, bool Alone>
__attribute__((target("avx2"), noinline)) void runWideGroup(UnisonOscillator& o, const Block& b,
                                                              const float* ratios, int k0, std::int32_t c0,
                                                              std::int32_t whole, float* sumL, float* sumR,
                                                              bool& bad, const RampStretch& ramp) {
    const int lanes = std::min(8, b.count - k0);
    const int active = (1 << lanes) - 1;
    // The arrays run to kMaxUnison, so eight lanes from k0 (0 or 8) stay inside.
    __m256 p = _mm256_loadu_ps(o.phase + k0);
    const __m256 inc = _mm256_loadu_ps(b.inc + k0);
    int unsafe = 0;
    const auto [first, last] = groupRole<Alone>(b, k0);
    // Read phases of the eight samples: rows per sample (qs), then
    // transposed into rows per voice (qv).
    alignas(16) float qs[8][8];
    alignas(16) float qv[8][8];
    alignas(16) float yv[8];
    // The phase steps run one group of eight samples ahead of the reads, so
    // that the reads of a group overlap the serial phase chain of the next.
    stepPhases8<Ratios, Checked>(p, inc, ratios, c0, lanes, qs, unsafe);
    for (std::int32_t j = 0; j < whole; j += 8) {
        const bool inside = awayFromEnds(qs, 8, active);
        transposeRows8(qs, qv[0], 8, lanes > 4);
        if (j + 8 < whole) stepPhases8<Ratios, Checked>(p, inc, ratios, c0 + j + 8, lanes, qs, unsafe);
        float* outL = sumL + c0 + j;
        float* outR = sumR + c0 + j;
        __m256 accL = _mm256_setzero_ps();
        __m256 accR = _mm256_setzero_ps();
        if (!first) {
            accL = _mm256_loadu_ps(outL);
            accR = _mm256_loadu_ps(outR);
        }
        const FramePair frames = groupFrames<F>(b, ramp, j);
        const float* fa = frames.a;
        const float* fb = frames.b;
        __m256 mix = _mm256_set1_ps(b.reader.mixB);
        bool shared = true;
        if constexpr (F == Frames::Ramp) {
            // The eight samples almost always share one frame pair.
            const std::int32_t* frame = ramp.frame + j;
            const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame));
            shared = _mm256_movemask_epi8(_mm256_cmpeq_epi32(f, _mm256_set1_epi32(frame[0]))) == -1;
            mix = _mm256_loadu_ps(ramp.mix + j);
        }
        // Each voice's eight samples read and added into the sums, in voice
        // order; one copy of the loop per case, so no voice tests them.
        auto addVoices = [&](auto insideTag, auto sharedTag) __attribute__((target("avx2"), always_inline)) {
            constexpr bool allInside = decltype(insideTag)::value;
            constexpr bool pairShared = decltype(sharedTag)::value;
            for (int l = 0; l < lanes; ++l) {
                const __m256 ql = _mm256_loadu_ps(qv[l]);
                __m256 y;
                if constexpr (F == Frames::Single) {
                    y = readFrame8(fa, ql, allInside);
                } else if constexpr (pairShared) {
                    y = readFramePair8(fa, fb, ql, mix, allInside);
                } else {
                    readRampSplit8(b.reader, ramp, j, qv[l], yv);
                    y = _mm256_loadu_ps(yv);
                }
                accL = _mm256_add_ps(accL, _mm256_mul_ps(y, _mm256_broadcast_ss(b.gainL + k0 + l)));
                accR = _mm256_add_ps(accR, _mm256_mul_ps(y, _mm256_broadcast_ss(b.gainR + k0 + l)));
            }
        };
        if (!shared) [[unlikely]]
            addVoices(std::false_type{}, std::false_type{});
        else if (inside) [[likely]]
            addVoices(std::true_type{}, std::true_type{});
        else
            addVoices(std::false_type{}, std::true_type{});
        storeSums8(b, accL, accR, last, c0 + j, outL, outR);
    }
    alignas(16) float rp[8];
    _mm256_storeu_ps(rp, p);
    storePhases(o, k0, lanes, rp);
    if (unsafe != 0) bad = true;
}

// The sixteen-lane (AVX-512) form of the plain reads, for groups of voices
// whose phase tests cannot fail: sixteen samples of a voice per read, per
// lane exactly readFrames8's operations (so the same bits). Compiled per
// function, run at SimdLevel::Avx512; as with the eight lanes, buffers are
// plain float arrays with unaligned loads and stores, and the Windows build
// encodes any spill as an unaligned move.
// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge
// source, which its uninitialised-value warning mistakes for a fault.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// runWideGroup without ratios and phase tests for voices k0 .. k0 + 7
// (those below the count), sixteen samples at a time (whole a multiple of
// 16): the phase steps of the eight-lane form, then each voice's sixteen
// samples read and added into the sums in voice order. Alone and the direct
// block's first and last group as there. Window: the voices' reads try the
// window reads first (see windowReadsFit).
template <Frames F, bool Alone, bool Window>
__attribute__((target("avx2,avx512f"), noinline)) void runWideGroup16(UnisonOscillator& o, const Block& b, int k0,
                                                                      std::int32_t c0, std::int32_t whole,
                                                                      float* sumL, float* sumR,
                                                                      const RampStretch& ramp) {
    const int lanes = std::min(8, b.count - k0);
    const int active = (1 << lanes) - 1;
    __m256 p = _mm256_loadu_ps(o.phase + k0);
    const __m256 inc = _mm256_loadu_ps(b.inc + k0);
    const __m256 one = _mm256_set1_ps(1.0f);
    const auto [first, last] = groupRole<Alone>(b, k0);
    alignas(16) float qs[16][8];
    alignas(16) float qv[8][16];
    alignas(16) float yv[16];
    // Sixteen phase steps into qs, a group ahead of the reads as there.
    auto stepPhases = [&]() __attribute__((target("avx2,avx512f"), always_inline)) {
#pragma GCC unroll 16
        for (int t = 0; t < 16; ++t) {
            _mm256_storeu_ps(qs[t], p);
            p = _mm256_add_ps(p, inc);
            // The sum lies in [0, 2) (phasesStayInRange).
            p = wrapSumsBelowTwo8(p, one);
        }
    };
    stepPhases();
    for (std::int32_t j = 0; j < whole; j += 16) {
        const bool inside = !Window && awayFromEnds(qs, 16, active);
        transposeRows8(qs, qv[0], 16, lanes > 4);
        transposeRows8(qs + 8, qv[0] + 8, 16, lanes > 4);
        if (j + 16 < whole) stepPhases();
        float* outL = sumL + c0 + j;
        float* outR = sumR + c0 + j;
        __m512 accL = _mm512_setzero_ps();
        __m512 accR = _mm512_setzero_ps();
        if (!first) {
            accL = _mm512_loadu_ps(outL);
            accR = _mm512_loadu_ps(outR);
        }
        const FramePair frames = groupFrames<F>(b, ramp, j);
        const float* fa = frames.a;
        const float* fb = frames.b;
        __m512 mix = _mm512_set1_ps(b.reader.mixB);
        bool shared = true;
        if constexpr (F == Frames::Ramp) {
            const std::int32_t* frame = ramp.frame + j;
            shared = _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(frame), _mm512_set1_epi32(frame[0])) == 0xFFFF;
            mix = _mm512_loadu_ps(ramp.mix + j);
        }
        auto addVoices = [&](auto insideTag, auto sharedTag, auto windowTag)
                             __attribute__((target("avx2,avx512f"), always_inline)) {
            constexpr bool allInside = decltype(insideTag)::value;
            constexpr bool pairShared = decltype(sharedTag)::value;
            constexpr bool window = decltype(windowTag)::value;
            for (int l = 0; l < lanes; ++l) {
                // The halves as the transposition stored them, so that each
                // load takes its values straight from its store.
                const __m512 ql = _mm512_castpd_ps(_mm512_insertf64x4(
                    _mm512_castpd256_pd512(_mm256_castps_pd(_mm256_loadu_ps(qv[l]))),
                    _mm256_castps_pd(_mm256_loadu_ps(qv[l] + 8)), 1));
                __m512 y;
                if constexpr (F == Frames::Single) {
                    y = readFrames16<1, window>({fa}, ql, allInside, mix);
                } else if constexpr (pairShared) {
                    y = readFrames16<2, window>({fa, fb}, ql, allInside, mix);
                } else {
                    readRampSplit8(b.reader, ramp, j, qv[l], yv);
                    readRampSplit8(b.reader, ramp, j + 8, qv[l] + 8, yv + 8);
                    y = _mm512_loadu_ps(yv);
                }
                accL = _mm512_add_ps(accL, _mm512_mul_ps(y, _mm512_set1_ps(b.gainL[k0 + l])));
                accR = _mm512_add_ps(accR, _mm512_mul_ps(y, _mm512_set1_ps(b.gainR[k0 + l])));
            }
        };
        // With the window reads `inside` is not worked out: a read that
        // does not fit the window takes the reads with the end tests.
        if (!shared) [[unlikely]]
            addVoices(std::false_type{}, std::false_type{}, std::false_type{});
        else if constexpr (Window)
            addVoices(std::false_type{}, std::true_type{}, std::true_type{});
        else if (inside) [[likely]]
            addVoices(std::true_type{}, std::true_type{}, std::false_type{});
        else
            addVoices(std::false_type{}, std::true_type{}, std::false_type{});
        if (last) {
            accL = _mm512_mul_ps(accL, _mm512_set1_ps(b.norm));
            accR = _mm512_mul_ps(accR, _mm512_set1_ps(b.norm));
            if (b.addLeft != nullptr) {
                float* al = b.addLeft + c0 + j;
                float* ar = b.addRight + c0 + j;
                _mm512_storeu_ps(al, _mm512_add_ps(_mm512_loadu_ps(al), _mm512_mul_ps(_mm512_set1_ps(b.addGainL), accL)));
                _mm512_storeu_ps(ar, _mm512_add_ps(_mm512_loadu_ps(ar), _mm512_mul_ps(_mm512_set1_ps(b.addGainR), accR)));
                continue;
            }
        }
        _mm512_storeu_ps(outL, accL);
        _mm512_storeu_ps(outR, accR);
    }
    alignas(16) float rp[8];
    _mm256_storeu_ps(rp, p);
    storePhases(o, k0, lanes, rp);
}

#pragma GCC diagnostic pop

// Whether voices k0 .. k0 + lanes - 1 are low enough for the window reads:
// every voice's sixteen reads then span 15 steps of at most 2048 x inc, the
// four taps and a sample for the rounding at each end (the reads still check
// that theirs fit).
inline bool windowReadsFit(const Block& b, int k0, int lanes) {
    float largest = 0.0f;
    for (int l = 0; l < lanes; ++l) largest = std::max(largest, b.inc[k0 + l]);
    return static_cast<float>(Wavetable::kFrameSize) * 15.0f * largest + 6.0f <= static_cast<float>(kReadWindow);
}

// runWideGroup, without the phase tests where they cannot fail.
template <Frames F, bool Ratios>
void runWide(UnisonOscillator& o, const Block& b, const float* ratios, int k0, std::int32_t c0, std::int32_t whole,
             float* sumL, float* sumR, bool& bad, const RampStretch& ramp) {
    const bool alone = b.direct && b.count <= 8;
    const int lanes = std::min(8, b.count - k0);
    if (phasesStayInRange<Ratios>(o, b, k0, lanes)) {
        if (b.sixteen && whole % 16 == 0) {
            const bool window = windowReadsFit(b, k0, lanes);
            if (alone && window)
                runWideGroup16<F, true, true>(o, b, k0, c0, whole, sumL, sumR, ramp);
            else if (alone)
                runWideGroup16<F, true, false>(o, b, k0, c0, whole, sumL, sumR, ramp);
            else if (window)
                runWideGroup16<F, false, true>(o, b, k0, c0, whole, sumL, sumR, ramp);
            else
                runWideGroup16<F, false, false>(o, b, k0, c0, whole, sumL, sumR, ramp);
            return;
        }
        if (alone)
            runWideGroup<F, Ratios, false, true>(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
        else
            runWideGroup<F, Ratios, false, false>(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
    } else {
        runWideGroup<F, Ratios, true, false>(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
    }
}
#endif

} // namespace

} // namespace lumo::dsp::unison
