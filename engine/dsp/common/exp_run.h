#pragma once
// 2^x, e^x and tanh x of float arguments, evaluated in double precision and rounded
// to float once, so a value is the correctly rounded float in all but the rare
// cases where the exact value lies within about 1e-13 of a rounding boundary
// (there it may be one float step off). Every platform computes the same
// bits, unlike the maths libraries' exp2f and tanhf, and the loops over them
// have no calls or branches, so the compiler vectorises the run forms.
//
// exp2Of: x = k + f with k = round(x), |f| <= 1/2; 2^f by its Taylor series
// in f ln 2 to degree 11 (relative error below 7e-15, the evaluation's
// roundings included), times 2^k built in the exponent bits. Arguments are
// clamped to [-152, 129] first: below, the float result is 0; above, +inf.
// NaN stays NaN.
//
// tanhOf: (e - 1) / (e + 1) with e = 2^(2x log2 e) for |x| >= 1/16 (relative
// error below 1e-13, largest at x = 1/16 where e - 1 cancels), the odd series
// to x^9 below it (relative error below 1e-14); |x| is clamped to 20 first,
// where tanh is 1 in float. NaN stays NaN; +-inf give +-1.
//
// Measured over every float in [-160, 160] for exp2Of and [-20, 20] for tanhOf
// against glibc's long-double exp2l and tanhl rounded to float: exp2Of differs
// on one argument of 2.25 billion, by one float step; tanhOf on none but
// possibly the same rare kind. glibc's own exp2f differs on 168 thousand of
// them and its tanhf on 119 million, each by a step.
//
// The SSE2 forms (exp2Of2, tanhOf4) do the one-value forms' operations in the
// same order, so a value comes out the same bits either way; so do the AVX2
// forms (avx2::tanhOf4), which take the four lanes' doubles in one register.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/sse2.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace lumo::dsp {

namespace exp_detail {

inline constexpr double kRound = 0x1.8p52;  // adding it rounds to an integer
inline constexpr double kLn2 = 0.6931471805599453094;
inline constexpr double kLog2E = 1.4426950408889634074;

// 2^y for double y in [-152, 129] (NaN passes through as NaN).
inline double exp2Double(double y) {
    const double t = y + kRound;
    const double k = t - kRound;
    const double u = (y - k) * kLn2;  // |u| <= ln 2 / 2; y - k is exact
    // e^u, Taylor to u^11, in pairs of terms (shorter chains than Horner's rule).
    const double u2 = u * u;
    const double u4 = u2 * u2;
    const double a = (1.0 + u) + (1.0 / 2.0 + u * (1.0 / 6.0)) * u2;
    const double b = (1.0 / 24.0 + u * (1.0 / 120.0)) + (1.0 / 720.0 + u * (1.0 / 5040.0)) * u2;
    const double c = (1.0 / 40320.0 + u * (1.0 / 362880.0)) + (1.0 / 3628800.0 + u * (1.0 / 39916800.0)) * u2;
    const double p = a + (b + c * u4) * u4;
    // 2^k: k's two's complement sits in the low bits of t's mantissa.
    std::uint64_t tb;
    std::memcpy(&tb, &t, 8);
    const std::uint64_t sb = (tb + 1023u) << 52;
    double scale;
    std::memcpy(&scale, &sb, 8);
    return p * scale;
}

} // namespace exp_detail

inline float exp2Of(float xf) {
    double x = xf;
    x = x < -152.0 ? -152.0 : x;
    x = x > 129.0 ? 129.0 : x;
    return static_cast<float>(exp_detail::exp2Double(x));
}

// e^x the same way: 2^(x log2 e), the product in double (its rounding moves
// the result by less than 3e-15 relative over the float range).
inline float expOf(float xf) {
    double x = static_cast<double>(xf) * exp_detail::kLog2E;
    x = x < -152.0 ? -152.0 : x;
    x = x > 129.0 ? 129.0 : x;
    return static_cast<float>(exp_detail::exp2Double(x));
}

// out[i] = exp2Of(x[i]) for i < n; out may be x.
inline void exp2Run(const float* x, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = exp2Of(x[i]);
}

inline float tanhOf(float xf) {
    using namespace exp_detail;
    // On |x|, the sign put back at the end (so -0 stays -0).
    double x = xf < 0.0f ? -static_cast<double>(xf) : static_cast<double>(xf);
    x = x > 20.0 ? 20.0 : x;
    const double e = exp2Double(2.0 * kLog2E * x);
    const double viaExp = (e - 1.0) / (e + 1.0);
    // tanh x = x - x^3/3 + 2x^5/15 - 17x^7/315 + 62x^9/2835 - ...
    const double z = x * x;
    const double series =
        x + x * z * ((-1.0 / 3.0 + z * (2.0 / 15.0)) + (-17.0 / 315.0 + z * (62.0 / 2835.0)) * (z * z));
    const double r = x < 0.0625 ? series : viaExp;
    return std::signbit(xf) ? -static_cast<float>(r) : static_cast<float>(r);
}

