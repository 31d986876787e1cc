#pragma once
// 2^x, e^x, sin x, cos x and tanh x of floats, computed operation for
// operation the way glibc's exp2f, expf, sinf and cosf compute them (the
// method and constants of Arm's optimized-routines, MIT licence, which glibc
// adopted in version 2.28) and its tanhf (the float tanh and expm1 of Sun's
// fdlibm, in float arithmetic throughout): a Linux build that called the library gets the same bits
// from these, and the Windows build, whose C runtime computes these functions
// otherwise (x87 instructions, library calls that cost far more), gets the
// Linux bits too. No calls and no branches in the common range, so loops over
// them inline and the compiler vectorises the ones it can.
//
// Error bounds (the method's, confirmed by the tests against long double over
// sweeps of every range): exp2Float and expFloat below 0.502 float steps
// (relative error of the double result before its one rounding below
// 1.7 x 2^-34); sinFloat and cosFloat below 0.57 steps; tanhFloat below
// 2.5 steps (its float arithmetic rounds at every step).
//
// glibc chooses variants built with fused multiply-adds on processors that
// have them; those round the double intermediate results differently in the
// last bit, which moves a float result only where the exact value lies within
// about 2^-52 of half a float step: none of the tests' millions of sweep
// values. Over all four billion floats, against glibc 2.36 on a processor with
// FMA: exp2Float and tanhFloat differ on none, expFloat on 2, sinFloat on 12
// and cosFloat on 22, all of those beyond +-17.
//
// The common ranges of 2^x and sin x are also written over lanes
// (exp2Lanes, sinLanes: the same operations on each lane, so the same bits
// as exp2Float and sinFloat); the one-value functions take their steps from
// the same templates.
#include "engine/dsp/common/lanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace lumo::dsp {

