#pragma once
// The equaliser's eight-lane pipeline (Eq3::process from AVX2 on) over
// Lanes<8>, here so that a loop of another unit compiled for AVX2 can run its
// steps beside its own work, as the tape's direct chunks do when the
// equaliser runs just before it (processEqThenTape in tape.cpp).
//
// The register holds the left channel in its lower half and the right in its
// upper half, the same three lanes in each: lane 0 the low shelf, 1 the peak,
// 2 the high shelf; lane 3 has zero coefficients and carries nothing anyone
// reads. At step j the low shelf takes frame j, the peak frame j - 1 and the
// high shelf frame j - 2: each section's input is the section before it's
// output of the step before, a move by one lane within each half (no lane
// crosses halves, which would lengthen the path from one step's output to
// the next step's input). Each lane does one channel's ticks of one section
// in the order of the one-value cascade, so the bits are the cascade's.
//
// Everything here is compiled for AVX2 and always inlined: only functions
// compiled for AVX2 call it. The arithmetic is biquadTick over Lanes<8>, the
// lane moves are AVX2's own.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/effects/eq3.h"

#include <algorithm>

namespace lumo::dsp::eq3wide {

class Pipeline {
public:
    using L = Lanes<8>;

    // The three sections' coefficients and states from eq; no step before.
    LUMO_AVX2_INLINE explicit Pipeline(const Eq3& eq) {
        sections = {halves(eq, &Biquad::Coefficients::b0), halves(eq, &Biquad::Coefficients::b1),
                    halves(eq, &Biquad::Coefficients::b2), halves(eq, &Biquad::Coefficients::a1),
                    halves(eq, &Biquad::Coefficients::a2)};
        const Biquad::State(&st)[2][3] = eq.states;
        s1 = halves(half(st[0][0].s1, st[0][1].s1, st[0][2].s1), half(st[1][0].s1, st[1][1].s1, st[1][2].s1));
        s2 = halves(half(st[0][0].s2, st[0][1].s2, st[0][2].s2), half(st[1][0].s2, st[1][1].s2, st[1][2].s2));
        resetLeast();
    }

    // The states back into eq.
    LUMO_AVX2_INLINE void store(Eq3& eq) const {
        alignas(32) float first[8], second[8];
        s1.store(first);
        s2.store(second);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 3; ++k) eq.states[ch][k] = {first[4 * ch + k], second[4 * ch + k]};
    }

    LUMO_AVX2_INLINE void resetLeast() { least = L(kDenormalFloor); }

    // The states and the outputs of the step before, to go back to.
    struct Held {
        L s1, s2, y;
    };
    LUMO_AVX2_INLINE Held held() const { return {s1, s2, y}; }
    LUMO_AVX2_INLINE void putBack(const Held& h) {
        s1 = h.s1;
        s2 = h.s2;
        y = h.y;
    }

    // Whether unflushed steps left some state below the floor, where the
    // flush would have changed it (0 included: only the flush turns -0 into
    // +0; a NaN, which the flush keeps, does not count). Lanes 3 and 7 hold
    // no section.
    LUMO_AVX2_INLINE bool belowFloor() const {
        return (_mm256_movemask_ps(_mm256_cmp_ps(least.v, _mm256_set1_ps(kDenormalFloor), _CMP_LT_OS)) & 0x77) != 0;
    }

    // The pipeline's step j where some section has no frame (the first two
    // and the last two steps): those sections keep their states.
    LUMO_AVX2_INLINE void endStep(float* left, float* right, int frames, int j) {
        const float low = j < frames ? -1.0f : 0.0f;
        const float mid = j >= 1 && j <= frames ? -1.0f : 0.0f;
        const float high = j >= 2 ? -1.0f : 0.0f;
        const __m256 keep = _mm256_setr_ps(low, mid, high, 0.0f, low, mid, high, 0.0f);
        L n1 = s1, n2 = s2;
        y = biquadTick<8>(sections, n1, n2, behind(y, j < frames ? frame(left, right, j) : L(0.0f)));
        s1 = _mm256_blendv_ps(s1.v, n1.v, keep);
        s2 = _mm256_blendv_ps(s2.v, n2.v, keep);
        if (j >= 2) storeHighShelf(left, right, j - 2);
    }

    // Four steps: frames j .. j + 3 in (read before frames j - 2 .. j + 1
    // are written over them), j - 2 .. j + 1 out. Without Flush the states
    // go unflushed and lower `least`.
    template <bool Flush>
    LUMO_AVX2_INLINE void fourSteps(float* left, float* right, int j) {
        // Frames j .. j + 3 of the left channel in the lower half, of the
        // right in the upper; step k takes frame j + k from lanes k and k + 4.
        const L in = avx2::loadPair(left + j, right + j);
        const L y0 = tick<Flush>(behind(y, in));
        const L y1 = tick<Flush>(behind(y0, _mm256_permute_ps(in.v, 1)));
        const L y2 = tick<Flush>(behind(y1, _mm256_permute_ps(in.v, 2)));
        y = tick<Flush>(behind(y2, _mm256_permute_ps(in.v, 3)));
        // The high shelf's lanes 2 and 6 of the four steps, in order in each half.
        const __m256 first = _mm256_unpackhi_ps(y0.v, y1.v);
        const __m256 second = _mm256_unpackhi_ps(y2.v, y.v);
        const __m256 out = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(1, 0, 1, 0));
        _mm_storeu_ps(left + j - 2, _mm256_castps256_ps128(out));
        _mm_storeu_ps(right + j - 2, _mm256_extractf128_ps(out, 1));
    }

    // The steps from j (past the last group of four) to the end: single
    // steps while frames come in, then the end steps; frames j - 2 ..
    // frames - 1 out.
    LUMO_AVX2_INLINE void lastSteps(float* left, float* right, int frames, int j) {
        for (; j < frames; ++j) {
            y = biquadTick<8>(sections, s1, s2, behind(y, frame(left, right, j)));
            storeHighShelf(left, right, j - 2);
        }
        for (int k = std::max(2, frames); k < frames + 2; ++k) endStep(left, right, frames, k);
    }

