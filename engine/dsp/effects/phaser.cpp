/*
 * Runs each channel through a chain of first-order allpass stages, tuned per frame to the
 * frequency sweepStereo supplies, and blends the result with the input. The stage memories and
 * feedbackStates carry the sound from block to block; reset clears them together with the phase.
 */
#include "engine/dsp/effects/phaser.h"

#include "engine/dsp/common/denormal.h"
#include "engine/dsp/effects/silent_advance.h"
#include "engine/dsp/effects/stereo_sweep.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace lumo::dsp {

void Phaser::prepare(double newRate) { prepareSweptUnit(*this, newRate); }

void Phaser::reset() {
    resetSweptStates(phase, previousInputs, previousOutputs);
    feedbackStates[0] = feedbackStates[1] = 0.0f;
    mix.rest();
}

void Phaser::process(float* left, float* right, int frames) {
    mix.begin();
    if (inactive || frames <= 0 || mix.silent()) return;
    // Keeps the stage loop inside the state arrays, which hold kMaxStages per channel.
    const int count = std::clamp(stages, 2, kMaxStages);
    const float piOverRate = static_cast<float>(std::numbers::pi / sampleRate);
    float* io[2] = {left, right};
    sweepStereo(phase, rate, sampleRate, spread, organic != 0, centre, depth, frames, [&](int n, const float (&f)[2]) {
        float a[2];
        for (int c = 0; c < 2; ++c) {
            const float t = std::tan(piOverRate * f[c]);
            // 1000 Hz at a rate of 44100 gives t = 0.0714 and a = -0.867.
            a[c] = (t - 1.0f) / (t + 1.0f);
        }
        const float m = mix.next();
        for (int c = 0; c < 2; ++c) {
            const float x = io[c][n];
            // feedbackStates still holds the previous frame's chain output; this one-sample delay
            // makes the loop computable.
            float u = x + feedback * feedbackStates[c];
            float* xs = previousInputs[c];
            float* ys = previousOutputs[c];
            for (int s = 0; s < count; ++s) {
                const float y = a[c] * u + xs[s] - a[c] * ys[s];
                xs[s] = flushTiny(u);
                ys[s] = flushTiny(y);
                u = y;
            }
            feedbackStates[c] = flushTiny(u);
            io[c][n] = x + ((u + x) * 0.5f - x) * m;
        }
    });
}

void Phaser::advanceSilent(int frames) { advanceSweptUnitSilent(*this, frames); }

} // namespace lumo::dsp
