#pragma once
// Sine and cosine of float arguments, evaluated in double precision and
// rounded to float once: the argument's distance to the nearest multiple of pi
// (for the cosine, of pi/2 plus a multiple of pi) exactly, then an odd
// polynomial of degree 17 on |y| <= pi/2 (relative error below 3e-16 with the
// evaluation's roundings).
// The rounded result is the correctly rounded float sine in all but the rare
// cases where the exact value lies within about 1e-16 of a rounding boundary.
//
// The polynomial is evaluated in pairs of terms (a + b z, then pairs of those
// with z^2, then z^4): more multiplications than Horner's rule, but chains a
// third as long, which is what a run of sines waits on. Over every float in
// [-7, 7] the results are those of Horner's rule, bit for bit.
//
// The run forms are plain loops over doubles without branches that the
// compiler vectorises (two lanes with SSE2); the one-value forms and the
// SSE2 and AVX2 four-lane forms do the same operations, so a value comes out
// the same bits either way. Arguments must satisfy |x| < 2^16 (the reduction's
// products stay exact); the callers pass phases within a cycle or two.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/sse2.h"

#include <cstdint>
#include <cstring>

namespace lumo::dsp {

namespace sine_detail {

// pi = 0x3.243F6A88 85A308D3 13198A2E 03707344 A4093822 ..., split so that
// c x kPi1 is exact for the small multiples c used here; kPi2 is the rest,
// rounded (its error, below 1e-26 per multiple, is far below the
// polynomial's even where the sine is as small as a float argument can make it).
inline constexpr double kPi1 = 0x3.243F6A88p0;
inline constexpr double kPi2 = 0x8.5A308D313198A2E03707344A4093822p-36;
inline constexpr double kPiRounded = 3.141592653589793; // pi to double precision
inline constexpr double kInvPi = 0.31830988618379067154;
inline constexpr double kRound = 0x1.8p52; // adding it rounds to an integer

// sin y = y + y z g(z), z = y^2: g is a degree-7 near-minimax (Chebyshev)
// fit of (sin y / y - 1) / z over |y| <= pi/2 (x 1.0001); relative error of
// the sine about 4e-17 with these rounded coefficients.
inline constexpr double kG7 = 2.731428986122616e-15;
inline constexpr double kG6 = -7.643969031052769e-13;
inline constexpr double kG5 = 1.6058977272815506e-10;
inline constexpr double kG4 = -2.5052107616384595e-08;
inline constexpr double kG3 = 2.755731921915843e-06;
inline constexpr double kG2 = -0.00019841269841254955;
inline constexpr double kG1 = 0.008333333333333316;
inline constexpr double kG0 = -0.16666666666666666;

// sin(x + shift x pi) for shift 0 (sine) or 0.5 (cosine: cos x = sin(x + pi/2)).
template <bool Cosine>
inline float sineShifted(float xf) {
    constexpr double shift = Cosine ? 0.5 : 0.0;
    const double x = xf;
    // m = round(x / pi + shift); y = x + shift pi - m pi lies within
    // [-pi/2, pi/2] (up to the rounding of x / pi) and sin(x + shift pi) is
    // (-1)^m sin y. x - c kPi1 is exact where it matters: c kPi1 is a
    // multiple of 2^-33, and so is x once |x| >= 2^-10, the difference is
    // below 2. Below 2^-10 only the cosine has c != 0, its y lies near pi/2
    // and a rounding there moves the result far less than its precision.
    // (Adding a shift of 0 would only turn -0 into +0 before kRound.)
    const double t = Cosine ? (x * kInvPi + shift) + kRound : x * kInvPi + kRound;
    const double m = t - kRound;
    const double c = m - shift;
    const double y = (x - c * kPi1) - c * kPi2;
    const double z = y * y;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double p = ((kG0 + kG1 * z) + (kG2 + kG3 * z) * z2) + ((kG4 + kG5 * z) + (kG6 + kG7 * z) * z2) * z4;
    const double s = y + y * z * p;
    // The parity of m is the lowest bit of t's mantissa.
    std::uint64_t tb;
    std::uint64_t sb;
    std::memcpy(&tb, &t, 8);
    std::memcpy(&sb, &s, 8);
    sb ^= tb << 63;
    double r;
    std::memcpy(&r, &sb, 8);
    return static_cast<float>(r);
}

} // namespace sine_detail

inline float sineOf(float x) { return sine_detail::sineShifted<false>(x); }
inline float cosineOf(float x) { return sine_detail::sineShifted<true>(x); }

// out[i] = sineOf(x[i]) for i < n; out may be x.
inline void sineRun(const float* x, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = sine_detail::sineShifted<false>(x[i]);
}
// out[i] = cosineOf(x[i]) for i < n; out may be x.
inline void cosineRun(const float* x, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = sine_detail::sineShifted<true>(x[i]);
}

// tan x for 0 <= x < pi/2 in double precision: sin x / sin(pi/2 - x), both
// by the sine polynomial above (relative error below 1e-15; pi/2 - x is
// computed from pi split in two, so it stays accurate where x nears pi/2).
// Rounded to float it gives the float of the exactly rounded tangent but where
// that lies within about 1e-15 of a rounding boundary.
inline double tanBelowQuarterTurn(double x) {
    using namespace sine_detail;
    auto sinePoly = [](double y) {
        const double z = y * y;
        const double z2 = z * z;
        const double z4 = z2 * z2;
        const double p =
            ((kG0 + kG1 * z) + (kG2 + kG3 * z) * z2) + ((kG4 + kG5 * z) + (kG6 + kG7 * z) * z2) * z4;
        return y + y * z * p;
    };
    const double y = (0.5 * kPi1 - x) + 0.5 * kPi2;
    return sinePoly(x) / sinePoly(y);
}

#if defined(LUMO_SSE2)
namespace sse2 {

// sineOf on two lanes, the one-value form's operations in the same order.
inline __m128d sineOf2(__m128d x) {
    using namespace sine_detail;
    const __m128d round = _mm_set1_pd(kRound);
    const __m128d t = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(kInvPi)), round);
    const __m128d c = _mm_sub_pd(t, round);
    const __m128d y = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(c, _mm_set1_pd(kPi1))), _mm_mul_pd(c, _mm_set1_pd(kPi2)));
    const __m128d z = _mm_mul_pd(y, y);
    const __m128d z2 = _mm_mul_pd(z, z);
    const __m128d z4 = _mm_mul_pd(z2, z2);
    auto pair = [z](double a, double b) { return _mm_add_pd(_mm_set1_pd(a), _mm_mul_pd(_mm_set1_pd(b), z)); };
    const __m128d low = _mm_add_pd(pair(kG0, kG1), _mm_mul_pd(pair(kG2, kG3), z2));
    const __m128d high = _mm_add_pd(pair(kG4, kG5), _mm_mul_pd(pair(kG6, kG7), z2));
    const __m128d p = _mm_add_pd(low, _mm_mul_pd(high, z4));
    const __m128d s = _mm_add_pd(y, _mm_mul_pd(_mm_mul_pd(y, z), p));
    return _mm_xor_pd(s, _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(t), 63)));
}