// out[i] = tanhOf(x[i]) for i < n; out may be x.
inline void tanhRun(const float* x, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = tanhOf(x[i]);
}

#if defined(LUMO_SSE2)
namespace sse2 {

// exp_detail::exp2Double on two lanes.
inline __m128d exp2Of2(__m128d y) {
    using namespace exp_detail;
    const __m128d round = _mm_set1_pd(kRound);
    const __m128d t = _mm_add_pd(y, round);
    const __m128d k = _mm_sub_pd(t, round);
    const __m128d u = _mm_mul_pd(_mm_sub_pd(y, k), _mm_set1_pd(kLn2));
    const __m128d u2 = _mm_mul_pd(u, u);
    const __m128d u4 = _mm_mul_pd(u2, u2);
    auto pair = [u](double a, double b) { return _mm_add_pd(_mm_set1_pd(a), _mm_mul_pd(u, _mm_set1_pd(b))); };
    const __m128d a = _mm_add_pd(pair(1.0, 1.0), _mm_mul_pd(pair(1.0 / 2.0, 1.0 / 6.0), u2));
    const __m128d b = _mm_add_pd(pair(1.0 / 24.0, 1.0 / 120.0), _mm_mul_pd(pair(1.0 / 720.0, 1.0 / 5040.0), u2));
    const __m128d c =
        _mm_add_pd(pair(1.0 / 40320.0, 1.0 / 362880.0), _mm_mul_pd(pair(1.0 / 3628800.0, 1.0 / 39916800.0), u2));
    const __m128d p = _mm_add_pd(a, _mm_mul_pd(_mm_add_pd(b, _mm_mul_pd(c, u4)), u4));
    const __m128i scale = _mm_slli_epi64(_mm_add_epi64(_mm_castpd_si128(t), _mm_set1_epi64x(1023)), 52);
    return _mm_mul_pd(p, _mm_castsi128_pd(scale));
}

// The two forms of tanhOf's double result on their own: (e - 1) / (e + 1)
// with e = 2^(2 x log2 e), and the series.
inline __m128d tanhViaExp2(__m128d x) {
    using namespace exp_detail;
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d e = exp2Of2(_mm_mul_pd(_mm_set1_pd(2.0 * kLog2E), x));
    return _mm_div_pd(_mm_sub_pd(e, one), _mm_add_pd(e, one));
}
inline __m128d tanhSeries2(__m128d x) {
    const __m128d z = _mm_mul_pd(x, x);
    auto pair = [z](double a, double b) { return _mm_add_pd(_mm_set1_pd(a), _mm_mul_pd(z, _mm_set1_pd(b))); };
    const __m128d poly = _mm_add_pd(pair(-1.0 / 3.0, 2.0 / 15.0),
                                    _mm_mul_pd(pair(-17.0 / 315.0, 62.0 / 2835.0), _mm_mul_pd(z, z)));
    return _mm_add_pd(x, _mm_mul_pd(_mm_mul_pd(x, z), poly));
}

// tanhOf's double result on two lanes of |x| (at most 20, or NaN).
inline __m128d tanhOfMagnitude2(__m128d x) {
    const __m128d small = _mm_cmplt_pd(x, _mm_set1_pd(0.0625));
    return _mm_or_pd(_mm_and_pd(small, tanhSeries2(x)), _mm_andnot_pd(small, tanhViaExp2(x)));
}

// tanhOfMagnitude2 leaving out the series where no lane lies below 0.0625:
// the same bits, and less work on loud signals, which stay above the bound
// for long stretches.
inline __m128d tanhOfMagnitudePicking2(__m128d x) {
    const __m128d small = _mm_cmplt_pd(x, _mm_set1_pd(0.0625));
    const __m128d viaExp = tanhViaExp2(x);
    if (_mm_movemask_pd(small) == 0) return viaExp;
    return _mm_or_pd(_mm_and_pd(small, tanhSeries2(x)), _mm_andnot_pd(small, viaExp));
}

// tanhOf of four floats, the double result from Magnitude.
template <__m128d (*Magnitude)(__m128d)>
inline __m128 tanhOf4Through(__m128 xf) {
    const __m128d zero = _mm_setzero_pd();
    const __m128d signD = _mm_set1_pd(-0.0);
    const __m128d limit = _mm_set1_pd(20.0);
    // |x| as tanhOf takes it (negated where x < 0, so -0 stays -0), then at
    // most 20 (NaN kept: the minimum returns its second operand).
    auto magnitude = [&](__m128d x) {
        const __m128d negative = _mm_and_pd(_mm_cmplt_pd(x, zero), signD);
        return _mm_min_pd(limit, _mm_xor_pd(x, negative));
    };
    const __m128 low = _mm_cvtpd_ps(Magnitude(magnitude(_mm_cvtps_pd(xf))));
    const __m128 high = _mm_cvtpd_ps(Magnitude(magnitude(_mm_cvtps_pd(_mm_movehl_ps(xf, xf)))));
    const __m128 sign = _mm_and_ps(xf, _mm_set1_ps(-0.0f));
    return _mm_xor_ps(_mm_movelh_ps(low, high), sign);
}

// tanhOf of four floats.
inline __m128 tanhOf4(__m128 xf) { return tanhOf4Through<tanhOfMagnitude2>(xf); }
// The same bits, the series left out where no lane needs it.
inline __m128 tanhOf4Picking(__m128 xf) { return tanhOf4Through<tanhOfMagnitudePicking2>(xf); }

} // namespace sse2
#endif

