#pragma once
// The pan law of oscillators and note contexts: equal power, normalised so that
// the centre keeps the gain on both sides. a = (pan + 1) x pi/4,
// (left, right) = sqrt(2) x gain x (cos a, sin a); pan exactly 0 gives
// (gain, gain) without rounding, and so does a pan that is not a number.
#include <algorithm>
#include "engine/dsp/common/float_functions.h"
#include <cmath>
#include <utility>

namespace lumo::dsp {

inline std::pair<float, float> equalPowerPan(float gain, float pan) {
    if (pan == 0.0f || std::isnan(pan)) return {gain, gain};
    const float p = std::clamp(pan, -1.0f, 1.0f);
    const float a = (p + 1.0f) * 0.7853982f;
    return {cosFloat(a) * gain * 1.4142135f, sinFloat(a) * gain * 1.4142135f};
}

} // namespace lumo::dsp
