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
// Written once over the lane type (lanes.h): exp2Double and the tanh's
// double forms on DoubleLanes<W>, so exp_detail::exp2Double, sse2::exp2Of2
// and avx2::exp2Of4 do the same operations in the same order, and tanhOf,
// sse2::tanhOf4 (two two-double vectors) and avx2::tanhOf4 (one four-double
// vector) give the same bits.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/sse2.h"


namespace lumo::dsp {

namespace exp_detail {

inline constexpr double kRound = 0x1.8p52;  // adding it rounds to an integer
inline constexpr double kLn2 = 0.6931471805599453094;
inline constexpr double kLog2E = 1.4426950408889634074;

// 2^y on W lanes of y in [-152, 129] (NaN passes through as NaN).
template <int W>
LUMO_LANES_INLINE DoubleLanes<W> exp2Double(const DoubleLanes<W>& y) {
    using D = DoubleLanes<W>;
    const D t = y + kRound;
    const D k = t - kRound;
    const D u = (y - k) * kLn2;  // |u| <= ln 2 / 2; y - k is exact
    // e^u, Taylor to u^11, in pairs of terms (shorter chains than Horner's rule).
    const D u2 = u * u;
    const D u4 = u2 * u2;
    const D a = (1.0 + u) + (1.0 / 2.0 + u * (1.0 / 6.0)) * u2;
    const D b = (1.0 / 24.0 + u * (1.0 / 120.0)) + (1.0 / 720.0 + u * (1.0 / 5040.0)) * u2;
    const D c = (1.0 / 40320.0 + u * (1.0 / 362880.0)) + (1.0 / 3628800.0 + u * (1.0 / 39916800.0)) * u2;
    const D p = a + (b + c * u4) * u4;
    // 2^k: k's two's complement sits in the low bits of t's mantissa.
    const D scale = D::fromBits((bits(t) + 1023u) << 52);
    return p * scale;
}

inline double exp2Double(double y) { return exp2Double(DoubleLanes<1>(y)).v; }

// The two forms of tanhOf's double result on their own: (e - 1) / (e + 1)
// with e = 2^(2 x log2 e), and the odd series
// tanh x = x - x^3/3 + 2x^5/15 - 17x^7/315 + 62x^9/2835.
template <int W>
LUMO_LANES_INLINE DoubleLanes<W> tanhViaExp(const DoubleLanes<W>& x) {
    const DoubleLanes<W> e = exp2Double(2.0 * kLog2E * x);
    return (e - 1.0) / (e + 1.0);
}
template <int W>
LUMO_LANES_INLINE DoubleLanes<W> tanhSeries(const DoubleLanes<W>& x) {
    const DoubleLanes<W> z = x * x;
    return x + x * z * ((-1.0 / 3.0 + z * (2.0 / 15.0)) + (-17.0 / 315.0 + z * (62.0 / 2835.0)) * (z * z));
}

// tanhOf's double result on W lanes of |x| (at most 20, or NaN). Picking
// leaves out the series where no lane lies below 0.0625: the same bits, and
// less work on loud signals, which stay above the bound for long stretches.
template <bool Picking, int W>
LUMO_LANES_INLINE DoubleLanes<W> tanhOfMagnitude(const DoubleLanes<W>& x) {
    const auto small = lessThan(x, 0.0625);
    const DoubleLanes<W> viaExp = tanhViaExp(x);
    if constexpr (Picking)
        if (!any(small)) return viaExp;
    return select(small, tanhSeries(x), viaExp);
}

// tanhOf on W float lanes, their doubles DW to a vector.
template <int DW, bool Picking, int W>
LUMO_LANES_INLINE Lanes<W> tanhOf(const Lanes<W>& xf) {
    using D = DoubleLanes<DW>;
    DoublesOf<DW, W> x = toDoubles<DW>(xf);
#pragma GCC unroll 4
    for (D& part : x.part) {
        // |x| (negated where x < 0, so -0 stays -0), then at most 20 (NaN
        // kept: the minimum returns its second operand).
        const D negative = select(lessThan(part, 0.0), D(-0.0), D(0.0));
        part = tanhOfMagnitude<Picking>(min(20.0, D::fromBits(bits(part) ^ bits(negative))));
    }
    const Lanes<W> r = toFloats(x);
    return Lanes<W>::fromBits(bits(r) ^ (bits(xf) & 0x80000000u));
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

inline float tanhOf(float x) { return exp_detail::tanhOf<1, false>(Lanes<1>(x)).v; }

// out[i] = tanhOf(x[i]) for i < n; out may be x.
inline void tanhRun(const float* x, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = tanhOf(x[i]);
}

namespace sse2 {

// exp_detail::exp2Double on two lanes.
inline __m128d exp2Of2(__m128d y) { return exp_detail::exp2Double(DoubleLanes<2>(y)).v; }

// tanhOf of four floats, on two two-double vectors.
inline __m128 tanhOf4(__m128 x) { return exp_detail::tanhOf<2, false>(Lanes<4>(x)).v; }
// The same bits, the series left out where no lane of a vector needs it.
inline __m128 tanhOf4Picking(__m128 x) { return exp_detail::tanhOf<2, true>(Lanes<4>(x)).v; }

} // namespace sse2

// The four lanes' doubles in one 256-bit register, for functions compiled for
// AVX2 (target("avx2"): no fused multiply-add).
namespace avx2 {

LUMO_AVX2_INLINE __m256d exp2Of4(__m256d y) { return exp_detail::exp2Double(DoubleLanes<4>(y)).v; }

LUMO_AVX2_INLINE __m128 tanhOf4(__m128 x) { return exp_detail::tanhOf<4, false>(Lanes<4>(x)).v; }
LUMO_AVX2_INLINE __m128 tanhOf4Picking(__m128 x) { return exp_detail::tanhOf<4, true>(Lanes<4>(x)).v; }

} // namespace avx2

} // namespace lumo::dsp