// sineOf of four floats.
inline __m128 sineOf4(__m128 x) {
    const __m128 low = _mm_cvtpd_ps(sineOf2(_mm_cvtps_pd(x)));
    const __m128 high = _mm_cvtpd_ps(sineOf2(_mm_cvtps_pd(_mm_movehl_ps(x, x))));
    return _mm_movelh_ps(low, high);
}

} // namespace sse2
#endif

#if defined(LUMO_AVX2)
namespace avx2 {

// sineOf of four floats on one four-double vector: sse2::sineOf2's operations
// per lane in the same order (the target leaves fused multiply-adds off).
// Callable from functions compiled for AVX2 only.
LUMO_AVX2_INLINE __m128 sineOf4(__m128 xf) {
    using namespace sine_detail;
    const __m256d x = _mm256_cvtps_pd(xf);
    const __m256d round = _mm256_set1_pd(kRound);
    const __m256d t = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(kInvPi)), round);
    const __m256d c = _mm256_sub_pd(t, round);
    const __m256d y =
        _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(c, _mm256_set1_pd(kPi1))), _mm256_mul_pd(c, _mm256_set1_pd(kPi2)));
    const __m256d z = _mm256_mul_pd(y, y);
    const __m256d z2 = _mm256_mul_pd(z, z);
    const __m256d z4 = _mm256_mul_pd(z2, z2);
    const __m256d low = _mm256_add_pd(termPair(z, kG0, kG1), _mm256_mul_pd(termPair(z, kG2, kG3), z2));
    const __m256d high = _mm256_add_pd(termPair(z, kG4, kG5), _mm256_mul_pd(termPair(z, kG6, kG7), z2));
    const __m256d p = _mm256_add_pd(low, _mm256_mul_pd(high, z4));
    const __m256d s = _mm256_add_pd(y, _mm256_mul_pd(_mm256_mul_pd(y, z), p));
    const __m256d sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(t), 63));
    return _mm256_cvtpd_ps(_mm256_xor_pd(s, sign));
}

