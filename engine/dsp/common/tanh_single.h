#pragma once
// tanh x of floats evaluated in float arithmetic, within 2 float steps of the
// correctly rounded value for every float (tanhOf in exp_run.h gives that
// rounded value through doubles, at twice the cost per lane and half the
// lanes). For the loops that run a tanh per sample.
//
// On a = |x|, the sign put back at the end (so -0 stays -0):
// - a < 0.55: a + a z P(z) with z = a^2, P a degree-4 near-minimax fit of
//   (tanh a - a) / a^3 (relative error of the sum below 4e-9 before roundings);
// - otherwise 1 - 2 / (e + 1) with e = e^(2a) = 2^k 2^f, k = round(2a log2 e),
//   2^f by a degree-6 near-minimax polynomial on |f| <= 1/2 (relative error
//   2e-9). tanh a is at least 1/2 here, so the subtraction loses nothing; a is
//   clamped to 10 first, where the result rounds to 1.
// NaN stays NaN; +-inf give +-1.
//
// The one-value form, the SSE2 form (tanhSingle4) and the AVX2 form
// (avx2::tanhSingle8) do the same operations in the same order without fused
// multiply-adds, so a value comes out the same bits in each, on every platform.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/float_functions.h"
#include "engine/dsp/common/sse2.h"

#include <cstdint>

namespace lumo::dsp {

namespace tanh_single_detail {

inline constexpr float kSmall = 0.55f;      // the polynomial below, the exponential from here
inline constexpr float kLimit = 10.0f;      // tanh rounds to 1 from 9.02 on
inline constexpr float kTwoLog2E = 2.88539008177792681f;
inline constexpr float kRound = 12582912.0f; // 1.5 x 2^23: adding it rounds to an integer
inline constexpr std::uint32_t kSign = 0x80000000u;
inline constexpr std::uint32_t kBias = 127u;  // added to k in t's low bits: the exponent of 2^k

// 2^f = 1 + c1 f + ... + c6 f^6 on |f| <= 1/2.
inline constexpr float kC1 = 0.693147206702832596f;
inline constexpr float kC2 = 0.240226509222887581f;
inline constexpr float kC3 = 0.0555032722667030206f;
inline constexpr float kC4 = 0.00961805667852463808f;
inline constexpr float kC5 = 0.00134004281776158379f;
inline constexpr float kC6 = 0.000154614446985691291f;

// (tanh a - a) / a^3 = g0 + g1 z + ... + g4 z^4 on z = a^2 <= 0.3025.
inline constexpr float kG0 = -0.333333320079769797f;
inline constexpr float kG1 = 0.133331137290208719f;
inline constexpr float kG2 = -0.0539094288274605454f;
inline constexpr float kG3 = 0.0213093886644434737f;
inline constexpr float kG4 = -0.00661022783111473423f;

} // namespace tanh_single_detail

inline float tanhSingle(float x) {
    using namespace tanh_single_detail;
    using float_functions_detail::bits32;
    using float_functions_detail::fromBits32;
    const float a = fromBits32(bits32(x) & ~kSign);
    // Near zero.
    const float z = a * a;
    const float z2 = z * z;
    const float poly = ((kG0 + kG1 * z) + (kG2 + kG3 * z) * z2) + kG4 * (z2 * z2);
    const float small = a + (a * z) * poly;
    // Away from zero. (kLimit < a ? kLimit : a keeps NaN, as the minimum
    // instructions with the limit first do.)
    const float c = kLimit < a ? kLimit : a;
    const float y = c * kTwoLog2E;
    const float t = y + kRound;
    const float k = t - kRound;
    const float f = y - k;
    const float f2 = f * f;
    const float f4 = f2 * f2;
    const float p = ((1.0f + kC1 * f) + (kC2 + kC3 * f) * f2) + ((kC4 + kC5 * f) + kC6 * f2) * f4;
    // k sits in t's low mantissa bits.
    const float scale = fromBits32((bits32(t) + kBias) << 23);
    const float large = 1.0f - 2.0f / (p * scale + 1.0f);
    const float r = a < kSmall ? small : large;
    return fromBits32(bits32(r) ^ (bits32(x) & kSign));
}

// out[i] = tanhSingle(x[i]) for i < n; out may be x.
inline void tanhSingleRun(const float* x, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = tanhSingle(x[i]);
}

#if defined(LUMO_SSE2)
namespace sse2 {

inline __m128 tanhSingle4(__m128 x) {
    using namespace tanh_single_detail;
    auto set = [](float v) { return _mm_set1_ps(v); };
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(kSign)));
    const __m128 a = _mm_andnot_ps(sign, x);
    const __m128 z = _mm_mul_ps(a, a);
    const __m128 z2 = _mm_mul_ps(z, z);
    const __m128 poly = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(set(kG0), _mm_mul_ps(set(kG1), z)),
                   _mm_mul_ps(_mm_add_ps(set(kG2), _mm_mul_ps(set(kG3), z)), z2)),
        _mm_mul_ps(set(kG4), _mm_mul_ps(z2, z2)));
    const __m128 small = _mm_add_ps(a, _mm_mul_ps(_mm_mul_ps(a, z), poly));
    const __m128 c = _mm_min_ps(set(kLimit), a);
    const __m128 y = _mm_mul_ps(c, set(kTwoLog2E));
    const __m128 t = _mm_add_ps(y, set(kRound));
    const __m128 k = _mm_sub_ps(t, set(kRound));
    const __m128 f = _mm_sub_ps(y, k);
    const __m128 f2 = _mm_mul_ps(f, f);
    const __m128 f4 = _mm_mul_ps(f2, f2);
    const __m128 p = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(set(1.0f), _mm_mul_ps(set(kC1), f)),
                   _mm_mul_ps(_mm_add_ps(set(kC2), _mm_mul_ps(set(kC3), f)), f2)),
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(set(kC4), _mm_mul_ps(set(kC5), f)), _mm_mul_ps(set(kC6), f2)), f4));
    const __m128 scale = _mm_castsi128_ps(
        _mm_slli_epi32(_mm_add_epi32(_mm_castps_si128(t), _mm_set1_epi32(static_cast<int>(kBias))), 23));
    const __m128 large =
        _mm_sub_ps(set(1.0f), _mm_div_ps(set(2.0f), _mm_add_ps(_mm_mul_ps(p, scale), set(1.0f))));
    const __m128 near = _mm_cmplt_ps(a, set(kSmall));
    const __m128 r = _mm_or_ps(_mm_and_ps(near, small), _mm_andnot_ps(near, large));
    return _mm_xor_ps(r, _mm_and_ps(x, sign));
}

} // namespace sse2
#endif

