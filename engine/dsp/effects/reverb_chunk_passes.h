#pragma once
// The reverb's chunk passes without shimmer (reverb_chunk.h), written once
// over the lane width: Lanes 4 steps four frames at a time on SSE2, Lanes 8
// takes eight a step where a loop has an eight-lane form and four or one
// for the rest. Each width's file includes this once, reverb_chunk_avx2.cpp
// under the AVX2 target; everything here has internal linkage, so no
// function compiled for one width stands in for the other's.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/sse2.h"
#include "engine/dsp/effects/reverb_chunk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(LUMO_SSE2)
namespace lumo::dsp::reverb_chunk {
namespace {

// The four combs' loop filters, a comb per lane: the damping low-pass and
// the low cut's state. With Flush, each state is set to 0 after each sample
// when below the floor (the reference form); without it, the states run
// unflushed and `least` keeps the smallest size a state took (a NaN, which
// the flush keeps, is passed over: the minimum returns its second operand).
template <bool Flush>
struct CombFilters {
    __m128 damp;
    __m128 lowCut;
    __m128 gain;
    __m128 tiny = _mm_set1_ps(kDenormalFloor);
    __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 least = tiny;
    __m128 dampState;
    __m128 lowState;

    // The reverb's coefficients and states, at loop gain fb.
    CombFilters(const Reverb& r, float fb)
        : damp(_mm_set1_ps(r.damp)), lowCut(_mm_set1_ps(r.lowCutCoefficient)), gain(_mm_set1_ps(fb)),
          dampState(_mm_loadu_ps(r.dampingStates)), lowState(_mm_loadu_ps(r.lowCutStates)) {}

    __m128 settle(__m128 x) {
        if constexpr (Flush) {
            return _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(x, absMask), tiny), x);
        } else {
            least = _mm_min_ps(_mm_and_ps(x, absMask), least);
            return x;
        }
    }

    // One frame of the four combs, their outputs y: the states moved, and
    // what each loop returns before the input, (damped - low-cut) x gain.
    __m128 step(__m128 y) {
        dampState = settle(_mm_add_ps(y, _mm_mul_ps(damp, _mm_sub_ps(dampState, y))));
        lowState = settle(_mm_add_ps(lowState, _mm_mul_ps(_mm_sub_ps(dampState, lowState), lowCut)));
        return _mm_mul_ps(_mm_sub_ps(dampState, lowState), gain);
    }
};

// What the comb passes over one stretch share: the four lines at the
// stretch's positions, the chunk's inputs u and comb sums from the
// stretch's first frame, and (unflushed) where the values read are kept.
struct CombStretch {
    float* line[4];
    const float* u;
    float* sum;
    float (*read)[kChunk];
    int at; // the stretch's first frame in the chunk, for `read`
};

// Rows of Width samples of each comb from frame j of the stretch: read (and
// kept in `read` when unflushed), and their average across the combs stored
// as the frames' sums.
template <int Width, bool Flush>
void readCombRows(const CombStretch& s, int j, typename Lanes<Width>::Float (&row)[4]) {
    using L = Lanes<Width>;
    for (int i = 0; i < 4; ++i) row[i] = L::load(s.line[i] + j).v;
    if constexpr (!Flush)
        for (int i = 0; i < 4; ++i) L(row[i]).store(s.read[i] + s.at + j);
    const L total = (((L(0.0f) + row[0]) + row[1]) + row[2]) + row[3];
    (total * 0.25f).store(s.sum + j);
}

// The combs' new values written from frame j: each comb's row of loop
// returns w + u + the anti-denormal offset.
template <int Width>
void writeCombRows(const CombStretch& s, int j, const typename Lanes<Width>::Float (&w)[4]) {
    using L = Lanes<Width>;
    const L in = L::load(s.u + j);
    for (int i = 0; i < 4; ++i) ((L(w[i]) + in) + kAntiDenormal).store(s.line[i] + j);
}

