#pragma once
// The plain table reads of a group of up to eight unison voices, W samples
// of each voice per read: W = 8 (AVX2) or 16 (AVX-512). Written once here
// and included only by the per-width files (unison_wide_avx2.cpp,
// unison_wide_avx512.cpp), which name their target in
// LUMO_UNISON_WIDE_TARGET first. The target covers the kernels alone: the
// headers they use come first, compiled as everywhere else, so no inline
// function another file shares is built for the wider target. Per voice and
// sample the arithmetic is the four-lane code's, in the same order, so every
// width gives the same bits.
//
// Windows does not align the stack to 32 bytes, so nothing here keeps a
// wide value in a stack object of its own: vectors go through plain float
// arrays with unaligned loads and stores (and the build encodes any spill as
// an unaligned move), and no wide vector is passed to a function that is not
// inlined.
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/voice/unison_wide.h"

#include <algorithm>
#include <cstdint>

#if !defined(LUMO_UNISON_WIDE_TARGET)
#error "the per-width file names its target first"
#endif

#define LUMO_UNISON_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define LUMO_UNISON_TARGET_PUSH(t) \
    LUMO_UNISON_PRAGMA(clang attribute push(__attribute__((target(t))), apply_to = function))
#define LUMO_UNISON_TARGET_POP LUMO_UNISON_PRAGMA(clang attribute pop)
#else
#define LUMO_UNISON_TARGET_PUSH(t) LUMO_UNISON_PRAGMA(GCC push_options) LUMO_UNISON_PRAGMA(GCC target(t))
#define LUMO_UNISON_TARGET_POP LUMO_UNISON_PRAGMA(GCC pop_options)
#endif
LUMO_UNISON_TARGET_PUSH(LUMO_UNISON_WIDE_TARGET)

// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge
// source, which its uninitialised-value warning mistakes for a fault.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace lumo::dsp::unison {

namespace {

#define LUMO_WIDE_INLINE inline __attribute__((always_inline))

// T phase steps of the voices of a group (lanes of them) into the rows qs,
// one per sample, from the phases p; with Ratios, samples from .. from + T - 1
// of ratios scale the steps. Checked: each read phase outside 0..1 reads 0 and
// sets its voice's bit in unsafe, and a phase that passes 1 by whole cycles
// is wrapped back (wrapForward's arithmetic); unchecked, every sum lies in
// [0, 2) (phasesStayInRange).
template <int T, bool Ratios, bool Checked>
LUMO_WIDE_INLINE void stepPhases(__m256& p, __m256 inc, const float* ratios, std::int32_t from, int lanes,
                                 float (*qs)[8], int& unsafe) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const int active = (1 << lanes) - 1;
#pragma GCC unroll 16
    for (int t = 0; t < T; ++t) {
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

// x in every lane, by the target's broadcast (the value's pattern kept).
template <int W>
LUMO_WIDE_INLINE Lanes<W> splat(float x) {
    if constexpr (W == 8)
        return Lanes<8>(_mm256_set1_ps(x));
    else
        return Lanes<16>(_mm512_set1_ps(x));
}

// A voice's W read phases, row l of the transposition (W floats).
template <int W>
LUMO_WIDE_INLINE Lanes<W> voicePhases(const float* row) {
    if constexpr (W == 8) {
        return Lanes<8>::load(row);
    } else {
        // The halves as the transposition stored them, so that each load
        // takes its values straight from its store.
        const __m512d low = _mm512_castpd256_pd512(_mm256_castps_pd(_mm256_loadu_ps(row)));
        return Lanes<16>(_mm512_castpd_ps(_mm512_insertf64x4(low, _mm256_castps_pd(_mm256_loadu_ps(row + 8)), 1)));
    }
}

// Whether the W samples from `frame` share one frame pair.
template <int W>
LUMO_WIDE_INLINE bool framesShared(const std::int32_t* frame) {
    if constexpr (W == 8) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame));
        return _mm256_movemask_epi8(_mm256_cmpeq_epi32(f, _mm256_set1_epi32(frame[0]))) == -1;
    } else {
        return _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(frame), _mm512_set1_epi32(frame[0])) == 0xFFFF;
    }
}

// W reads of a frame or a cross-faded pair (N 1 or 2) at phases q; Window:
// the window reads first (sixteen lanes).
template <int W, int N, bool Window>
LUMO_WIDE_INLINE Lanes<W> readFramesWide(const float* const (&frames)[N], const Lanes<W>& q, bool inside,
                                         const Lanes<W>& mix) {
    if constexpr (Window)
        return readFramesWindowFirst16<N>(frames, q, mix);
    else
        return readFramesOf<W, N>(frames, q, mix, inside);
}

// Each voice's W samples from sample j of a stretch (voices k0 .. k0 +
// lanes - 1, their read phases a row of W each in qv) read from the frames
// fa and fb and added into the sums, in voice order. One copy of the loop
// per case, so no voice tests them: every phase away from the frame's ends,
// the samples sharing one frame pair, the window reads tried first (see
// windowReadsFit).
template <int W, Frames F, bool AllInside, bool PairShared, bool Window>
LUMO_WIDE_INLINE void addVoices(const Block& b, const RampStretch& ramp, const float (*qv)[W], int k0, int lanes,
                                std::int32_t j, const float* fa, const float* fb, const Lanes<W>& mix,
                                Lanes<W>& accL, Lanes<W>& accR) {
    alignas(16) float yv[W];
    for (int l = 0; l < lanes; ++l) {
        const Lanes<W> q = voicePhases<W>(qv[l]);
        Lanes<W> y;
        if constexpr (F == Frames::Single) {
            y = readFramesWide<W, 1, Window>({fa}, q, AllInside, mix);
        } else if constexpr (PairShared) {
            y = readFramesWide<W, 2, Window>({fa, fb}, q, AllInside, mix);
        } else {
            readRampSplit(b.reader, ramp, j, W, qv[l], yv);
            y = Lanes<W>::load(yv);
        }
        accL = accL + y * splat<W>(b.gainL[k0 + l]);
        accR = accR + y * splat<W>(b.gainR[k0 + l]);
    }
}

