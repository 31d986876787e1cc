#pragma once
// Phaser: 2..12 first-order allpass stages with feedback around them, all at
// one swept frequency f = centre x 2^(2 depth lfo) (two octaves either way,
// held within 20 Hz .. 0.49 x rate):
//   a = (tan(pi f / rate) - 1) / (tan(pi f / rate) + 1)
//   y = a u + u[n-1] - a y[n-1]                (each stage)
//   u0 = x + feedback x (last stage's previous output)
// The wet signal is (chain + x) / 2, so each stage pair adds one notch; with
// 4k + 2 stages one notch sits exactly at the sweep frequency. The right
// channel's sweep runs spread x pi behind the left's.
#include "engine/dsp/effects/smoothed_mix.h"

#include <cstdint>

namespace lumo::dsp {

struct Phaser {
    static constexpr int kMaxStages = 12;

    double sampleRate = 44100.0;
    float previousInputs[2][kMaxStages] = {};
    float previousOutputs[2][kMaxStages] = {};
    float feedbackStates[2] = {0.0f, 0.0f};
    float phase = 0.0f;     // radians
    float rate = 0.5f;      // Hz
    float depth = 0.5f;     // 0..1
    float centre = 1000.0f; // Hz
    float feedback = 0.0f;  // -0.95..0.95
    std::int32_t stages = 6;
    float spread = 0.5f;
    std::uint32_t organic = 0;
    SmoothedMix mix{0.5f};
    bool inactive = true;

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
