#pragma once
// The engine's few SSE2 kernels, for loops the compiler cannot vectorise on
// its own (reads at scattered positions). Each lane does exactly the scalar
// code's operations in the same order, so results are bit-identical to it.
// Every x86-64 machine has SSE2; elsewhere LUMO_SSE2 stays undefined and the
// callers keep their scalar loops.
#if defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__)
#define LUMO_SSE2 1
#include <emmintrin.h>

#include <cstdint>

namespace lumo::dsp::sse2 {

// Four Catmull-Rom reads of one frame of `size` samples (a power of two) at
// phases q, each 0..1: the same arithmetic as cubicInterpolate on the taps
// i - 1 .. i + 2 of s = size x q, i = trunc(s), t = s - i, wrapping at the
// frame's ends. Away from the ends each read's four taps are one unaligned
// load; the four loads are transposed into tap vectors.
template <std::int32_t Size>
inline __m128 readFrame4(const float* frame, __m128 q) {
    const __m128 s = _mm_mul_ps(_mm_set1_ps(static_cast<float>(Size)), q);
    const __m128i i = _mm_cvttps_epi32(s);
    const __m128 t = _mm_sub_ps(s, _mm_cvtepi32_ps(i));
    alignas(16) std::int32_t idx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), i);
    // Every tap inside the frame: 1 <= i <= Size - 3.
    const __m128i inside = _mm_and_si128(_mm_cmpgt_epi32(i, _mm_setzero_si128()),
                                         _mm_cmplt_epi32(i, _mm_set1_epi32(Size - 2)));
    __m128 y0;
    __m128 y1;
    __m128 y2;
    __m128 y3;
    if (_mm_movemask_epi8(inside) == 0xFFFF) {
        y0 = _mm_loadu_ps(frame + idx[0] - 1);
        y1 = _mm_loadu_ps(frame + idx[1] - 1);
        y2 = _mm_loadu_ps(frame + idx[2] - 1);
        y3 = _mm_loadu_ps(frame + idx[3] - 1);
        _MM_TRANSPOSE4_PS(y0, y1, y2, y3);
    } else {
        constexpr std::int32_t m = Size - 1;
        y0 = _mm_setr_ps(frame[(idx[0] - 1) & m], frame[(idx[1] - 1) & m], frame[(idx[2] - 1) & m],
                         frame[(idx[3] - 1) & m]);
        y1 = _mm_setr_ps(frame[idx[0] & m], frame[idx[1] & m], frame[idx[2] & m], frame[idx[3] & m]);
        y2 = _mm_setr_ps(frame[(idx[0] + 1) & m], frame[(idx[1] + 1) & m], frame[(idx[2] + 1) & m],
                         frame[(idx[3] + 1) & m]);
        y3 = _mm_setr_ps(frame[(idx[0] + 2) & m], frame[(idx[1] + 2) & m], frame[(idx[2] + 2) & m],
                         frame[(idx[3] + 2) & m]);
    }
    // a = 1.5 y1 - 0.5 y0 - 1.5 y2 + 0.5 y3, b = y0 - 2.5 y1 + 2 y2 - 0.5 y3,
    // c = 0.5 y2 - 0.5 y0, left to right as in cubicInterpolate.
    const __m128 h = _mm_set1_ps(0.5f);
    const __m128 oh = _mm_set1_ps(1.5f);
    const __m128 a = _mm_add_ps(
        _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(oh, y1), _mm_mul_ps(h, y0)), _mm_mul_ps(oh, y2)), _mm_mul_ps(h, y3));
    const __m128 b =
        _mm_sub_ps(_mm_add_ps(_mm_sub_ps(y0, _mm_mul_ps(_mm_set1_ps(2.5f), y1)), _mm_mul_ps(_mm_set1_ps(2.0f), y2)),
                   _mm_mul_ps(h, y3));
    const __m128 c = _mm_sub_ps(_mm_mul_ps(h, y2), _mm_mul_ps(h, y0));
    return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(a, t), b), t), c), t), y1);
}

} // namespace lumo::dsp::sse2
#endif