private:
    BiquadLaneCoefficients<8> sections;
    L s1, s2;
    // The outputs of the step before.
    L y = L(0.0f);
    // With unflushed steps, the smallest size a state took.
    L least;

    // The three sections' values and a zero, one half's lanes.
    static LUMO_AVX2_INLINE Lanes<4> half(float low, float mid, float high) {
        return _mm_setr_ps(low, mid, high, 0.0f);
    }
    static LUMO_AVX2_INLINE L halves(const Lanes<4>& left, const Lanes<4>& right) {
        return _mm256_set_m128(right.v, left.v);
    }
    // One coefficient of the three sections, on the same lanes in both halves.
    static LUMO_AVX2_INLINE L halves(const Eq3& eq, float Biquad::Coefficients::*k) {
        const Lanes<4> h = half(eq.lowShelf.*k, eq.peak.*k, eq.highShelf.*k);
        return halves(h, h);
    }
    // Frame j's left in lane 0, its right in lane 4.
    static LUMO_AVX2_INLINE L frame(const float* left, const float* right, int j) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ss(left + j)), _mm_load_ss(right + j), 1);
    }

    // biquadTick, or without Flush the same tick with its states unflushed
    // and `least` lowered to the smallest size either state took (a NaN,
    // which the flush keeps, is passed over: min returns its second operand).
    template <bool Flush>
    LUMO_AVX2_INLINE L tick(const L& x) {
        if constexpr (Flush) {
            return biquadTick<8>(sections, s1, s2, x);
        } else {
            const BiquadLaneCoefficients<8>& c = sections;
            const L out = c.b0 * x + s1;
            s1 = c.b1 * x - c.a1 * out + s2;
            s2 = c.b2 * x - c.a2 * out;
            least = min(magnitude(s1), least);
            least = min(magnitude(s2), least);
            return out;
        }
    }
    static LUMO_AVX2_INLINE L magnitude(const L& v) { return L::fromBits(bits(v) & 0x7fffffffu); }

    // y's lanes moved up by one within each half (lanes 3 and 7 drop out),
    // lanes 0 and 4 of `in` in front.
    static LUMO_AVX2_INLINE L behind(const L& y, const L& in) {
        return _mm256_blend_ps(_mm256_permute_ps(y.v, _MM_SHUFFLE(2, 1, 0, 0)), in.v, 0x11);
    }
    // The high shelf's outputs (lanes 2 and 6) into left[at], right[at].
    LUMO_AVX2_INLINE void storeHighShelf(float* left, float* right, int at) const {
        const __m128 l = _mm256_castps256_ps128(y.v);
        const __m128 r = _mm256_extractf128_ps(y.v, 1);
        _mm_store_ss(left + at, _mm_movehl_ps(l, l));
        _mm_store_ss(right + at, _mm_movehl_ps(r, r));
    }
};

// The pipeline over frames 0 .. frames - 1 of left and right, in place, the
// states kept in eq after. Runs of whole groups of four steps go first
// without the states' flush, which sits on every section's recurrence. The
// flush changes nothing unless some state comes below the floor; if one
// did, the run's inputs, states and pipeline are put back and the run goes
// again with the flush.
LUMO_AVX2_INLINE void runPipeline(Eq3& eq, float* left, float* right, int frames) {
    Pipeline p(eq);
    p.endStep(left, right, frames, 0);
    p.endStep(left, right, frames, 1);
    int j = 2;
    constexpr int kRun = 64;
    while (j + 4 <= frames) {
        const int run = std::min(frames - j, kRun) & ~3;
        alignas(32) float heldLeft[kRun], heldRight[kRun];
        std::copy_n(left + j, run, heldLeft);
        std::copy_n(right + j, run, heldRight);
        const Pipeline::Held start = p.held();
        for (int k = j; k < j + run; k += 4) p.fourSteps<false>(left, right, k);
        if (p.belowFloor()) {
            std::copy_n(heldLeft, run, left + j);
            std::copy_n(heldRight, run, right + j);
            p.putBack(start);
            for (int k = j; k < j + run; k += 4) p.fourSteps<true>(left, right, k);
        }
        p.resetLeast();
        j += run;
    }
    p.lastSteps(left, right, frames, j);
    p.store(eq);
}

} // namespace lumo::dsp::eq3wide
