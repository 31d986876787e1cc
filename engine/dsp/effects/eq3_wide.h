#pragma once
// The equaliser's AVX2 pipeline steps (see processWide in eq3.cpp), here so
// that a loop of another unit compiled for AVX2 can run them beside its own
// work: the tape's direct chunks take the equaliser's steps that way when it
// runs next after it (processEqThenTape in tape.cpp).
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/effects/eq3.h"

#if defined(LUMO_AVX2)
#include <algorithm>

namespace lumo::dsp::eq3wide {

// The register holds the left channel in its lower half and the right in its
// upper half, the same three lanes in each: lane 0 the low shelf, 1 the peak,
// 2 the high shelf; lane 3 has zero coefficients and carries nothing anyone
// reads. Each section's input is the section before it's output of the step
// before, a move by one lane within each half (no lane crosses halves, which
// would lengthen the path from one step's output to the next step's input).

// y's lanes moved up by one within each half (lanes 3 and 7 drop out), the
// new frame's left (lane 0 of pair) and right (lane 4) in front.
LUMO_AVX2_INLINE __m256 behindPair(__m256 y, __m256 pair) {
    return _mm256_blend_ps(_mm256_permute_ps(y, _MM_SHUFFLE(2, 1, 0, 0)), pair, 0x11);
}

// One coefficient of the three sections, on the same lanes in both halves.
LUMO_AVX2_INLINE __m256 sectionLanes(const Eq3& eq, float Biquad::Coefficients::*k) {
    const float low = eq.lowShelf.*k, mid = eq.peak.*k, high = eq.highShelf.*k;
    return _mm256_setr_ps(low, mid, high, 0.0f, low, mid, high, 0.0f);
}

// Lanes 2 and 6 of y (the high shelf's left and right) into left[at], right[at].
LUMO_AVX2_INLINE void storeHighShelf(__m256 y, float* left, float* right, int at) {
    const __m128 l = _mm256_castps256_ps128(y);
    const __m128 r = _mm256_extractf128_ps(y, 1);
    _mm_store_ss(left + at, _mm_movehl_ps(l, l));
    _mm_store_ss(right + at, _mm_movehl_ps(r, r));
}

// left[j] in lane 0, right[j] in lane 4.
LUMO_AVX2_INLINE __m256 pairAt(const float* left, const float* right, int j) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ss(left + j)), _mm_load_ss(right + j), 1);
}

// The pipeline's step j where some section has no frame (the first two and
// the last two steps): those sections keep their states.
LUMO_AVX2_INLINE void endStep(const avx2::BiquadLanes& c, __m256& s1, __m256& s2, __m256& y, float* left, float* right,
                              int frames, int j) {
    const float low = j < frames ? -1.0f : 0.0f;
    const float mid = j >= 1 && j <= frames ? -1.0f : 0.0f;
    const float high = j >= 2 ? -1.0f : 0.0f;
    const __m256 keep = _mm256_setr_ps(low, mid, high, 0.0f, low, mid, high, 0.0f);
    __m256 n1 = s1, n2 = s2;
    y = avx2::biquadTick8(c, n1, n2, behindPair(y, j < frames ? pairAt(left, right, j) : _mm256_setzero_ps()));
    s1 = _mm256_blendv_ps(s1, n1, keep);
    s2 = _mm256_blendv_ps(s2, n2, keep);
    if (j >= 2) storeHighShelf(y, left, right, j - 2);
}

// biquadTick8, or without Flush the same tick with its states unflushed and
// `least` lowered to the smallest size either state took (a NaN, which the
// flush keeps, is passed over: the minimum returns its second operand).
template <bool Flush>
LUMO_AVX2_INLINE __m256 tick(const avx2::BiquadLanes& c, __m256& s1, __m256& s2, __m256& least, __m256 x) {
    if constexpr (Flush) return avx2::biquadTick8(c, s1, s2, x);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 y = _mm256_add_ps(_mm256_mul_ps(c.b0, x), s1);
    s1 = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(c.b1, x), _mm256_mul_ps(c.a1, y)), s2);
    s2 = _mm256_sub_ps(_mm256_mul_ps(c.b2, x), _mm256_mul_ps(c.a2, y));
    least = _mm256_min_ps(_mm256_and_ps(s1, absMask), least);
    least = _mm256_min_ps(_mm256_and_ps(s2, absMask), least);
    return y;
}