#if defined(LUMO_AVX2)
// The sse2 forms with the four lanes' doubles in one 256-bit register, for
// functions compiled for AVX2 (target("avx2"): no fused multiply-add, so each
// lane does the same operations and gives the same bits).
namespace avx2 {

// exp_detail::exp2Double on four lanes.
LUMO_AVX2_INLINE __m256d exp2Of4(__m256d y) {
    using namespace exp_detail;
    const __m256d round = _mm256_set1_pd(kRound);
    const __m256d t = _mm256_add_pd(y, round);
    const __m256d k = _mm256_sub_pd(t, round);
    const __m256d u = _mm256_mul_pd(_mm256_sub_pd(y, k), _mm256_set1_pd(kLn2));
    const __m256d u2 = _mm256_mul_pd(u, u);
    const __m256d u4 = _mm256_mul_pd(u2, u2);
    const __m256d a = _mm256_add_pd(termPair(u, 1.0, 1.0), _mm256_mul_pd(termPair(u, 1.0 / 2.0, 1.0 / 6.0), u2));
    const __m256d b = _mm256_add_pd(termPair(u, 1.0 / 24.0, 1.0 / 120.0),
                                    _mm256_mul_pd(termPair(u, 1.0 / 720.0, 1.0 / 5040.0), u2));
    const __m256d c = _mm256_add_pd(termPair(u, 1.0 / 40320.0, 1.0 / 362880.0),
                                    _mm256_mul_pd(termPair(u, 1.0 / 3628800.0, 1.0 / 39916800.0), u2));
    const __m256d p = _mm256_add_pd(a, _mm256_mul_pd(_mm256_add_pd(b, _mm256_mul_pd(c, u4)), u4));
    const __m256i scale =
        _mm256_slli_epi64(_mm256_add_epi64(_mm256_castpd_si256(t), _mm256_set1_epi64x(1023)), 52);
    return _mm256_mul_pd(p, _mm256_castsi256_pd(scale));
}

LUMO_AVX2_INLINE __m256d tanhViaExp4(__m256d x) {
    using namespace exp_detail;
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d e = exp2Of4(_mm256_mul_pd(_mm256_set1_pd(2.0 * kLog2E), x));
    return _mm256_div_pd(_mm256_sub_pd(e, one), _mm256_add_pd(e, one));
}
LUMO_AVX2_INLINE __m256d tanhSeries4(__m256d x) {
    const __m256d z = _mm256_mul_pd(x, x);
    const __m256d poly = _mm256_add_pd(termPair(z, -1.0 / 3.0, 2.0 / 15.0),
                                       _mm256_mul_pd(termPair(z, -17.0 / 315.0, 62.0 / 2835.0), _mm256_mul_pd(z, z)));
    return _mm256_add_pd(x, _mm256_mul_pd(_mm256_mul_pd(x, z), poly));
}

// tanhOf of four floats; Picking leaves out the series where no lane lies
// below 0.0625 (the same bits).
template <bool Picking>
LUMO_AVX2_INLINE __m128 tanhOf4Through(__m128 xf) {
    const __m256d x = _mm256_cvtps_pd(xf);
    // |x| (negated where x < 0, so -0 stays -0), at most 20, NaN kept.
    const __m256d negative = _mm256_and_pd(_mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OS), _mm256_set1_pd(-0.0));
    const __m256d m = _mm256_min_pd(_mm256_set1_pd(20.0), _mm256_xor_pd(x, negative));
    const __m256d small = _mm256_cmp_pd(m, _mm256_set1_pd(0.0625), _CMP_LT_OS);
    const __m256d viaExp = tanhViaExp4(m);
    __m256d r = viaExp;
    if (!Picking || _mm256_movemask_pd(small) != 0)
        r = _mm256_or_pd(_mm256_and_pd(small, tanhSeries4(m)), _mm256_andnot_pd(small, viaExp));
    return _mm_xor_ps(_mm256_cvtpd_ps(r), _mm_and_ps(xf, _mm_set1_ps(-0.0f)));
}

LUMO_AVX2_INLINE __m128 tanhOf4(__m128 xf) { return tanhOf4Through<false>(xf); }
LUMO_AVX2_INLINE __m128 tanhOf4Picking(__m128 xf) { return tanhOf4Through<true>(xf); }

} // namespace avx2
#endif

} // namespace lumo::dsp
