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

// tanhOf on two lanes, its operations in the same order: |x| (x itself for
// -0 and NaN) clamped to 20, the series below 1/16, (e - 1) / (e + 1) with
// e = 2^(2x log2 e) from there on, the input's sign bit put back.
inline __m128d tanhOf2(__m128d xf) {
    using namespace exp_detail;
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d negative = _mm_cmplt_pd(xf, _mm_setzero_pd());
    __m128d x = _mm_xor_pd(xf, _mm_and_pd(negative, sign));
    x = _mm_min_pd(_mm_set1_pd(20.0), x);
    const __m128d y = _mm_mul_pd(_mm_set1_pd(2.0 * kLog2E), x);
    const __m128d round = _mm_set1_pd(kRound);
    const __m128d t = _mm_add_pd(y, round);
    const __m128d k = _mm_sub_pd(t, round);
    const __m128d u = _mm_mul_pd(_mm_sub_pd(y, k), _mm_set1_pd(kLn2));
    const __m128d u2 = _mm_mul_pd(u, u);
    const __m128d u4 = _mm_mul_pd(u2, u2);
    auto pair = [u](double c0, double c1) { return _mm_add_pd(_mm_set1_pd(c0), _mm_mul_pd(u, _mm_set1_pd(c1))); };
    const __m128d a =
        _mm_add_pd(_mm_add_pd(_mm_set1_pd(1.0), u), _mm_mul_pd(pair(1.0 / 2.0, 1.0 / 6.0), u2));
    const __m128d b = _mm_add_pd(pair(1.0 / 24.0, 1.0 / 120.0), _mm_mul_pd(pair(1.0 / 720.0, 1.0 / 5040.0), u2));
    const __m128d c =
        _mm_add_pd(pair(1.0 / 40320.0, 1.0 / 362880.0), _mm_mul_pd(pair(1.0 / 3628800.0, 1.0 / 39916800.0), u2));
    const __m128d p = _mm_add_pd(a, _mm_mul_pd(_mm_add_pd(b, _mm_mul_pd(c, u4)), u4));
    const __m128d scale = _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(_mm_castpd_si128(t), _mm_set1_epi64x(1023)), 52));
    const __m128d e = _mm_mul_pd(p, scale);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d viaExp = _mm_div_pd(_mm_sub_pd(e, one), _mm_add_pd(e, one));
    const __m128d z = _mm_mul_pd(x, x);
    const __m128d low = _mm_add_pd(_mm_set1_pd(-1.0 / 3.0), _mm_mul_pd(z, _mm_set1_pd(2.0 / 15.0)));
    const __m128d high = _mm_add_pd(_mm_set1_pd(-17.0 / 315.0), _mm_mul_pd(z, _mm_set1_pd(62.0 / 2835.0)));
    const __m128d series =
        _mm_add_pd(x, _mm_mul_pd(_mm_mul_pd(x, z), _mm_add_pd(low, _mm_mul_pd(high, _mm_mul_pd(z, z)))));
    const __m128d small = _mm_cmplt_pd(x, _mm_set1_pd(0.0625));
    return _mm_or_pd(_mm_and_pd(small, series), _mm_andnot_pd(small, viaExp));
}

// tanhOf of four floats.
inline __m128 tanhOf4(__m128 x) {
    const __m128 lowHalf = _mm_cvtpd_ps(tanhOf2(_mm_cvtps_pd(x)));
    const __m128 highHalf = _mm_cvtpd_ps(tanhOf2(_mm_cvtps_pd(_mm_movehl_ps(x, x))));
    const __m128 r = _mm_movelh_ps(lowHalf, highHalf);
    return _mm_xor_ps(r, _mm_and_ps(x, _mm_set1_ps(-0.0f)));
}

} // namespace sse2
#endif

} // namespace lumo::dsp
