#pragma once
// The one segment curve of envelopes, MSEG segments, knob motions and the
// editor's drawings. Maps 0..1 onto 0..1; positive c bends up (fast start),
// negative c down, |c| < 0.0001 is a straight line.
#include <cmath>
#include "engine/dsp/common/float_functions.h"

namespace lumo::dsp {

inline float shapeCurve(float t, float c) {
    if (std::fabs(c) < 0.0001f) return t;
    const float b = exp2Float(-4.0f * c);
    return (powFloat(b, t) - 1.0f) / (b - 1.0f);
}

} // namespace lumo::dsp