// Four pipeline steps: frames j .. j + 3 in (read before frames j - 2 ..
// j + 1 are written over them), j - 2 .. j + 1 out.
template <bool Flush>
LUMO_AVX2_INLINE void fourSteps(const avx2::BiquadLanes& c, __m256& s1, __m256& s2, __m256& y, __m256& least,
                                float* left, float* right, int j) {
    // Frames j .. j + 3 of the left channel in the lower half, of the right
    // in the upper; step k takes frame j + k from lanes k and k + 4.
    const __m256 in = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(left + j)), _mm_loadu_ps(right + j), 1);
    const __m256 y0 = tick<Flush>(c, s1, s2, least, behindPair(y, in));
    const __m256 y1 = tick<Flush>(c, s1, s2, least, behindPair(y0, _mm256_permute_ps(in, 1)));
    const __m256 y2 = tick<Flush>(c, s1, s2, least, behindPair(y1, _mm256_permute_ps(in, 2)));
    y = tick<Flush>(c, s1, s2, least, behindPair(y2, _mm256_permute_ps(in, 3)));
    // The high shelf's lanes 2 and 6 of the four steps, in order in each half.
    const __m256 first = _mm256_unpackhi_ps(y0, y1);
    const __m256 second = _mm256_unpackhi_ps(y2, y);
    const __m256 out = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(1, 0, 1, 0));
    _mm_storeu_ps(left + j - 2, _mm256_castps256_ps128(out));
    _mm_storeu_ps(right + j - 2, _mm256_extractf128_ps(out, 1));
}

// The three sections' coefficients, both channels.
LUMO_AVX2_INLINE avx2::BiquadLanes sectionsOf(const Eq3& eq) {
    using C = Biquad::Coefficients;
    return {sectionLanes(eq, &C::b0), sectionLanes(eq, &C::b1), sectionLanes(eq, &C::b2), sectionLanes(eq, &C::a1),
            sectionLanes(eq, &C::a2)};
}

// The sections' states in the lanes of s1 and s2, and back.
LUMO_AVX2_INLINE void loadStates(const Eq3& eq, __m256& s1, __m256& s2) {
    const Biquad::State(&st)[2][3] = eq.states;
    s1 = _mm256_setr_ps(st[0][0].s1, st[0][1].s1, st[0][2].s1, 0.0f, st[1][0].s1, st[1][1].s1, st[1][2].s1, 0.0f);
    s2 = _mm256_setr_ps(st[0][0].s2, st[0][1].s2, st[0][2].s2, 0.0f, st[1][0].s2, st[1][1].s2, st[1][2].s2, 0.0f);
}
LUMO_AVX2_INLINE void storeStates(Eq3& eq, __m256 s1, __m256 s2) {
    alignas(32) float a1[8], a2[8];
    _mm256_storeu_ps(a1, s1);
    _mm256_storeu_ps(a2, s2);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 3; ++k) eq.states[ch][k] = {a1[4 * ch + k], a2[4 * ch + k]};
}

// Whether unflushed steps that lowered `least` left some state below the
// floor, where the flush would have changed it (lanes 3 and 7 hold no
// section).
LUMO_AVX2_INLINE bool belowFloor(__m256 least) {
    return (_mm256_movemask_ps(_mm256_cmp_ps(least, _mm256_set1_ps(kDenormalFloor), _CMP_LT_OS)) & 0x77) != 0;
}

// The steps from j (past the last group of four) to the end: single steps
// while frames come in, then the end steps; frames j - 2 .. frames - 1 out.
LUMO_AVX2_INLINE void lastSteps(const avx2::BiquadLanes& c, __m256& s1, __m256& s2, __m256& y, float* left,
                                float* right, int frames, int j) {
    for (; j < frames; ++j) {
        y = avx2::biquadTick8(c, s1, s2, behindPair(y, pairAt(left, right, j)));
        storeHighShelf(y, left, right, j - 2);
    }
    for (int k = std::max(2, frames); k < frames + 2; ++k) endStep(c, s1, s2, y, left, right, frames, k);
}

} // namespace lumo::dsp::eq3wide
#endif
