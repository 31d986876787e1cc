#pragma once
// tanh as a 13/6 odd rational over [-7.9053, 7.9053]: a Horner chain of
// multiplies and adds and one division, so loops over it vectorise (std::tanh
// is a library call per sample). Absolute error against the exact tanh stays
// below 4e-7 over every finite float; the input is clamped first, so +-inf
// give +-1 and NaN passes through the clamp and the rational as NaN, exactly as
// std::tanh does.
//
// tanhApprox4 does the same operations on four lanes, so each lane is
// tanhApprox of its value bit for bit; its clamp is one max and one min
// instruction where the compiler's vectorised form of the comparisons needs
// four instructions each. avx2::tanhApprox8 does them on eight lanes,
// avx2::tanhApprox16 on sixteen.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/sse2.h"

namespace lumo::dsp {

namespace tanh_detail {
// Beyond this bound the rational rounds to +-1 in float.
inline constexpr float kBound = 7.90531110763549805f;
inline constexpr float kP[7] = {-2.76076847742355e-16f, 2.00018790482477e-13f, -8.60467152213735e-11f,
                                5.12229709037114e-08f,  1.48572235717979e-05f, 6.37261928875436e-04f,
                                4.89352455891786e-03f};
inline constexpr float kQ[4] = {1.19825839466702e-06f, 1.18534705686654e-04f, 2.26843463243900e-03f,
                                4.89352518554385e-03f};
} // namespace tanh_detail

inline float tanhApprox(float x) {
    using namespace tanh_detail;
    float v = x < -kBound ? -kBound : x;
    v = v > kBound ? kBound : v;
    const float v2 = v * v;
    float p = kP[0];
    p = p * v2 + kP[1];
    p = p * v2 + kP[2];
    p = p * v2 + kP[3];
    p = p * v2 + kP[4];
    p = p * v2 + kP[5];
    p = p * v2 + kP[6];
    p = p * v;
    float q = kQ[0];
    q = q * v2 + kQ[1];
    q = q * v2 + kQ[2];
    q = q * v2 + kQ[3];
    return p / q;
}

#if defined(LUMO_SSE2)
namespace sse2 {

inline __m128 tanhApprox4(__m128 x) {
    using namespace tanh_detail;
    // _mm_max_ps(a, b) is a > b ? a : b and _mm_min_ps(a, b) is a < b ? a : b:
    // with the bound first, the scalar comparisons' choices, NaN and -0
    // passing as they are.
    const __m128 v = _mm_min_ps(_mm_set1_ps(kBound), _mm_max_ps(_mm_set1_ps(-kBound), x));
    const __m128 v2 = _mm_mul_ps(v, v);
    auto step = [v2](__m128 acc, float c) { return _mm_add_ps(_mm_mul_ps(acc, v2), _mm_set1_ps(c)); };
    __m128 p = _mm_set1_ps(kP[0]);
    for (int i = 1; i < 7; ++i) p = step(p, kP[i]);
    p = _mm_mul_ps(p, v);
    __m128 q = _mm_set1_ps(kQ[0]);
    for (int i = 1; i < 4; ++i) q = step(q, kQ[i]);
    return _mm_div_ps(p, q);
}

} // namespace sse2
#endif

#if defined(LUMO_AVX2)
namespace avx2 {

LUMO_AVX2_INLINE __m256 tanhApprox8(__m256 x) {
    using namespace tanh_detail;
    const __m256 v = _mm256_min_ps(_mm256_set1_ps(kBound), _mm256_max_ps(_mm256_set1_ps(-kBound), x));
    const __m256 v2 = _mm256_mul_ps(v, v);
    // (A lambda would not be compiled for AVX2.)
    __m256 p = _mm256_set1_ps(kP[0]);
    for (int i = 1; i < 7; ++i) p = _mm256_add_ps(_mm256_mul_ps(p, v2), _mm256_set1_ps(kP[i]));
    p = _mm256_mul_ps(p, v);
    __m256 q = _mm256_set1_ps(kQ[0]);
    for (int i = 1; i < 4; ++i) q = _mm256_add_ps(_mm256_mul_ps(q, v2), _mm256_set1_ps(kQ[i]));
    return _mm256_div_ps(p, q);
}

// tanhApprox8 on sixteen lanes (AVX-512 foundation), the same operations;
// only functions compiled for AVX-512 call it.
LUMO_AVX512VL_INLINE __m512 tanhApprox16(__m512 x) {
    using namespace tanh_detail;
    const __m512 v = _mm512_min_ps(_mm512_set1_ps(kBound), _mm512_max_ps(_mm512_set1_ps(-kBound), x));
    const __m512 v2 = _mm512_mul_ps(v, v);
    __m512 p = _mm512_set1_ps(kP[0]);
    for (int i = 1; i < 7; ++i) p = _mm512_add_ps(_mm512_mul_ps(p, v2), _mm512_set1_ps(kP[i]));
    p = _mm512_mul_ps(p, v);
    __m512 q = _mm512_set1_ps(kQ[0]);
    for (int i = 1; i < 4; ++i) q = _mm512_add_ps(_mm512_mul_ps(q, v2), _mm512_set1_ps(kQ[i]));
    return _mm512_div_ps(p, q);
}

} // namespace avx2
#endif

} // namespace lumo::dsp
