#pragma once
// tanh as a 13/6 odd rational over [-7.9053, 7.9053]: a Horner chain of
// multiplies and adds and one division, so loops over it vectorise (std::tanh
// is a library call per sample). Absolute error against the exact tanh stays
// below 4e-7 over every finite float; the input is clamped first, so +-inf
// give +-1 and NaN passes through the clamp and the rational as NaN, exactly as
// std::tanh does.
//
// Written once over the lane type (lanes.h): on four, eight and sixteen lanes
// each lane is tanhApprox of its value bit for bit.
#include "engine/dsp/common/lanes.h"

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

// tanhApprox on W lanes at once: each lane the one-value form's operations.
// The clamp is max and min with the bound first: the comparisons
// x < -bound ? -bound : x and v > bound ? bound : v, NaN and -0 passing as
// they are (see lanes.h).
template <int W>
LUMO_LANES_INLINE Lanes<W> tanhApprox(const Lanes<W>& x) {
    using namespace tanh_detail;
    using L = Lanes<W>;
    const L v = min(kBound, max(-kBound, x));
    const L v2 = v * v;
    L p = kP[0];
    for (int i = 1; i < 7; ++i) p = p * v2 + kP[i];
    p = p * v;
    L q = kQ[0];
    for (int i = 1; i < 4; ++i) q = q * v2 + kQ[i];
    return p / q;
}

inline float tanhApprox(float x) { return tanhApprox(Lanes<1>(x)).v; }

} // namespace lumo::dsp
