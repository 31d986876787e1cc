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
// Written once over the lane type (lanes.h): the one-value form and the
// four-, eight- and sixteen-lane forms (sse2::tanhSingle4,
// avx2::tanhSingle8 / tanhSingle16) do the same operations in the same order
// without fused multiply-adds, so a value comes out the same bits in each, on
// every platform.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/lanes.h"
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

// tanhSingle on W lanes at once: each lane the one-value form's operations.
template <int W>
LUMO_LANES_INLINE Lanes<W> tanhSingle(const Lanes<W>& x) {
    using namespace tanh_single_detail;
    using L = Lanes<W>;
    const L a = L::fromBits(bits(x) & ~kSign);
    // Near zero.
    const L z = a * a;
    const L z2 = z * z;
    const L poly = ((kG0 + kG1 * z) + (kG2 + kG3 * z) * z2) + kG4 * (z2 * z2);
    const L small = a + (a * z) * poly;
    // Away from zero. (The limit first keeps NaN: see min in lanes.h.)
    const L c = min(kLimit, a);
    const L y = c * kTwoLog2E;
    const L t = y + kRound;
    const L k = t - kRound;
    const L f = y - k;
    const L f2 = f * f;
    const L f4 = f2 * f2;
    const L p = ((1.0f + kC1 * f) + (kC2 + kC3 * f) * f2) + ((kC4 + kC5 * f) + kC6 * f2) * f4;
    // k sits in t's low mantissa bits.
    const L scale = L::fromBits((bits(t) + kBias) << 23);
    const L large = 1.0f - 2.0f / (p * scale + 1.0f);
    const L r = select(lessThan(a, kSmall), small, large);
    return L::fromBits(bits(r) ^ (bits(x) & kSign));
}

inline float tanhSingle(float x) { return tanhSingle(Lanes<1>(x)).v; }

// out[i] = tanhSingle(x[i]) for i < n; out may be x.
inline void tanhSingleRun(const float* x, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = tanhSingle(x[i]);
}

namespace sse2 {
inline __m128 tanhSingle4(__m128 x) { return tanhSingle(Lanes<4>(x)).v; }
} // namespace sse2

namespace avx2 {
LUMO_AVX2_INLINE __m256 tanhSingle8(__m256 x) { return tanhSingle(Lanes<8>(x)).v; }
// Only functions compiled for AVX-512 call it.
LUMO_AVX512VL_INLINE __m512 tanhSingle16(__m512 x) { return tanhSingle(Lanes<16>(x)).v; }
} // namespace avx2

} // namespace lumo::dsp
