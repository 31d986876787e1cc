#pragma once
// The reverb's chunk passes without shimmer (reverb_chunk.h), written once
// over the lane width: Lanes 4 steps four frames at a time on SSE2, Lanes 8
// takes eight a step where a loop has an eight-lane form and four or one
// for the rest. Each width's file includes this once, reverb_chunk_avx2.cpp
// under the AVX2 target; everything here has internal linkage, so no
// function compiled for one width stands in for the other's.
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/lane_groups.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/effects/reverb_chunk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace lumo::dsp::reverb_chunk {
namespace {

// The four combs' loop filters, a comb per lane of Lanes<4>: the damping
// low-pass and the low cut's state. With Flush, each state is set to 0 after
// each sample when below the floor (the reference form); without it, the
// states run unflushed and `least` keeps the smallest size a state took (a
// NaN, which the flush keeps, is passed over: min returns its second
// operand).
template <bool Flush>
struct CombFilters {
    using C = Lanes<4>;
    C damp;
    C lowCut;
    C gain;
    C least = C(kDenormalFloor);
    C dampState;
    C lowState;

    // The reverb's coefficients and states, at loop gain fb.
    LUMO_LANES_INLINE CombFilters(const Reverb& r, float fb)
        : damp(r.damp), lowCut(r.lowCutCoefficient), gain(fb), dampState(C::load(r.dampingStates)),
          lowState(C::load(r.lowCutStates)) {}

    static LUMO_LANES_INLINE C magnitude(const C& x) { return C::fromBits(bits(x) & 0x7fffffffu); }

    LUMO_LANES_INLINE C settle(const C& x) {
        if constexpr (Flush) {
            return select(lessThan(magnitude(x), C(kDenormalFloor)), C(0.0f), x);
        } else {
            least = min(magnitude(x), least);
            return x;
        }
    }

    // One frame of the four combs, their outputs y: the states moved, and
    // what each loop returns before the input, (damped - low-cut) x gain.
    LUMO_LANES_INLINE C step(const C& y) {
        dampState = settle(y + damp * (dampState - y));
        lowState = settle(lowState + (dampState - lowState) * lowCut);
        return (dampState - lowState) * gain;
    }

    // The states back into the reverb; whether some state came below the
    // floor (unflushed runs only).
    LUMO_LANES_INLINE bool store(Reverb& r) const {
        dampState.store(r.dampingStates);
        lowState.store(r.lowCutStates);
        return any(lessThan(least, C(kDenormalFloor)));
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

// Rows of W samples of each comb from frame j of the stretch: read (and
// kept in `read` when unflushed), and their average across the combs stored
// as the frames' sums.
template <int W, bool Flush>
LUMO_LANES_INLINE void readCombRows(const CombStretch& s, int j, Lanes<W> (&row)[4]) {
    using L = Lanes<W>;
    for (int i = 0; i < 4; ++i) row[i] = L::load(s.line[i] + j);
    if constexpr (!Flush)
        for (int i = 0; i < 4; ++i) row[i].store(s.read[i] + s.at + j);
    const L total = (((L(0.0f) + row[0]) + row[1]) + row[2]) + row[3];
    (total * L(0.25f)).store(s.sum + j);
}

// The combs' new values written from frame j: each comb's row of loop
// returns w + u + the anti-denormal offset.
template <int W>
LUMO_LANES_INLINE void writeCombRows(const CombStretch& s, int j, const Lanes<W> (&w)[4]) {
    using L = Lanes<W>;
    const L in = L::load(s.u + j);
    for (int i = 0; i < 4; ++i) ((w[i] + in) + L(kAntiDenormal)).store(s.line[i] + j);
}

// The combs stepped over frames K, in order: frame k is lane k % 4 of group
// k / 4 of the transposed rows t; its loop returns go to w[k]. Each column is
// taken out just before its step, which keeps fewer registers live.
template <int W, bool Flush, std::size_t... K>
LUMO_LANES_INLINE void stepColumns(CombFilters<Flush>& f, const Lanes<W> (&t)[4], Lanes<4> (&w)[W],
                                   std::index_sequence<K...>) {
    ((w[K] = f.step(fourOf<K / 4>(t[K % 4]))), ...);
}

// Rows of W samples of each comb from the combs' loop returns w, one
// column of the four combs a frame.
template <int W>
LUMO_LANES_INLINE void rowsOf(const Lanes<4> (&w)[W], Lanes<W> (&row)[4]) {
    static_assert(W == 4 || W == 8);
    Lanes<W> t[4];
    for (int k = 0; k < 4; ++k) {
        if constexpr (W == 4)
            t[k] = w[k];
        else
            t[k] = joinLanes(w[k], w[k + 4]);
    }
    transposeFours(t, row);
}

// Frames j .. j + W - 1 of the stretch: rows of W samples of one comb,
// turned into columns of one sample of the four combs, stepped frame by
// frame, and turned back. Each frame's comb outputs are u + (damped -
// low-cut) x gain + the anti-denormal offset; the sum before u is taken
// across the combs, u and the offset are added along each comb's row.
template <int W, bool Flush>
LUMO_LANES_INLINE void combFrames(CombFilters<Flush>& f, const CombStretch& s, int j) {
    Lanes<W> row[4];
    readCombRows<W, Flush>(s, j, row);
    if constexpr (W == 1) {
        // One frame: its column of the four combs is the frame's whole write.
        const Lanes<4> w = f.step(Lanes<4>::Float{row[0].v, row[1].v, row[2].v, row[3].v});
        const Lanes<4> out = (w + Lanes<4>(s.u[j])) + Lanes<4>(kAntiDenormal);
        for (int i = 0; i < 4; ++i) s.line[i][j] = out.v[i];
    } else {
        Lanes<W> t[4];
        transposeFours(row, t);
        Lanes<4> w[W];
        stepColumns(f, t, w, std::make_index_sequence<W>{});
        rowsOf(w, row);
        writeCombRows<W>(s, j, row);
    }
}

// The four combs over one chunk of m frames from the line positions, in
// stretches where no line wraps. Flushed or not as CombFilters; unflushed,
// the result says whether any state came below the floor (0 included: only
// the flush turns -0 into +0, and a check that lets +0 pass costs twice as
// much), i.e. whether the flush might have changed anything; the values it
// read are then kept in `read`, so that the chunk can be undone.
template <int Width, bool Flush>
bool runCombs(Reverb& r, int m, float fb, const float* u, float* sum, float (*read)[kChunk]) {
    CombFilters<Flush> f(r, fb);
    for (int n0 = 0; n0 < m;) {
        int len = m - n0;
        for (int i = 0; i < 4; ++i) len = std::min(len, r.combLengths[i] - r.combIndices[i]);
        CombStretch s{{}, u + n0, sum + n0, read, n0};
        for (int i = 0; i < 4; ++i) s.line[i] = r.combLines[i].data() + r.combIndices[i];
        int j = 0;
        if constexpr (Width == 8)
            for (; j + 8 <= len; j += 8) combFrames<8>(f, s, j);
        for (; j + 4 <= len; j += 4) combFrames<4>(f, s, j);
        for (; j < len; ++j) combFrames<1>(f, s, j);
        for (int i = 0; i < 4; ++i) {
            r.combIndices[i] += len;
            if (r.combIndices[i] == r.combLengths[i]) r.combIndices[i] = 0;
        }
        n0 += len;
    }
    return f.store(r);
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
template <int Width>
void runCombsFlushedWhereNeeded(Reverb& r, int m, float fb, const float* u, float* sum) {
    alignas(16) float read[4][kChunk];
    const CombStart start = saveCombs(r);
    if (runCombs<Width, false>(r, m, fb, u, sum, read)) {
        restoreCombs(r, start, m, read);
        runCombs<Width, true>(r, m, fb, u, sum, read);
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
template <int Width>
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
        if constexpr (Width == 8)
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
template <int Width>
void mixAtRest(Reverb& r, float* left, float* right, const float* wetLeft, const float* wetRight, int m) {
    const float mix = r.mix.next();
    int n = 0;
    if constexpr (Width == 8)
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
            followGate(r, std::fabs(mono[n]));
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
template <int Width>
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
    runCombsFlushedWhereNeeded<Width>(r, m, fb, u, sum);
    // A then B on the left, C then D on the right.
    runAllpassPair<Width>(r, 0, m, sum, wetLeft);
    runAllpassPair<Width>(r, 2, m, sum, wetRight);
    const bool gated = r.gate > 0.0f;
    if (!gated && !r.mix.ramp.moving())
        mixAtRest<Width>(r, left, right, wetLeft, wetRight, m);
    else
        gateAndMix(r, left, right, mono, wetLeft, wetRight, m);
}

} // namespace
} // namespace lumo::dsp::reverb_chunk
