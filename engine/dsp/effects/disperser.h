#pragma once
// Disperser: 1..32 identical second-order allpass sections around a swept
// centre f = centre x 2^(2 depth lfo), Q = 0.5 .. 8 from the pinch:
//   H(z) = (a2 + a1 z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2),
//   a1 = -2 cos(w) / (1 + alpha), a2 = (1 - alpha) / (1 + alpha), alpha = sin(w) / 2Q.
// Magnitude stays 1 at every frequency; only the group delay around the
// centre grows with the section count, which smears transients into chirps.
#include "engine/dsp/effects/smoothed_mix.h"

#include <cstdint>

namespace lumo::dsp {

struct Disperser {
    static constexpr int kMaxSections = 32;

    double sampleRate = 44100.0;
    float firstStates[2][kMaxSections] = {};
    float secondStates[2][kMaxSections] = {};
    float phase = 0.0f;    // radians
    float rate = 0.0f;     // Hz
    float depth = 0.3f;    // 0..1
    float centre = 800.0f; // Hz
    std::int32_t stages = 12;
    float q = 2.0f;        // 0.5..8
    float spread = 0.3f;
    std::uint32_t organic = 0;
    SmoothedMix mix{1.0f};
    bool inactive = true;

    // Q from the pinch (0..1): 2^(4 pinch) / 2.
    static float qForPinch(float pinch);

    void prepare(double rate);
    void reset();

    // In place on both channels. [audio-thread]
    void process(float* left, float* right, int frames);
    // Silence instead of process: moves only what changes with time alone (see
    // silent_advance.h); lines and filter states keep what they hold.
    // [audio-thread]
    void advanceSilent(int frames);
};

} // namespace lumo::dsp
