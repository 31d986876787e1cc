#pragma once
// The engine's few SSE2 kernels, for loops the compiler cannot vectorise on
// its own (reads at scattered positions). Each lane does exactly the scalar
// code's operations in the same order, so results are bit-identical to it.
// The engine is built for x86-64, where SSE2 is always there.
//
// The recursive filters' steps are written once below over Lanes<W>
// (lanes.h); the four-lane names here and the eight-lane ones in avx2.h are
// those steps at their width.
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/lane_groups.h"
#include "engine/dsp/common/lanes.h"

namespace lumo::dsp {

// flushTiny on W lanes: 0 where |x| is below kDenormalFloor, x elsewhere
// (NaN included); -0 becomes +0, as in the one-value form.
template <int W>
LUMO_LANES_INLINE Lanes<W> flushTiny(const Lanes<W>& x) {
    using L = Lanes<W>;
    const L magnitude = L::fromBits(bits(x) & 0x7fffffffu);
    return select(lessThan(magnitude, L(kDenormalFloor)), L(0.0f), x);
}

// Biquad::tick on W lanes: coefficients b0, b1, b2, a1, a2 (each lane its
// own), the lanes' states s1 and s2, both flushed after the step.
template <int W>
struct BiquadLaneCoefficients {
    Lanes<W> b0, b1, b2, a1, a2;
};
template <int W>
LUMO_LANES_INLINE Lanes<W> biquadTick(const BiquadLaneCoefficients<W>& c, Lanes<W>& s1, Lanes<W>& s2,
                                      const Lanes<W>& x) {
    using L = Lanes<W>;
    const L y = c.b0 * x + s1;
    s1 = flushTiny(c.b1 * x - c.a1 * y + s2);
    s2 = flushTiny(c.b2 * x - c.a2 * y);
    return y;
}

// biquadTick for the per-width wrappers: coefficients in a struct of bare
// vectors (sse2::BiquadLanes, avx2::BiquadLanes), states in bare vectors.
template <int W, class Coefficients>
LUMO_LANES_INLINE Lanes<W> biquadTickOn(const Coefficients& c, typename Lanes<W>::Float& s1,
                                        typename Lanes<W>::Float& s2, const Lanes<W>& x) {
    Lanes<W> a = s1, b = s2;
    const Lanes<W> y = biquadTick<W>({c.b0, c.b1, c.b2, c.a1, c.a2}, a, b, x);
    s1 = a.v;
    s2 = b.v;
    return y;
}

// One trapezoidal state-variable step on W lanes, as the scalar step
// (MultimodeFilter::svfStep): t = g (x - s2) + s1, band = t a1,
// low = t (g a1) + s2, s1 = 2 band - s1, s2 = t (2 g a1) + s2;
// a1 = 1 / (1 + g (g + k)) is the caller's. The states are not flushed.
template <int W>
struct SvfLaneOutputs {
    Lanes<W> band;
    Lanes<W> low;
};
template <int W>
LUMO_LANES_INLINE SvfLaneOutputs<W> svfStep(Lanes<W>& s1, Lanes<W>& s2, const Lanes<W>& x, const Lanes<W>& g,
                                            const Lanes<W>& a1) {
    using L = Lanes<W>;
    const L t = g * (x - s2) + s1;
    const L band = t * a1;
    const L ga1 = g * a1;
    const L low = t * ga1 + s2;
    s1 = 2.0f * band - s1;
    s2 = t * (ga1 + ga1) + s2;
    return {band, low};
}
// The high output of that step: x - k band - low, left to right.
template <int W>
LUMO_LANES_INLINE Lanes<W> svfHigh(const Lanes<W>& x, const Lanes<W>& k, const SvfLaneOutputs<W>& o) {
    return x - k * o.band - o.low;
}

} // namespace lumo::dsp

// SSE2 is part of x86-64, the one target the engine is built for; others'
// code still asks for these forms by this name.
#define LUMO_SSE2 1
#include <emmintrin.h>

#include <cstdint>

namespace lumo::dsp::sse2 {

// cubicInterpolate on four lanes.
inline __m128 cubic4(__m128 y0, __m128 y1, __m128 y2, __m128 y3, __m128 t) {
    using L = Lanes<4>;
    return cubicInterpolate<L>(y0, y1, y2, y3, t).v;
}

// flushTiny on four lanes.
inline __m128 flushTiny4(__m128 x) { return flushTiny<4>(x).v; }

// biquadTick on four lanes.
struct BiquadLanes {
    __m128 b0, b1, b2, a1, a2;
};
inline __m128 biquadTick4(const BiquadLanes& c, __m128& s1, __m128& s2, __m128 x) {
    return biquadTickOn<4>(c, s1, s2, x).v;
}

// svfStep and svfHigh on four lanes.
struct Svf4 {
    __m128 band;
    __m128 low;
};
inline Svf4 svfStep4(__m128& s1, __m128& s2, __m128 x, __m128 g, __m128 a1) {
    const SvfLaneOutputs<4> o = svfStep<4>(asLanes<4>(s1), asLanes<4>(s2), x, g, a1);
    return {o.band.v, o.low.v};
}
inline __m128 svfHigh4(__m128 x, __m128 k, const Svf4& o) {
    return svfHigh<4>(x, k, {o.band, o.low}).v;
}

// Frames i .. i + 3 of left and right as pairs, frame k's left in lane 0 and
// its right in lane 1, for recursive filters that run both channels side by
// side. Lanes 2 and 3 hold other frames' samples, which such filters carry
// along unused: every lane computes on its own, so lanes 0 and 1 come out as
// with zeros beside them.
struct FramePairs {
    __m128 frame[4];
};
// (framePairs, lane_groups.h, for the callers that keep bare vectors.)
inline FramePairs pairsOf(const float* left, const float* right) {
    Lanes<4> frame[4];
    framePairs(left, right, frame);
    return {{frame[0].v, frame[1].v, frame[2].v, frame[3].v}};
}
// Lanes 0 and 1 of four frames' pairs back into left and right
// (storeFramePairs).
inline void storePairs(float* left, float* right, __m128 f0, __m128 f1, __m128 f2, __m128 f3) {
    storeFramePairs(left, right, {Lanes<4>(f0), Lanes<4>(f1), Lanes<4>(f2), Lanes<4>(f3)});
}

} // namespace lumo::dsp::sse2
