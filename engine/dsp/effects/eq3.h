#pragma once
// Three-band equaliser: a low shelf at 200 Hz and a high shelf at 4 kHz (shelf
// slope 1) around a peak at 1 kHz with Q 1, all from the cookbook formulas in
// single precision, each band -12..+12 dB. There is no dry/wet mix: when all
// three gains are within 0.1 dB of 0 the dispatcher skips the unit instead.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/biquad.h"

namespace lumo::dsp {

struct Eq3;

// The equaliser's pipeline at each SIMD level (eq3_wide.h): from AVX2 on the
// three sections of both channels run on eight lanes compiled for AVX2, else
// on two four-lane registers; the same floats.
struct Eq3Kernels {
    void (*process)(Eq3& eq, float* left, float* right, int frames);
    // Whether the tape's chunk may take the equaliser's steps in its own
    // loop, compiled for AVX2 or above (processEqThenTape): from AVX2 on.
    bool joinsTapeChunk;
};
const Eq3Kernels& eq3Kernels(SimdLevel level);

struct Eq3 : KernelsByLevel<Eq3Kernels, eq3Kernels> {
    double sampleRate = 44100.0;
    float lowGain = 0.0f;  // dB
    float midGain = 0.0f;  // dB
    float highGain = 0.0f; // dB
    float midFrequency = 1000.0f;
    bool inactive = true;

    Biquad::Coefficients lowShelf, peak, highShelf; // identity until designed
    // What the sections were last designed for (no design yet: rate 0).
    struct Design {
        double rate = 0.0;
        float low = 0.0f, mid = 0.0f, high = 0.0f, midFrequency = 0.0f;
    } designed;
    Biquad::State states[2][3];                     // [channel][section]

    static constexpr float kLowShelfHz = 200.0f;
    static constexpr float kHighShelfHz = 4000.0f;

    // The three sections from the rate, the gains and the mid frequency.
    void updateCoefficients();
    // New gains; sections designed for the same gains, rate and mid frequency
    // stay as they are (the design would give the same coefficients).
    void setGains(float lowDb, float midDb, float highDb);

    void prepare(double rate);
    void reset();

    // In place on both channels. [audio-thread]
    void process(float* left, float* right, int frames);
    // Nothing in the equaliser moves with time alone (silent_advance.h).
    // [audio-thread]
    void advanceSilent(int) {}
};

} // namespace lumo::dsp