// Stores a group's sums of W samples from sample i: as they are, or in the
// block's last group scaled by the norm, and then added into the caller's
// buffers at their gains where the block renders added (add[i] += gain x
// sample[i], as renderAdded's own loop).
template <int W>
LUMO_WIDE_INLINE void storeSums(const Block& b, Lanes<W> accL, Lanes<W> accR, bool last, std::int32_t i, float* outL,
                                float* outR) {
    if (last) {
        accL = accL * splat<W>(b.norm);
        accR = accR * splat<W>(b.norm);
        if (b.addLeft != nullptr) {
            float* al = b.addLeft + i;
            float* ar = b.addRight + i;
            (Lanes<W>::load(al) + splat<W>(b.addGainL) * accL).store(al);
            (Lanes<W>::load(ar) + splat<W>(b.addGainR) * accR).store(ar);
            return;
        }
    }
    accL.store(outL);
    accR.store(outR);
}

// The plain table reads of samples c0 .. c0 + whole - 1 (whole a multiple
// of W) of unison voices k0 .. k0 + 7 (those below the count): per sample
// the voices' phase steps side by side (advancePhases' arithmetic), then per
// voice its W samples read and added into the sums in voice order. Checked
// as in runFusedGroup. Alone: the block is direct and these are all of its
// voices, so the sums start from zero and are scaled here. Window: the
// voices' reads try the window reads first.
template <int W, Frames F, bool Ratios, bool Checked, bool Alone, bool Window>
__attribute__((noinline)) LUMO_HOT_CALL void runWideGroup(UnisonOscillator& o, const Block& b, const float* ratios,
                                                          int k0, std::int32_t c0, std::int32_t whole, float* sumL,
                                                          float* sumR, bool& bad, const RampStretch& ramp) {
    const int lanes = std::min(8, b.count - k0);
    const int active = (1 << lanes) - 1;
    // The arrays run to kMaxUnison, so eight lanes from k0 (0 or 8) stay inside.
    __m256 p = _mm256_loadu_ps(o.phase + k0);
    const __m256 inc = _mm256_loadu_ps(b.inc + k0);
    int unsafe = 0;
    const auto [first, last] = groupRole<Alone>(b, k0);
    // Read phases of the W samples: rows per sample (qs), then transposed
    // into rows per voice (qv).
    alignas(16) float qs[W][8];
    alignas(16) float qv[8][W];
    // The phase steps run one step of W samples ahead of the reads, so that
    // the reads of a step overlap the serial phase chain of the next.
    stepPhases<W, Ratios, Checked>(p, inc, ratios, c0, lanes, qs, unsafe);
    for (std::int32_t j = 0; j < whole; j += W) {
        // With the window reads `inside` is not worked out: a read that
        // does not fit the window takes the reads with the end tests.
        const bool inside = !Window && awayFromEnds(qs, W, active);
        for (int h = 0; h < W; h += 8) transposeRows8(qs + h, qv[0] + h, W, lanes > 4);
        if (j + W < whole) stepPhases<W, Ratios, Checked>(p, inc, ratios, c0 + j + W, lanes, qs, unsafe);
        float* outL = sumL + c0 + j;
        float* outR = sumR + c0 + j;
        Lanes<W> accL = splat<W>(0.0f);
        Lanes<W> accR = splat<W>(0.0f);
        if (!first) {
            accL = Lanes<W>::load(outL);
            accR = Lanes<W>::load(outR);
        }
        const FramePair frames = groupFrames<F>(b, ramp, j);
        Lanes<W> mix = splat<W>(b.reader.mixB);
        bool shared = true;
        if constexpr (F == Frames::Ramp) {
            // The W samples almost always share one frame pair.
            shared = framesShared<W>(ramp.frame + j);
            mix = Lanes<W>::load(ramp.mix + j);
        }
        if (!shared) [[unlikely]]
            addVoices<W, F, false, false, false>(b, ramp, qv, k0, lanes, j, frames.a, frames.b, mix, accL, accR);
        else if constexpr (Window)
            addVoices<W, F, false, true, true>(b, ramp, qv, k0, lanes, j, frames.a, frames.b, mix, accL, accR);
        else if (inside) [[likely]]
            addVoices<W, F, true, true, false>(b, ramp, qv, k0, lanes, j, frames.a, frames.b, mix, accL, accR);
        else
            addVoices<W, F, false, true, false>(b, ramp, qv, k0, lanes, j, frames.a, frames.b, mix, accL, accR);
        storeSums<W>(b, accL, accR, last, c0 + j, outL, outR);
    }
    alignas(16) float rp[8];
    _mm256_storeu_ps(rp, p);
    storePhases(o, k0, lanes, rp);
    if (unsafe != 0) bad = true;
}

#undef LUMO_WIDE_INLINE

} // namespace

} // namespace lumo::dsp::unison

#pragma GCC diagnostic pop
LUMO_UNISON_TARGET_POP
#undef LUMO_UNISON_TARGET_POP
#undef LUMO_UNISON_TARGET_PUSH
#undef LUMO_UNISON_PRAGMA
