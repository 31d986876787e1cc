#pragma once
// Auto-filter: a resonant two-pole low-pass (trapezoidal state-variable filter)
// swept by its own sine oscillator. The cutoff is 100 x 100^p Hz (100 Hz at
// p = 0, 10 kHz at p = 1) with p = position + depth x sin(2 pi phase) limited
// to 0..1; Q runs from 0.707 to 8 as 0.707 x 11.315417^reso. Coefficients are
// recomputed every 16 samples (a tangent and a power), the count running
// across calls. The mix is used as it comes, without smoothing.
#include <cstdint>

namespace lumo::dsp {

struct AutoFilter {
    double sampleRate = 44100.0;
    bool inactive = true;
    float position = 0.5f; // 0..1
    float rate = 0.0f;     // Hz of the sweep
    float depth = 0.5f;    // 0..1
    float mix = 1.0f;      // 0..1
    float reso = 0.3f;     // 0..1

    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float ic1[2] = {0.0f, 0.0f};
    float ic2[2] = {0.0f, 0.0f};
    float phase = 0.0f;          // 0..1
    std::int32_t countdown = 0;  // samples until the coefficients are due

    static constexpr std::int32_t kCoefficientInterval = 16;

    // The last coefficient update that fell due while the unit advanced in
    // silence, with the phase and settings it was due at; made when sound
    // returns, so the coefficients are those an always-running unit holds.
    struct DueUpdate {
        bool pending = false;
        float phase = 0.0f, position = 0.0f, depth = 0.0f, reso = 0.0f, rate = 0.0f;
    };
    DueUpdate dueUpdate;

    void prepare(double rate);
    void reset();
    // The coefficients for the current phase and settings.
    void updateCoefficients();

    // In place on both channels. [audio-thread]
    void process(float* left, float* right, int frames);
    // Silence instead of process: moves only what changes with time alone (see
    // silent_advance.h); lines and filter states keep what they hold.
    // [audio-thread]
    void advanceSilent(int frames);
};

} // namespace lumo::dsp
