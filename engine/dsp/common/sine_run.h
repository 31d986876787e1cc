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
// compiler vectorises (two lanes with SSE2). Written once over the lane type
// (lanes.h): the one-value forms and the two-, four- and eight-double forms
// do the same operations in the same order, so a value comes out the same
// bits either way. Arguments must satisfy |x| < 2^16 (the reduction's
// products stay exact); the callers pass phases within a cycle or two.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/sse2.h"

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

// sin y = y + y z g(z) on W lanes, g in pairs of terms: (a + b z), joined
// by z^2, then by z^4.
template <int W>
LUMO_LANES_INLINE DoubleLanes<W> sinePolynomial(const DoubleLanes<W>& y) {
    const DoubleLanes<W> z = y * y;
    const DoubleLanes<W> z2 = z * z;
    const DoubleLanes<W> z4 = z2 * z2;
    const DoubleLanes<W> p =
        ((kG0 + kG1 * z) + (kG2 + kG3 * z) * z2) + ((kG4 + kG5 * z) + (kG6 + kG7 * z) * z2) * z4;
    return y + y * z * p;
}

// sin(x + shift x pi) on W lanes, for shift 0 (sine) or 0.5 (cosine:
// cos x = sin(x + pi/2)).
template <bool Cosine, int W>
LUMO_LANES_INLINE DoubleLanes<W> sineShifted(const DoubleLanes<W>& x) {
    using D = DoubleLanes<W>;
    constexpr double shift = Cosine ? 0.5 : 0.0;
    // m = round(x / pi + shift); y = x + shift pi - m pi lies within
    // [-pi/2, pi/2] (up to the rounding of x / pi) and sin(x + shift pi) is
    // (-1)^m sin y. x - c kPi1 is exact where it matters: c kPi1 is a
    // multiple of 2^-33, and so is x once |x| >= 2^-10, the difference is
    // below 2. Below 2^-10 only the cosine has c != 0, its y lies near pi/2
    // and a rounding there moves the result far less than its precision.
    // (Adding a shift of 0 would only turn -0 into +0 before kRound.)
    D t;
    if constexpr (Cosine)
        t = (x * kInvPi + shift) + kRound;
    else
        t = x * kInvPi + kRound;
    const D m = t - kRound;
    const D c = m - shift;
    const D y = (x - c * kPi1) - c * kPi2;
    // The parity of m is the lowest bit of t's mantissa.
    return D::fromBits(bits(sinePolynomial(y)) ^ (bits(t) << 63));
}

// sineShifted on W float lanes, their doubles DW to a vector.
template <bool Cosine, int DW, int W>
LUMO_LANES_INLINE Lanes<W> sineShiftedOf(const Lanes<W>& xf) {
    DoublesOf<DW, W> x = toDoubles<DW>(xf);
#pragma GCC unroll 4
    for (DoubleLanes<DW>& part : x.part) part = sineShifted<Cosine>(part);
    return toFloats(x);
}

// The sines of x[k] (doubles) in place, for arguments within one turn,
// 0 <= x <= 2 pi (the float next above 2 pi included), as the chorus's sweeps
// pass: the same bits as sineShifted<false> rounded to float for every
// float there (a disabled test checks all of them, a fast one a sample).
// There m is 0, 1 or 2 and x - m pi is exact with pi rounded to one double
// (x itself, or x within a factor of two of m pi), so one product does the
// reduction. The polynomial goes in pairs of terms joined by Horner's rule in
// z^2: one multiplication fewer than the pairs of pairs, a chain only a
// little longer (by Horner's rule in z, two fewer, the chorus ran a fifth
// slower: its sines wait on the chain). The sign (-1)^m goes onto y at once:
// the sine is odd and every rounding symmetric, so the same bits as on the
// result (y is no zero where m is odd), and t need not be kept. Each step is
// taken for all N vectors before the next, so the processor has N
// independent chains at hand instead of waiting on one.
template <int N, int W>
LUMO_LANES_INLINE void sinesOfTurn(DoubleLanes<W> (&x)[N]) {
    using D = DoubleLanes<W>;
    D y[N], z[N], z2[N], p[N];
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) {
        const D t = x[k] * kInvPi + kRound;
        const D r = x[k] - (t - kRound) * kPiRounded;
        z[k] = r * r;
        y[k] = D::fromBits(bits(r) ^ (bits(t) << 63));
    }
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) z2[k] = z[k] * z[k];
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) p[k] = kG6 + z[k] * kG7;
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) p[k] = (kG4 + z[k] * kG5) + p[k] * z2[k];
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) p[k] = (kG2 + z[k] * kG3) + p[k] * z2[k];
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) p[k] = (kG0 + z[k] * kG1) + p[k] * z2[k];
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) x[k] = y[k] + y[k] * z[k] * p[k];
}

} // namespace sine_detail

