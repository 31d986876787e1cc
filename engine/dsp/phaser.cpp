/*
 * Runs each channel through a chain of first-order all-pass stages whose corner frequency follows
 * an LFO, then blends the result with the input. Both channels share one phase, the right one
 * reading it shifted by spread. Filter memory, feedback and phase carry over between blocks until
 * reset clears them.
 */
#include "engine/dsp/phaser.h"

#include "engine/dsp/denormal.h"
#include "engine/dsp/drift_lfo.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace lumo::dsp {

void Phaser::prepare(double newRate) {
    sampleRate = newRate;
    mix.prepare(newRate);
    reset();
}

void Phaser::reset() {
    for (int c = 0; c < 2; ++c) {
        std::fill(std::begin(previousInputs[c]), std::end(previousInputs[c]), 0.0f);
        std::fill(std::begin(previousOutputs[c]), std::end(previousOutputs[c]), 0.0f);
        feedbackStates[c] = 0.0f;
    }
    phase = 0.0f;
}

void Phaser::process(float* left, float* right, int frames) {
    // Runs before the early return, so mix.begin() is called for skipped blocks too, while the
    // audio and phase stay untouched.
    mix.begin();
    if (inactive || frames <= 0 || mix.silent()) return;
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    const float offset = spread * std::numbers::pi_v<float>;
    const float increment = static_cast<float>(rate * 2.0 * std::numbers::pi / sampleRate);
    const bool isOrganic = organic != 0;
    const int count = std::clamp(stages, 2, kMaxStages);
    // Staying below half the sample rate keeps the tangent away from its pole at pi/2.
    const float top = static_cast<float>(0.49 * sampleRate);
    const float piOverRate = static_cast<float>(std::numbers::pi / sampleRate);
    float* io[2] = {left, right};
    for (int n = 0; n < frames; ++n) {
        const float lfo[2] = {driftLfo(phase, isOrganic), driftLfo(phase + offset, isOrganic)};
        phase += increment;
        if (phase >= twoPi) phase -= twoPi;
        float a[2];
        for (int c = 0; c < 2; ++c) {
            // With depth 1, an LFO value of 1 shifts the centre up two octaves: 1000 Hz becomes
            // 4000 Hz.
            const float f = std::clamp(centre * std::exp2(2.0f * depth * lfo[c]), 20.0f, top);
            const float t = std::tan(piOverRate * f);
            a[c] = (t - 1.0f) / (t + 1.0f);
        }
        // Drawn once per frame so both channels get the same mix.
        const float m = mix.next();
        for (int c = 0; c < 2; ++c) {
            const float x = io[c][n];
            float u = x + feedback * feedbackStates[c];
            float* xs = previousInputs[c];
            float* ys = previousOutputs[c];
            for (int s = 0; s < count; ++s) {
                // First-order all-pass: the level stays, the phase turns. The stage's input must
                // be stored before u becomes the input of the next stage.
                const float y = a[c] * u + xs[s] - a[c] * ys[s];
                xs[s] = flushTiny(u);
                ys[s] = flushTiny(y);
                u = y;
            }
            feedbackStates[c] = flushTiny(u);
            // At m = 1 this is the average of input and chain, so frequencies the chain inverts
            // cancel; at m = 0 it is the input.
            io[c][n] = x + ((u + x) * 0.5f - x) * m;
        }
    }
}

} // namespace lumo::dsp
