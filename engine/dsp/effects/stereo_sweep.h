#pragma once
// The stereo frequency sweep of the phaser and the disperser. For each of the
// frames: both channels' sweep values (the right channel spread x pi behind
// the left), the phase advanced by rate Hz and wrapped, then each channel's
// frequency centre x 2^(2 depth lfo), clamped to 20 Hz..0.49 x the sample
// rate, handed to perFrame(frame index, const float (&frequency)[2]).
#include "engine/dsp/effects/drift_lfo.h"
#include "engine/dsp/common/float_functions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::dsp {

template <class PerFrame>
void sweepStereo(float& phase, double rate, double sampleRate, float spread, bool organic, float centre, float depth,
                 int frames, PerFrame&& perFrame) {
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    const float offset = spread * std::numbers::pi_v<float>;
    const float increment = static_cast<float>(rate * 2.0 * std::numbers::pi / sampleRate);
    const float top = static_cast<float>(0.49 * sampleRate);
    for (int n = 0; n < frames; ++n) {
        const float lfo[2] = {driftLfo(phase, organic), driftLfo(phase + offset, organic)};
        phase += increment;
        if (phase >= twoPi) phase -= twoPi;
        float frequency[2];
        for (int c = 0; c < 2; ++c) frequency[c] = std::clamp(centre * exp2Float(2.0f * depth * lfo[c]), 20.0f, top);
        perFrame(n, frequency);
    }
}

} // namespace lumo::dsp

