#pragma once
// Three-band saturator. Two fourth-order Linkwitz-Riley crossovers (each a
// Butterworth section run twice) split the input into low, mid and high; the
// low band then passes an allpass with the high crossover's poles so that the
// three bands sum back to an allpass of the input (flat magnitude). Each band
// is saturated by its own drive d:
//   u = b (1 + 3d exp(-|b| / 0.1)), knee at 0.5 with slope 1/(3d + 1) above,
//   s = tanh((15d + 1) u) / tanh(15d + 1)
// and only the difference s - b, high-passed at the band's lower edge (8 Hz
// for the low band), is blended back by the band's mix, so saturation adds
// harmonics without moving the band's own low end.
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/effects/smoothed_mix.h"

namespace lumo::dsp {

struct MultibandSat {
    double sampleRate = 44100.0;
    float lowCrossover = 200.0f;   // Hz, the frequency the low designs were made for
    float highCrossover = 4000.0f; // Hz

    Biquad::Coefficients lowLowPass, lowHighPass, highLowPass, highHighPass, subsonicHighPass, phaseAllpass;

    // Per channel: two stages of each crossover filter, the allpass, and two
    // stages of each band's saturation high-pass.
    struct Channel {
        Biquad::State lowLp[2], lowHp[2], highLp[2], highHp[2];
        Biquad::State allpass;
        Biquad::State satFilter[3][2];
    };
    Channel channels[2];

    float drive[3] = {0.0f, 0.0f, 0.0f};   // low, mid, high; 0..1
    float bandMix[3] = {1.0f, 1.0f, 1.0f}; // 0..1
    SmoothedMix mix{0.0f};
    bool inactive = false;

    MultibandSat();

    void designLowCrossover();
    void designHighCrossover();
    // Redesigns only the crossover whose frequency changed.
    void setCrossovers(float lowHz, float highHz);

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
