#pragma once
// The sweep oscillator shared by the phaser, the flanger and the disperser,
// at a phase x in radians: sin(x) in Classic mode; in Organic mode
//   (sin(x) + 0.6 sin(1.618034 x + 1) + 0.4 sin(2.7182817 x + 2)) / 2,
// the extra terms at irrational ratios evaluated on the phase wrapped into
// 0..2 pi, so the sweep never repeats exactly within a cycle but stays within
// about +-1.
#include <cmath>
#include "engine/dsp/common/float_functions.h"
#include <numbers>

namespace lumo::dsp {

inline float driftLfo(float x, bool organic) {
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    if (x >= twoPi) x -= twoPi;
    if (!organic) return sinFloat(x);
    return (sinFloat(x) + 0.6f * sinFloat(1.618034f * x + 1.0f) + 0.4f * sinFloat(2.7182817f * x + 2.0f)) * 0.5f;
}

// One sweep per division at the tempo (Hz), or the free rate when either is
// not above 0.000001.
inline float syncedRate(float freeRate, float divisionBeats, double tempo) {
    if (divisionBeats > 0.000001f && tempo > 0.000001) return static_cast<float>(tempo / 60.0 / divisionBeats);
    return freeRate;
}

} // namespace lumo::dsp