// Transposes each 128-bit half of four rows as a 4 x 4 block: lane i of
// half h of out[k] is lane k of half h of in[i].
LUMO_AVX2_INLINE void transposeEach4x4(const __m256 (&in)[4], __m256 (&out)[4]) {
    const __m256 t0 = _mm256_unpacklo_ps(in[0], in[1]);
    const __m256 t1 = _mm256_unpackhi_ps(in[0], in[1]);
    const __m256 t2 = _mm256_unpacklo_ps(in[2], in[3]);
    const __m256 t3 = _mm256_unpackhi_ps(in[2], in[3]);
    out[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    out[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    out[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    out[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Frames j .. j + 7 of the stretch (Lanes 8): rows of eight samples of one
// comb; a column is one sample of the four combs, frames k and k + 4 in the
// two halves. Each frame's comb outputs are u + (damped - low-cut) x gain +
// the anti-denormal offset; the sum before u is taken across the combs, u
// and the offset are added along each comb's row.
template <bool Flush>
void combFrames8(CombFilters<Flush>& f, const CombStretch& s, int j) {
    __m256 row[4];
    readCombRows<8, Flush>(s, j, row);
    __m256 pairs[4];
    transposeEach4x4(row, pairs);
    __m128 w[8];
    for (int k = 0; k < 8; ++k)
        w[k] = f.step(k < 4 ? _mm256_castps256_ps128(pairs[k]) : _mm256_extractf128_ps(pairs[k - 4], 1));
    __m256 v[4];
    for (int k = 0; k < 4; ++k) v[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(w[k]), w[k + 4], 1);
    __m256 rows[4];
    transposeEach4x4(v, rows);
    writeCombRows<8>(s, j, rows);
}

// Frames j .. j + 3 of the stretch: rows of four samples of one comb,
// transposed into columns of one sample of the four combs and back.
template <bool Flush>
void combFrames4(CombFilters<Flush>& f, const CombStretch& s, int j) {
    __m128 y[4];
    readCombRows<4, Flush>(s, j, y);
    _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
    __m128 w[4];
    for (int k = 0; k < 4; ++k) w[k] = f.step(y[k]);
    _MM_TRANSPOSE4_PS(w[0], w[1], w[2], w[3]);
    writeCombRows<4>(s, j, w);
}

// Frame j of the stretch alone.
template <bool Flush>
void combFrame(CombFilters<Flush>& f, const CombStretch& s, int j) {
    const __m128 yv = _mm_setr_ps(s.line[0][j], s.line[1][j], s.line[2][j], s.line[3][j]);
    const __m128 wv = _mm_add_ps(_mm_add_ps(f.step(yv), _mm_set1_ps(s.u[j])), _mm_set1_ps(kAntiDenormal));
    alignas(16) float out[4];
    _mm_store_ps(out, wv);
    float total = 0.0f;
    for (int i = 0; i < 4; ++i) {
        if constexpr (!Flush) s.read[i][s.at + j] = s.line[i][j];
        total += s.line[i][j];
        s.line[i][j] = out[i];
    }
    s.sum[j] = total * 0.25f;
}

// The four combs over one chunk of m frames from the line positions, in
// stretches where no line wraps. Flushed or not as CombFilters; unflushed,
// the result says whether any state came below the floor (0 included: only
// the flush turns -0 into +0, and a check that lets +0 pass costs twice as
// much), i.e. whether the flush might have changed anything; the values it
// read are then kept in `read`, so that the chunk can be undone.
template <int Lanes, bool Flush>
bool runCombs(Reverb& r, int m, float fb, const float* u, float* sum, float (*read)[kChunk]) {
    CombFilters<Flush> f(r, fb);
    for (int n0 = 0; n0 < m;) {
        int len = m - n0;
        for (int i = 0; i < 4; ++i) len = std::min(len, r.combLengths[i] - r.combIndices[i]);
        CombStretch s{{}, u + n0, sum + n0, read, n0};
        for (int i = 0; i < 4; ++i) s.line[i] = r.combLines[i].data() + r.combIndices[i];
        int j = 0;
        if constexpr (Lanes == 8)
            for (; j + 8 <= len; j += 8) combFrames8(f, s, j);
        for (; j + 4 <= len; j += 4) combFrames4(f, s, j);
        for (; j < len; ++j) combFrame(f, s, j);
        for (int i = 0; i < 4; ++i) {
            r.combIndices[i] += len;
            if (r.combIndices[i] == r.combLengths[i]) r.combIndices[i] = 0;
        }
        n0 += len;
    }
    _mm_storeu_ps(r.dampingStates, f.dampState);
    _mm_storeu_ps(r.lowCutStates, f.lowState);
    return _mm_movemask_ps(_mm_cmplt_ps(f.least, f.tiny)) != 0;
}

// The pre-delay over the chunk: the mono inputs written, u the delayed ones
// read. In stretches where neither the write nor the read position wraps.
// Sample by sample, each input is written, then the delayed one read: a
// read at a position the stretch writes later (or not at all) finds what
// the line held, one at a position the stretch wrote before (a delay
// shorter than the stretch) that input. So the stretch reads what the line
// held, writes, and takes the inputs for the reads behind its own writes.
inline void runPreDelay(Reverb& r, const float* mono, float* u, int m) {
    const std::int32_t size = r.preDelaySize;
    float* line = r.preDelayLine.data();
    std::int32_t w = r.preDelayWrite;
    std::int32_t at = w - r.preDelaySamples;
    if (at < 0) at += size;
    for (int n0 = 0; n0 < m;) {
        const int len = std::min({m - n0, size - w, size - at});
        for (int j = 0; j < len; ++j) u[n0 + j] = line[at + j];
        for (int j = 0; j < len; ++j) line[w + j] = mono[n0 + j];
        if (at <= w && w - at < len) {
            const int behind = w - at;
            for (int j = behind; j < len; ++j) u[n0 + j] = mono[n0 + j - behind];
        }
        w += len;
        if (w == size) w = 0;
        at += len;
        if (at == size) at = 0;
        n0 += len;
    }
    r.preDelayWrite = w;
}

// The shimmer's feedback into the combs' inputs u: only the first sample
// hears it (0 without shimmer after it); the sum keeps the sample-by-sample
// form.
inline void addShimmerFeedback(Reverb& r, float* u, int m, float send) {
    const float feedback0 = send * r.shimmerFeedback;
    const float feedbackRest = send * 0.0f;
    r.shimmerFeedback = 0.0f;
    r.shimmerLowCutState = 0.0f;
    u[0] = u[0] + feedback0;
    // Adding a zero of either sign changes at most the sign of a zero u,
    // which the combs' anti-denormal offset, added after u, erases; only a
    // NaN (an infinite send) is left to add.
    if (feedbackRest != 0.0f)
        for (int n = 1; n < m; ++n) u[n] = u[n] + feedbackRest;
}

// The combs over the chunk with the reference form's flush of the two
// states, which sits on each comb's recurrence. The flush changes nothing
// unless some state falls below the floor, so the chunk first runs without
// it; if a state did come below (or rests at 0, as before the first pass
// through a comb), the chunk's combs are put back as they were and run
// again with the flush.
template <int Lanes>
void runCombsFlushedWhereNeeded(Reverb& r, int m, float fb, const float* u, float* sum) {
    alignas(16) float read[4][kChunk];
    const CombStart start = saveCombs(r);
    if (runCombs<Lanes, false>(r, m, fb, u, sum, read)) {
        restoreCombs(r, start, m, read);
        runCombs<Lanes, true>(r, m, fb, u, sum, read);
    }
}

// One step of the allpass pair on W positions of the two lines: each
// position read, then written, the first allpass's output the second's input.
template <int W>
LUMO_LANES_INLINE void allpassPairStep(float* a, float* b, const float* in, float* out) {
    using L = dsp::Lanes<W>;
    const L g(0.7f);
    const L anti(kAntiDenormal);
    const L da = L::load(a);
    const L wa = L::load(in) + g * da;
    (wa + anti).store(a);
    const L ya = da - g * wa;
    const L db = L::load(b);
    const L wb = ya + g * db;
    (wb + anti).store(b);
    (db - g * wb).store(out);
}

// Allpasses k then k + 1 (gain 0.7) over the chunk, `in` to `out`, in
// stretches where neither line wraps. Each position is read, then written:
// no value of the stretch feeds another except through the pair's own
// order, so several samples go at a time.
template <int Lanes>
void runAllpassPair(Reverb& r, int k, int m, const float* in, float* out) {
    LineBuffer& firstLine = r.allpassLines[k];
    LineBuffer& secondLine = r.allpassLines[k + 1];
    const auto firstSize = static_cast<std::int32_t>(firstLine.size());
    const auto secondSize = static_cast<std::int32_t>(secondLine.size());
    std::int32_t& first = r.allpassIndices[k];
    std::int32_t& second = r.allpassIndices[k + 1];
    for (int n0 = 0; n0 < m;) {
        const int len = std::min({m - n0, firstSize - first, secondSize - second});
        float* a = firstLine.data() + first;
        float* b = secondLine.data() + second;
        int j = 0;
        if constexpr (Lanes == 8)
            for (; j + 8 <= len; j += 8) allpassPairStep<8>(a + j, b + j, in + n0 + j, out + n0 + j);
        for (; j + 4 <= len; j += 4) allpassPairStep<4>(a + j, b + j, in + n0 + j, out + n0 + j);
        for (; j < len; ++j) allpassPairStep<1>(a + j, b + j, in + n0 + j, out + n0 + j);
        first += len;
        if (first == firstSize) first = 0;
        second += len;
        if (second == secondSize) second = 0;
        n0 += len;
    }
}

// in + (wet - in) x mix on W frames of one side.
template <int W>
LUMO_LANES_INLINE void mixStep(float* side, const float* wet, float mix) {
    using L = dsp::Lanes<W>;
    const L in = L::load(side);
    (in + (L::load(wet) - in) * L(mix)).store(side);
}

// The mix at rest and no gate: in + (wet - in) x mix, the same mix every
// sample (next() once, as each sample would give it).
template <int Lanes>
void mixAtRest(Reverb& r, float* left, float* right, const float* wetLeft, const float* wetRight, int m) {
    const float mix = r.mix.next();
    int n = 0;
    if constexpr (Lanes == 8)
        for (; n + 8 <= m; n += 8) {
            mixStep<8>(left + n, wetLeft + n, mix);
            mixStep<8>(right + n, wetRight + n, mix);
        }
    for (; n + 4 <= m; n += 4) {
        mixStep<4>(left + n, wetLeft + n, mix);
        mixStep<4>(right + n, wetRight + n, mix);
    }
    for (; n < m; ++n) {
        mixStep<1>(left + n, wetLeft + n, mix);
        mixStep<1>(right + n, wetRight + n, mix);
    }
}

// The gate (when on) and the mix sample by sample: the gate's follower
// keyed to the dry mono input opens and closes the wet signal.
inline void gateAndMix(Reverb& r, float* left, float* right, const float* mono, float* wetLeft, float* wetRight,
                       int m) {
    const bool gated = r.gate > 0.0f;
    for (int n = 0; n < m; ++n) {
        float wetL = wetLeft[n];
        float wetR = wetRight[n];
        if (gated) {
            const float level = std::fabs(mono[n]);
            r.envelope += (level - r.envelope) * (level > r.envelope ? r.attackCoefficient : r.releaseCoefficient);
            r.envelope = flushTiny(r.envelope);
            const float target = r.envelope > 0.003f ? 1.0f : 0.0f;
            r.gateGain += (target - r.gateGain) * (target > r.gateGain ? r.openCoefficient : r.closeCoefficient);
            r.gateGain = flushTiny(r.gateGain);
            const float g = r.gateGain * r.gate + (1.0f - r.gate);
            wetL *= g;
            wetR *= g;
        }
        const float inL = left[n], inR = right[n];
        const float mv = r.mix.next();
        left[n] = inL + (wetL - inL) * mv;
        right[n] = inR + (wetR - inR) * mv;
    }
}

// One chunk of m (1 .. kChunk) frames: the passes in order.
template <int Lanes>
void runWithoutShimmer(Reverb& r, float* left, float* right, int m, float fb, float send) {
    alignas(16) float mono[kChunk];
    alignas(16) float u[kChunk];
    u[0] = 0.0f; // for the compiler: the pre-delay sets every u the chunk uses
    alignas(16) float sum[kChunk];
    alignas(16) float wetLeft[kChunk];
    alignas(16) float wetRight[kChunk];
    for (int n = 0; n < m; ++n) mono[n] = (left[n] + right[n]) * 0.5f;
    runPreDelay(r, mono, u, m);
    addShimmerFeedback(r, u, m, send);
    runCombsFlushedWhereNeeded<Lanes>(r, m, fb, u, sum);
    // A then B on the left, C then D on the right.
    runAllpassPair<Lanes>(r, 0, m, sum, wetLeft);
    runAllpassPair<Lanes>(r, 2, m, sum, wetRight);
    const bool gated = r.gate > 0.0f;
    if (!gated && !r.mix.ramp.moving())
        mixAtRest<Lanes>(r, left, right, wetLeft, wetRight, m);
    else
        gateAndMix(r, left, right, mono, wetLeft, wetRight, m);
}

} // namespace
} // namespace lumo::dsp::reverb_chunk
#endif