namespace float_functions_detail {

inline std::uint64_t bits64(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}
inline std::uint32_t bits32(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
// The exponent and top three mantissa bits of |x|.
inline std::uint32_t absTop12(float x) { return (bits32(x) >> 20) & 0x7FF; }

// 2^(i/32) as doubles, each with i << 47 subtracted from its bits so that
// adding k << 47 for k = 32 q + i gives 2^(k/32) directly.
inline constexpr std::uint64_t kExp2Table[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};
// 2^r ~ 1 + C2 r + C1 r^2 + C0 r^3 on |r| <= 1/64.
inline constexpr double kExp2C0 = 0x1.c6af84b912394p-5;
inline constexpr double kExp2C1 = 0x1.ebfce50fac4f3p-3;
inline constexpr double kExp2C2 = 0x1.62e42ff0c52d6p-1;
inline constexpr double kInvLn2x32 = 0x1.71547652b82fep+5;

// s x (1 + C2 r + C1 r^2 + C0 r^3) with s = 2^(k/32), k the integer that
// t = k + 0x1.8p52 holds in its low mantissa bits; c0..c2 scaled to r's unit.
template <int W>
LUMO_LANES_INLINE Lanes<W> exp2ScaledLanes(const DoubleLanes<W>& t, const DoubleLanes<W>& r, double c0, double c1,
                                           double c2) {
    using D = DoubleLanes<W>;
    using Bits = typename D::Bits;
    const Bits ki = bits(t);
    const D s = D::fromBits(D::gather(kExp2Table, ki & Bits(31u)) + (ki << 47));
    const D z = D(c0) * r + D(c1);
    const D r2 = r * r;
    D y = D(c2) * r + D(1.0);
    y = z * r2 + y;
    return toFloats<W, W>(DoublesOf<W, W>{{y * s}});
}
inline float exp2Scaled(double t, double r, double c0, double c1, double c2) {
    return exp2ScaledLanes<1>(t, r, c0, c1, c2).v;
}

// Sine and cosine polynomials and the quarter-turn reduction; the second set
// has the cosine terms negated, for odd half turns.
struct SinCosTable {
    double sign[4];
    double hpiInv;  // 2/pi x 2^24
    double hpi;     // pi/2
    double c0, c1, s1, c2, s2, c3, s3, c4;
};
inline constexpr SinCosTable kSinCos[2] = {
    {{1.0, -1.0, -1.0, 1.0}, 0x1.45f306dc9c883p+23, 0x1.921fb54442d18p+0, 0x1p+0, -0x1.ffffffd0c621cp-2,
     -0x1.555545995a603p-3, 0x1.55553e1068f19p-5, 0x1.1107605230bc4p-7, -0x1.6c087e89a359dp-10,
     -0x1.994eb3774cf24p-13, 0x1.99343027bf8c3p-16},
    {{1.0, -1.0, -1.0, 1.0}, 0x1.45f306dc9c883p+23, 0x1.921fb54442d18p+0, -0x1p+0, 0x1.ffffffd0c621cp-2,
     -0x1.555545995a603p-3, -0x1.55553e1068f19p-5, 0x1.1107605230bc4p-7, 0x1.6c087e89a359dp-10,
     -0x1.994eb3774cf24p-13, -0x1.99343027bf8c3p-16},
};

// The sine polynomial of the reduced argument x (x2 = x^2): the sine terms
// are the same in both sets. D: double or DoubleLanes.
template <class D>
LUMO_LANES_INLINE D sinePoly(const D& x, const D& x2, const SinCosTable& p) {
    const D x3 = x * x2;
    const D s1 = D(p.s2) + x2 * D(p.s3);
    const D x7 = x3 * x2;
    const D s = x + x3 * D(p.s1);
    return s + x7 * s1;
}

// The cosine polynomial of x2 with the terms c[0] .. c[4] of one set (or,
// on lanes, of each lane's set).
template <class D>
LUMO_LANES_INLINE D cosinePoly(const D& x2, const D (&c)[5]) {
    const D x4 = x2 * x2;
    const D c2 = c[3] + x2 * c[4];
    const D c1 = c[0] + x2 * c[1];
    const D x6 = x4 * x2;
    const D cc = c1 + x4 * c[2];
    return cc + x6 * c2;
}

// sin x (n even) or the cosine polynomial (n odd) of the reduced argument.
inline float sinCosPoly(double x, double x2, const SinCosTable& p, int n) {
    if ((n & 1) == 0) return static_cast<float>(sinePoly(x, x2, p));
    const double c[5] = {p.c0, p.c1, p.c2, p.c3, p.c4};
    return static_cast<float>(cosinePoly(x2, c));
}

// x minus the nearest multiple n of pi/2 (n in quadrant), for |x| < 120.
template <int W>
LUMO_LANES_INLINE DoubleLanes<W> reduceQuarterLanes(const DoubleLanes<W>& x, IntLanes<W>& quadrant) {
    using D = DoubleLanes<W>;
    const D r = x * D(kSinCos[0].hpiInv);
    quadrant = (truncateDoubles<W>(r) + IntLanes<W>(0x800000)) >> 24;
    return x - intsToDoubles<W>(quadrant) * D(kSinCos[0].hpi);
}
inline double reduceQuarter(double x, int* quadrant) {
    IntLanes<1> n;
    const double r = reduceQuarterLanes<1>(x, n).v;
    *quadrant = n.v;
    return r;
}

// 2/pi's fraction bits in overlapping 32-bit windows, 8 bits apart.
inline constexpr std::uint32_t kInvPio4[24] = {
    0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
    0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
    0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041,
};

// The same reduction for |x| >= 120 (finite): the 96 bits of 2/pi that matter
// for x's exponent, multiplied out in integers; the quadrant in *quadrant.
inline double reduceLarge(std::uint32_t xi, int* quadrant) {
    const std::uint32_t* arr = &kInvPio4[(xi >> 26) & 15];
    const int shift = (xi >> 23) & 7;
    xi = (xi & 0xffffff) | 0x800000;
    xi <<= shift;
    std::uint64_t res0 = static_cast<std::uint64_t>(xi * arr[0]);
    const std::uint64_t res1 = static_cast<std::uint64_t>(xi) * arr[4];
    const std::uint64_t res2 = static_cast<std::uint64_t>(xi) * arr[8];
    res0 = (res2 >> 32) | (res0 << 32);
    res0 += res1;
    const std::uint64_t n = (res0 + (1ull << 61)) >> 62;
    res0 -= n << 62;
    *quadrant = static_cast<int>(n);
    return static_cast<double>(static_cast<std::int64_t>(res0)) * 0x1.921FB54442D18p-62;
}

inline constexpr std::uint32_t kTop12QuarterPi = 0x3f4;  // |x| < 0.75
inline constexpr std::uint32_t kTop12Tiny = 0x398;       // |x| < 2^-12
inline constexpr std::uint32_t kTop12Limit = 0x42f;      // |x| < 120

} // namespace float_functions_detail

// 2^x of lanes each below 128 in magnitude (exp2Float's common range).
template <int W>
LUMO_LANES_INLINE Lanes<W> exp2Lanes(const Lanes<W>& x) {
    using namespace float_functions_detail;
    using D = DoubleLanes<W>;
    const D xd = toDoubles<W>(x).part[0];
    const D t = xd + D(0x1.8p+52 / 32);
    const D r = xd - (t - D(0x1.8p+52 / 32));
    return exp2ScaledLanes<W>(t, r, kExp2C0, kExp2C1, kExp2C2);
}

// 2^x. Below -150 the result is 0, from 128 on +inf; NaN stays NaN.
inline float exp2Float(float x) {
    using namespace float_functions_detail;
    if (absTop12(x) >= 0x430) {  // |x| >= 128 or not finite
        if (x != x) return x + x;
        if (x > 0.0f) return std::numeric_limits<float>::infinity();
        if (x <= -150.0f) return 0.0f;
    }
    return exp2Lanes<1>(x).v;
}

// e^x. Below about -103.97 the result is 0, above about 88.72 +inf.
inline float expFloat(float x) {
    using namespace float_functions_detail;
    if (absTop12(x) >= 0x42b) {  // |x| >= 85.3 or not finite
        if (x != x) return x + x;
        if (x > 0x1.62e42ep6f) return std::numeric_limits<float>::infinity();
        if (x < -0x1.9fe368p6f) return 0.0f;
    }
    const double z = kInvLn2x32 * static_cast<double>(x);
    const double t = z + 0x1.8p+52;
    const double r = z - (t - 0x1.8p+52);
    return exp2Scaled(t, r, kExp2C0 / 32 / 32 / 32, kExp2C1 / 32 / 32, kExp2C2 / 32);
}

namespace float_functions_detail {

template <bool Cosine>
inline float sinOrCos(float y) {
    double x = y;
    if (absTop12(y) < kTop12QuarterPi) {
        if (absTop12(y) < kTop12Tiny) return Cosine ? 1.0f : y;
        return sinCosPoly(x, x * x, kSinCos[0], Cosine ? 1 : 0);
    }
    int n;
    int signs = 0;  // quadrants added for the sign and the table (the polynomial follows n)
    if (absTop12(y) < kTop12Limit) {
        x = reduceQuarter(x, &n);
    } else {
        if (absTop12(y) >= 0x7f8) return y - y;  // inf or NaN
        const std::uint32_t xi = bits32(y);
        x = reduceLarge(xi, &n);  // of |x|
        signs = static_cast<int>(xi >> 31);
    }
    const double s = kSinCos[0].sign[(n + signs) & 3];
    return sinCosPoly(x * s, x * x, kSinCos[((n + signs) & 2) != 0 ? 1 : 0], Cosine ? n ^ 1 : n);
}

} // namespace float_functions_detail

// sin x; NaN for infinite x.
inline float sinFloat(float y) { return float_functions_detail::sinOrCos<false>(y); }

// sinFloat of lanes each below 120 in magnitude: the quarter-turn reduction
// (below 0.75 it leaves the value as it is, as sinFloat's shortcut does),
// the sine or cosine polynomial by the quadrant's parity with the cosine
// terms negated for odd half turns, and the value itself below 2^-12.
template <int W>
LUMO_LANES_INLINE Lanes<W> sinLanes(const Lanes<W>& y) {
    using namespace float_functions_detail;
    using D = DoubleLanes<W>;
    using I = IntLanes<W>;
    const SinCosTable& p = kSinCos[0];
    const SinCosTable& q = kSinCos[1];
    I n;
    const D x = reduceQuarterLanes<W>(toDoubles<W>(y).part[0], n);
    // Quadrants 1 and 2 take the sign -1; 2 and 3 the negated cosine terms.
    const auto negative = toDoubleMask<W>(equal((n + I(1)) & I(2), I(2)));
    const auto second = toDoubleMask<W>(equal(n & I(2), I(2)));
    const D x2 = x * x;
    const D sine = sinePoly(x * select(negative, D(-1.0), D(1.0)), x2, p);
    const D c[5] = {select(second, D(q.c0), D(p.c0)), select(second, D(q.c1), D(p.c1)),
                    select(second, D(q.c2), D(p.c2)), select(second, D(q.c3), D(p.c3)),
                    select(second, D(q.c4), D(p.c4))};
    const D cosine = cosinePoly(x2, c);
    const Lanes<W> v = select(toFloatMask<W>(equal(n & I(1), I(1))), toFloats<W, W>(DoublesOf<W, W>{{cosine}}),
                              toFloats<W, W>(DoublesOf<W, W>{{sine}}));
    return select(abs(y) < Lanes<W>(0x1p-12f), y, v);
}

// cos x; NaN for infinite x.
inline float cosFloat(float y) { return float_functions_detail::sinOrCos<true>(y); }

namespace float_functions_detail {

inline float fromBits32(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// e^x - 1 in float arithmetic: x = k ln2 + r, |r| <= ln2 / 2, a rational
// form in r, then the exponent k added in the bits. For tanhFloat, whose
// arguments are finite and below 44 in magnitude.
inline float expm1Fdlibm(float x) {
    constexpr float ln2Hi = 6.9313812256e-01f;  // its product with k is exact
    constexpr float ln2Lo = 9.0580006145e-06f;
    constexpr float invLn2 = 1.4426950216e+00f;
    constexpr float q1 = -3.3333335072e-02f, q2 = 1.5873016091e-03f, q3 = -7.9365076090e-05f,
                    q4 = 4.0082177293e-06f, q5 = -2.0109921195e-07f;
    const std::uint32_t hx = bits32(x) & 0x7fffffffu;
    const bool negative = (bits32(x) >> 31) != 0;
    if (hx >= 0x4195b844u && negative) return -1.0f;  // x < -27 ln2
    float c = 0.0f;
    std::int32_t k = 0;
    if (hx > 0x3eb17218u) {  // |x| > ln2 / 2
        float hi, lo;
        if (hx < 0x3F851592u) {  // |x| < 3 ln2 / 2
            hi = negative ? x + ln2Hi : x - ln2Hi;
            lo = negative ? -ln2Lo : ln2Lo;
            k = negative ? -1 : 1;
        } else {
            k = static_cast<std::int32_t>(invLn2 * x + (negative ? -0.5f : 0.5f));
            const float t = static_cast<float>(k);
            hi = x - t * ln2Hi;
            lo = t * ln2Lo;
        }
        x = hi - lo;
        c = (hi - x) - lo;
    } else if (hx < 0x33000000u) {  // |x| < 2^-25
        return x;
    }
    const float hfx = 0.5f * x;
    const float hxs = x * hfx;
    const float r1 = 1.0f + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
    float t = 3.0f - r1 * hfx;
    float e = hxs * ((r1 - t) / (6.0f - x * t));
    if (k == 0) return x - (x * e - hxs);
    e = (x * (e - c) - c);
    e -= hxs;
    if (k == -1) return 0.5f * (x - e) - 0.5f;
    if (k == 1) return x < -0.25f ? -2.0f * (e - (x + 0.5f)) : 1.0f + 2.0f * (x - e);
    const std::uint32_t exponent = static_cast<std::uint32_t>(k) << 23;
    if (k <= -2 || k > 56) return fromBits32(bits32(1.0f - (e - x)) + exponent) - 1.0f;
    float y;
    if (k < 23) {
        t = fromBits32(0x3f800000u - (0x1000000u >> k));  // 1 - 2^-k
        y = t - (e - x);
    } else {
        t = fromBits32(static_cast<std::uint32_t>(0x7f - k) << 23);  // 2^-k
        y = x - (e + t);
        y += 1.0f;
    }
    return fromBits32(bits32(y) + exponent);
}

} // namespace float_functions_detail

// tanh x: 1 - 2 / (e^2|x| + 1) from |x| = 1 on, -m / (m + 2) with
// m = e^-2|x| - 1 below, +-1 from 22 on, the sign put back. NaN stays NaN.
inline float tanhFloat(float x) {
    using namespace float_functions_detail;
    const std::uint32_t ix = bits32(x) & 0x7fffffffu;
    const bool negative = (bits32(x) >> 31) != 0;
    if (ix >= 0x7f800000u) return negative ? 1.0f / x - 1.0f : 1.0f / x + 1.0f;
    if (ix == 0) return x;
    if (ix < 0x24000000u) return x * (1.0f + x);  // |x| < 2^-55
    float z = 1.0f;
    if (ix < 0x41b00000u) {  // |x| < 22
        const float ax = fromBits32(ix);
        if (ix >= 0x3f800000u) {
            z = 1.0f - 2.0f / (expm1Fdlibm(2.0f * ax) + 2.0f);
        } else {
            const float t = expm1Fdlibm(-2.0f * ax);
            z = -t / (t + 2.0f);
        }
    }
    return negative ? -z : z;
}

namespace float_functions_detail {

// log2 x = log2 c + log2(x / c): 16 points c over [0.7, 1.4) with 1/c and log2 c,
// then a degree-5 polynomial in x/c - 1.
struct Log2Point {
    double invc, logc;
};
inline constexpr Log2Point kLog2Table[16] = {
    {0x1.661ec79f8f3bep+0, -0x1.efec65b963019p-2}, {0x1.571ed4aaf883dp+0, -0x1.b0b6832d4fca4p-2},
    {0x1.49539f0f010b0p+0, -0x1.7418b0a1fb77bp-2}, {0x1.3c995b0b80385p+0, -0x1.39de91a6dcf7bp-2},
    {0x1.30d190c8864a5p+0, -0x1.01d9bf3f2b631p-2}, {0x1.25e227b0b8ea0p+0, -0x1.97c1d1b3b7af0p-3},
    {0x1.1bb4a4a1a343fp+0, -0x1.2f9e393af3c9fp-3}, {0x1.12358f08ae5bap+0, -0x1.960cbbf788d5cp-4},
    {0x1.0953f419900a7p+0, -0x1.a6f9db6475fcep-5}, {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.e608cfd9a47acp-1, 0x1.338ca9f24f53dp-4},  {0x1.ca4b31f026aa0p-1, 0x1.476a9543891bap-3},
    {0x1.b2036576afce6p-1, 0x1.e840b4ac4e4d2p-3},  {0x1.9c2d163a1aa2dp-1, 0x1.40645f0c6651cp-2},
    {0x1.886e6037841edp-1, 0x1.88e9c2c1b9ff8p-2},  {0x1.767dcf5534862p-1, 0x1.ce0a44eb17bccp-2},
};
inline constexpr double kLog2Poly[5] = {0x1.27616c9496e0bp-2, -0x1.71969a075c67ap-2, 0x1.ec70a6ca7baddp-2,
                                        -0x1.7154748bef6c8p-1, 0x1.71547652ab82bp+0};

// log2 of a positive normal float, in double.
inline double log2Inline(std::uint32_t ix) {
    const std::uint32_t tmp = ix - 0x3f330000u;
    const int i = static_cast<int>((tmp >> 19) % 16);
    const std::uint32_t top = tmp & 0xff800000u;
    const std::uint32_t iz = ix - top;
    const int k = static_cast<std::int32_t>(top) >> 23;
    const double z = static_cast<double>(fromBits32(iz));
    const double r = z * kLog2Table[i].invc - 1.0;
    const double y0 = kLog2Table[i].logc + static_cast<double>(k);
    const double r2 = r * r;
    double y = kLog2Poly[0] * r + kLog2Poly[1];
    const double p = kLog2Poly[2] * r + kLog2Poly[3];
    const double r4 = r2 * r2;
    double q = kLog2Poly[4] * r + y0;
    q = p * r2 + q;
    y = y * r4 + q;
    return y;
}

} // namespace float_functions_detail

// x^y for positive normal x and finite y with |y log2 x| < 126 (the engine's
// curve and key-tracking exponents); outside that, the library's powf.
inline float powFloat(float x, float y) {
    using namespace float_functions_detail;
    const std::uint32_t ix = bits32(x);
    const std::uint32_t iy = bits32(y);
    const bool yZeroInfNan = 2 * iy - 1 >= 2u * 0x7f800000u - 1;
    if (ix - 0x00800000u >= 0x7f800000u - 0x00800000u || yZeroInfNan) return std::pow(x, y);
    const double ylogx = static_cast<double>(y) * log2Inline(ix);
    if (((bits64(ylogx) >> 47) & 0xffff) >= (bits64(126.0) >> 47)) return std::pow(x, y);
    const double t = ylogx + 0x1.8p+52 / 32;
    const double r = ylogx - (t - 0x1.8p+52 / 32);
    return exp2Scaled(t, r, kExp2C0, kExp2C1, kExp2C2);
}

} // namespace lumo::dsp