#if defined(LUMO_AVX2)
namespace avx2 {

LUMO_AVX2_INLINE __m256 tanhSingle8(__m256 x) {
    using namespace tanh_single_detail;
    // (A lambda would not be compiled for AVX2.)
    const __m256 sign = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(kSign)));
    const __m256 a = _mm256_andnot_ps(sign, x);
    const __m256 z = _mm256_mul_ps(a, a);
    const __m256 z2 = _mm256_mul_ps(z, z);
    const __m256 poly = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(kG0), _mm256_mul_ps(_mm256_set1_ps(kG1), z)),
                      _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(kG2), _mm256_mul_ps(_mm256_set1_ps(kG3), z)), z2)),
        _mm256_mul_ps(_mm256_set1_ps(kG4), _mm256_mul_ps(z2, z2)));
    const __m256 small = _mm256_add_ps(a, _mm256_mul_ps(_mm256_mul_ps(a, z), poly));
    const __m256 c = _mm256_min_ps(_mm256_set1_ps(kLimit), a);
    const __m256 y = _mm256_mul_ps(c, _mm256_set1_ps(kTwoLog2E));
    const __m256 t = _mm256_add_ps(y, _mm256_set1_ps(kRound));
    const __m256 k = _mm256_sub_ps(t, _mm256_set1_ps(kRound));
    const __m256 f = _mm256_sub_ps(y, k);
    const __m256 f2 = _mm256_mul_ps(f, f);
    const __m256 f4 = _mm256_mul_ps(f2, f2);
    const __m256 p = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(_mm256_set1_ps(kC1), f)),
                      _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(kC2), _mm256_mul_ps(_mm256_set1_ps(kC3), f)), f2)),
        _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(kC4), _mm256_mul_ps(_mm256_set1_ps(kC5), f)),
                                    _mm256_mul_ps(_mm256_set1_ps(kC6), f2)),
                      f4));
    const __m256 scale = _mm256_castsi256_ps(_mm256_slli_epi32(
        _mm256_add_epi32(_mm256_castps_si256(t), _mm256_set1_epi32(static_cast<int>(kBias))), 23));
    const __m256 large = _mm256_sub_ps(
        _mm256_set1_ps(1.0f),
        _mm256_div_ps(_mm256_set1_ps(2.0f), _mm256_add_ps(_mm256_mul_ps(p, scale), _mm256_set1_ps(1.0f))));
    const __m256 near = _mm256_cmp_ps(a, _mm256_set1_ps(kSmall), _CMP_LT_OS);
    const __m256 r = _mm256_or_ps(_mm256_and_ps(near, small), _mm256_andnot_ps(near, large));
    return _mm256_xor_ps(r, _mm256_and_ps(x, sign));
}

