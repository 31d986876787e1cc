#pragma once
// The one fractional read of the engine: 4-point Catmull-Rom between y1 (t = 0)
// and y2 (t = 1), in single precision. Wavetable frames, the chorus, tape and
// shimmer delay lines and the flanger all read through it.
//
// The cubic's coefficients from the taps' differences:
//   c = (y2 - y0) / 2,
//   a = 3/2 (y1 - y2) + (y3 - y0) / 2,
//   b = y0 - 5/2 y1 + 2 y2 - y3 / 2 = (c - (y1 - y0)) - a,
// the last since a + b = (y0 + y2) / 2 - y1. Sixteen operations instead of the
// twenty-two of the sums written out, and fewer roundings: the differences of
// neighbouring taps are mostly exact, so the read lies closer to the exact
// cubic.
//
// Written once over the lane type (lanes.h): L is a float or Lanes<W>, each
// lane does these operations in this order, so every width reads the same
// bits. sse2::cubic4 and avx2::cubic8 / cubic16 are this read at four, eight
// and sixteen lanes.
#include "engine/dsp/common/lanes.h"

namespace lumo::dsp {

template <class L>
LUMO_LANES_INLINE L cubicInterpolate(const L& y0, const L& y1, const L& y2, const L& y3, const L& t) {
    const L c = 0.5f * (y2 - y0);
    const L a = 1.5f * (y1 - y2) + 0.5f * (y3 - y0);
    const L b = (c - (y1 - y0)) - a;
    return ((a * t + b) * t + c) * t + y1;
}

inline float cubicInterpolate(float y0, float y1, float y2, float y3, float t) {
    return cubicInterpolate<float>(y0, y1, y2, y3, t);
}

} // namespace lumo::dsp
