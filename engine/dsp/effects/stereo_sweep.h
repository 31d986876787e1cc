#pragma once
// The stereo frequency sweep of the phaser and the disperser. For each of the
// frames: both channels' sweep values (the right channel spread x pi behind
// the left), the phase advanced by rate Hz and wrapped, then each channel's
// frequency centre x 2^(2 depth lfo), clamped to 20 Hz..0.49 x the sample
// rate, handed to perFrame(frame index, const float (&frequency)[2]).
#include "engine/dsp/effects/drift_lfo.h"
#include "engine/dsp/effects/silent_advance.h"
#include "engine/dsp/common/float_functions.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace lumo::dsp {

// A swept unit's prepare: the rate, its mix ramp, then its own reset.
template <class Unit>
void prepareSweptUnit(Unit& unit, double rate) {
    unit.sampleRate = rate;
    unit.mix.prepare(rate);
    unit.reset();
}

// Every channel's filter states zeroed, each of `states` an array of
// per-channel arrays; the sweep starts again from phase 0.
template <class... States>
void resetSweptStates(float& phase, States&... states) {
    for (int c = 0; c < 2; ++c) (std::fill(std::begin(states[c]), std::end(states[c]), 0.0f), ...);
    phase = 0.0f;
}

// The sweep phase's step per frame, radians.
inline float sweepIncrement(double rate, double sampleRate) {
    return static_cast<float>(rate * 2.0 * std::numbers::pi / sampleRate);
}

// A swept unit's advanceSilent: its mix ramp and the sweep's phase move as
// its process would move them.
template <class Unit>
void advanceSweptUnitSilent(Unit& unit, int frames) {
    unit.mix.begin();
    if (unit.inactive || frames <= 0 || unit.mix.silent()) return;
    unit.mix.advance(frames);
    advanceWrappedPhase(unit.phase, sweepIncrement(unit.rate, unit.sampleRate), 2.0f * std::numbers::pi_v<float>,
                        frames);
}

template <class PerFrame>
void sweepStereo(float& phase, double rate, double sampleRate, float spread, bool organic, float centre, float depth,
                 int frames, PerFrame&& perFrame) {
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    const float offset = spread * std::numbers::pi_v<float>;
    const float increment = sweepIncrement(rate, sampleRate);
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