inline float sineOf(float x) { return sine_detail::sineShiftedOf<false, 1>(Lanes<1>(x)).v; }
inline float cosineOf(float x) { return sine_detail::sineShiftedOf<true, 1>(Lanes<1>(x)).v; }

// out[i] = sineOf(x[i]) for i < n; out may be x.
inline void sineRun(const float* x, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = sineOf(x[i]);
}
// out[i] = cosineOf(x[i]) for i < n; out may be x.
inline void cosineRun(const float* x, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = cosineOf(x[i]);
}

// tan x for 0 <= x < pi/2 in double precision: sin x / sin(pi/2 - x), both
// by the sine polynomial above (relative error below 1e-15; pi/2 - x is
// computed from pi split in two, so it stays accurate where x nears pi/2).
// Rounded to float it gives the float of the exactly rounded tangent but where
// that lies within about 1e-15 of a rounding boundary.
inline double tanBelowQuarterTurn(double x) {
    using namespace sine_detail;
    const double y = (0.5 * kPi1 - x) + 0.5 * kPi2;
    return sinePolynomial(DoubleLanes<1>(x)).v / sinePolynomial(DoubleLanes<1>(y)).v;
}

namespace sse2 {

// sineOf on two lanes.
inline __m128d sineOf2(__m128d x) { return sine_detail::sineShifted<false>(DoubleLanes<2>(x)).v; }

// sineOf of four floats, on two two-double vectors.
inline __m128 sineOf4(__m128 x) { return sine_detail::sineShiftedOf<false, 2>(Lanes<4>(x)).v; }

} // namespace sse2

namespace avx2 {

// sineOf of four floats on one four-double vector. Callable from functions
// compiled for AVX2 only.
LUMO_AVX2_INLINE __m128 sineOf4(__m128 x) { return sine_detail::sineShiftedOf<false, 4>(Lanes<4>(x)).v; }

// sineOf4 for arguments within one turn (sine_detail::sinesOfTurn) on each
// of the N vectors xf[k] in place, four doubles to a vector.
template <int N>
LUMO_AVX2_INLINE void sinesOfTurn4(Lanes<4> (&xf)[N]) {
    DoubleLanes<4> x[N];
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) x[k] = toDoubles<4>(xf[k]).part[0];
    sine_detail::sinesOfTurn(x);
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) xf[k] = toFloats(DoublesOf<4, 4>{{x[k]}});
}
template <int N>
LUMO_AVX2_INLINE void sinesOfTurn4(__m128 (&xf)[N]) {
    static_assert(sizeof(Lanes<4>) == sizeof(__m128));
    sinesOfTurn4(reinterpret_cast<Lanes<4>(&)[N]>(xf));
}

// sinesOfTurn4 of one vector.
LUMO_AVX2_INLINE Lanes<4> sineOfTurn4(const Lanes<4>& xf) {
    Lanes<4> v[1] = {xf};
    sinesOfTurn4(v);
    return v[0];
}
LUMO_AVX2_INLINE __m128 sineOfTurn4(__m128 xf) { return sineOfTurn4(Lanes<4>(xf)).v; }

// The same on eight-double vectors (AVX-512): the sines of x[k] rounded to
// float into out[k].
template <int N>
LUMO_AVX512VL_INLINE void sinesOfTurn8(const __m512d (&x)[N], __m256 (&out)[N]) {
    DoubleLanes<8> s[N];
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) s[k] = x[k];
    sine_detail::sinesOfTurn(s);
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) out[k] = toFloats(DoublesOf<8, 8>{{s[k]}}).v;
}

// sineRun with four sines to a vector where it can (AVX2 processors only):
// the same bits. out may be x.
void sineRun(const float* x, float* out, int n);

} // namespace avx2

} // namespace lumo::dsp