// tanhSingle8 on sixteen lanes (AVX-512 foundation), the same operations;
// only functions compiled for AVX-512 call it.
LUMO_AVX512VL_INLINE __m512 tanhSingle16(__m512 x) {
    using namespace tanh_single_detail;
    const __m512i sign = _mm512_set1_epi32(static_cast<int>(kSign));
    const __m512 a = _mm512_castsi512_ps(_mm512_andnot_si512(sign, _mm512_castps_si512(x)));
    const __m512 z = _mm512_mul_ps(a, a);
    const __m512 z2 = _mm512_mul_ps(z, z);
    const __m512 poly = _mm512_add_ps(
        _mm512_add_ps(_mm512_add_ps(_mm512_set1_ps(kG0), _mm512_mul_ps(_mm512_set1_ps(kG1), z)),
                      _mm512_mul_ps(_mm512_add_ps(_mm512_set1_ps(kG2), _mm512_mul_ps(_mm512_set1_ps(kG3), z)), z2)),
        _mm512_mul_ps(_mm512_set1_ps(kG4), _mm512_mul_ps(z2, z2)));
    const __m512 small = _mm512_add_ps(a, _mm512_mul_ps(_mm512_mul_ps(a, z), poly));
    const __m512 c = _mm512_min_ps(_mm512_set1_ps(kLimit), a);
    const __m512 y = _mm512_mul_ps(c, _mm512_set1_ps(kTwoLog2E));
    const __m512 t = _mm512_add_ps(y, _mm512_set1_ps(kRound));
    const __m512 k = _mm512_sub_ps(t, _mm512_set1_ps(kRound));
    const __m512 f = _mm512_sub_ps(y, k);
    const __m512 f2 = _mm512_mul_ps(f, f);
    const __m512 f4 = _mm512_mul_ps(f2, f2);
    const __m512 p = _mm512_add_ps(
        _mm512_add_ps(_mm512_add_ps(_mm512_set1_ps(1.0f), _mm512_mul_ps(_mm512_set1_ps(kC1), f)),
                      _mm512_mul_ps(_mm512_add_ps(_mm512_set1_ps(kC2), _mm512_mul_ps(_mm512_set1_ps(kC3), f)), f2)),
        _mm512_mul_ps(_mm512_add_ps(_mm512_add_ps(_mm512_set1_ps(kC4), _mm512_mul_ps(_mm512_set1_ps(kC5), f)),
                                    _mm512_mul_ps(_mm512_set1_ps(kC6), f2)),
                      f4));
    const __m512 scale = _mm512_castsi512_ps(
        _mm512_slli_epi32(_mm512_add_epi32(_mm512_castps_si512(t), _mm512_set1_epi32(static_cast<int>(kBias))), 23));
    const __m512 large = _mm512_sub_ps(
        _mm512_set1_ps(1.0f),
        _mm512_div_ps(_mm512_set1_ps(2.0f), _mm512_add_ps(_mm512_mul_ps(p, scale), _mm512_set1_ps(1.0f))));
    const __mmask16 near = _mm512_cmp_ps_mask(a, _mm512_set1_ps(kSmall), _CMP_LT_OS);
    const __m512 r = _mm512_mask_blend_ps(near, large, small);
    return _mm512_castsi512_ps(
        _mm512_xor_si512(_mm512_castps_si512(r), _mm512_and_si512(_mm512_castps_si512(x), sign)));
}

} // namespace avx2
#endif

} // namespace lumo::dsp