// sineOf4 for arguments within one turn, 0 <= x <= 2 pi (the float next
// above 2 pi included), as the chorus's sweeps pass, on each of the N vectors
// xf[k] in place: the same bits as sineOf4 for every float there (a disabled
// test checks all of them, a fast one a sample). There m is 0, 1 or 2 and
// x - m pi is exact with pi rounded to one double (x itself, or x within a
// factor of two of m pi), so one product does the reduction. The polynomial
// goes in pairs of terms joined by Horner's rule in z^2: one multiplication
// fewer than the pairs of pairs, a chain only a little longer (by Horner's
// rule in z, two fewer, the chorus ran a fifth slower: its sines wait on the
// chain). The sign (-1)^m goes onto y at once: the sine is odd and every
// rounding symmetric, so the same bits as on the result (y is no zero where
// m is odd), and t need not be kept. Each step is taken for all N vectors
// before the next, so the processor has N independent chains at hand instead
// of waiting on one.
template <int N>
LUMO_AVX2_INLINE void sinesOfTurn4(__m128 (&xf)[N]) {
    using namespace sine_detail;
    const __m256d round = _mm256_set1_pd(kRound);
    __m256d y[N], z[N], z2[N], p[N];
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) {
        const __m256d x = _mm256_cvtps_pd(xf[k]);
        const __m256d t = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(kInvPi)), round);
        const __m256d r = _mm256_sub_pd(x, _mm256_mul_pd(_mm256_sub_pd(t, round), _mm256_set1_pd(kPiRounded)));
        z[k] = _mm256_mul_pd(r, r);
        y[k] = _mm256_xor_pd(r, _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(t), 63)));
    }
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) z2[k] = _mm256_mul_pd(z[k], z[k]);
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) p[k] = termPair(z[k], kG6, kG7);
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) p[k] = _mm256_add_pd(termPair(z[k], kG4, kG5), _mm256_mul_pd(p[k], z2[k]));
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) p[k] = _mm256_add_pd(termPair(z[k], kG2, kG3), _mm256_mul_pd(p[k], z2[k]));
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) p[k] = _mm256_add_pd(termPair(z[k], kG0, kG1), _mm256_mul_pd(p[k], z2[k]));
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) {
        xf[k] = _mm256_cvtpd_ps(_mm256_add_pd(y[k], _mm256_mul_pd(_mm256_mul_pd(y[k], z[k]), p[k])));
    }
}

// sinesOfTurn4 of one vector.
LUMO_AVX2_INLINE __m128 sineOfTurn4(__m128 xf) {
    __m128 v[1] = {xf};
    sinesOfTurn4(v);
    return v[0];
}

// termPair on eight lanes.
LUMO_AVX512VL_INLINE __m512d termPair8(__m512d z, double a, double b) {
    return _mm512_add_pd(_mm512_set1_pd(a), _mm512_mul_pd(z, _mm512_set1_pd(b)));
}

// sinesOfTurn4 on eight-double vectors (AVX-512): each lane the same
// operations in the same order, so the same bits. The sines of x[k]
// rounded to float into out[k].
template <int N>
LUMO_AVX512VL_INLINE void sinesOfTurn8(const __m512d (&x)[N], __m256 (&out)[N]) {
    using namespace sine_detail;
    const __m512d round = _mm512_set1_pd(kRound);
    __m512d y[N], z[N], z2[N], p[N];
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) {
        const __m512d t = _mm512_add_pd(_mm512_mul_pd(x[k], _mm512_set1_pd(kInvPi)), round);
        const __m512d r = _mm512_sub_pd(x[k], _mm512_mul_pd(_mm512_sub_pd(t, round), _mm512_set1_pd(kPiRounded)));
        z[k] = _mm512_mul_pd(r, r);
        y[k] = _mm512_castsi512_pd(
            _mm512_xor_si512(_mm512_castpd_si512(r), _mm512_slli_epi64(_mm512_castpd_si512(t), 63)));
    }
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) z2[k] = _mm512_mul_pd(z[k], z[k]);
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) p[k] = termPair8(z[k], kG6, kG7);
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) p[k] = _mm512_add_pd(termPair8(z[k], kG4, kG5), _mm512_mul_pd(p[k], z2[k]));
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) p[k] = _mm512_add_pd(termPair8(z[k], kG2, kG3), _mm512_mul_pd(p[k], z2[k]));
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) p[k] = _mm512_add_pd(termPair8(z[k], kG0, kG1), _mm512_mul_pd(p[k], z2[k]));
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k)
        out[k] = _mm512_cvtpd_ps(_mm512_add_pd(y[k], _mm512_mul_pd(_mm512_mul_pd(y[k], z[k]), p[k])));
}

// sineRun with four sines to a vector where it can (AVX2 processors only):
// the same bits. out may be x.
void sineRun(const float* x, float* out, int n);

} // namespace avx2
#endif

// sineRun, through avx2::sineRun where `wide` (only at SimdLevel::Avx2 and above).
void sineRun(const float* x, float* out, int n, bool wide);

} // namespace lumo::dsp
