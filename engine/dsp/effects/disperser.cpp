/*
 * Smears transients by running each channel through a chain of identical allpass sections whose
 * coefficients are recomputed every frame from the swept frequency. Settings are read straight
 * from the fields, while the sweep phase and section states carry over from block to block until
 * reset.
 */
#include "engine/dsp/effects/disperser.h"
#include "engine/dsp/common/float_functions.h"

#include "engine/dsp/common/denormal.h"
#include "engine/dsp/effects/silent_advance.h"
#include "engine/dsp/effects/stereo_sweep.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace lumo::dsp {

// Pinch is clamped first, so Q stays in 0.5..8; a pinch of 0.5 gives 2^2 / 2 = 2.
float Disperser::qForPinch(float pinch) { return exp2Float(4.0f * std::clamp(pinch, 0.0f, 1.0f)) * 0.5f; }

void Disperser::prepare(double newRate) { prepareSweptUnit(*this, newRate); }

void Disperser::reset() {
    resetSweptStates(phase, firstStates, secondStates);
    mix.rest();
}

void Disperser::process(float* left, float* right, int frames) {
    mix.begin();
    if (inactive || frames <= 0 || mix.silent()) return;
    // The clamp keeps s inside the state arrays.
    const int count = std::clamp(stages, 1, kMaxSections);
    const float radiansPerHz = static_cast<float>(2.0 * std::numbers::pi / sampleRate);
    const float twoQ = 2.0f * q;
    float* io[2] = {left, right};
    sweepStereo(phase, rate, sampleRate, spread, organic != 0, centre, depth, frames, [&](int n, const float (&f)[2]) {
        float a1[2], a2[2];
        for (int c = 0; c < 2; ++c) {
            const float w = radiansPerHz * f[c];
            const float alpha = sinFloat(w) / twoQ;
            const float k = 1.0f / (1.0f + alpha);
            a1[c] = -2.0f * cosFloat(w) * k;
            a2[c] = (1.0f - alpha) * k;
        }
        // Taken once per frame, outside the channel loop, so both channels share one mix value.
        const float m = mix.next();
        for (int c = 0; c < 2; ++c) {
            const float x = io[c][n];
            float y = x;
            float* s1 = firstStates[c];
            float* s2 = secondStates[c];
            for (int s = 0; s < count; ++s) {
                const float out = a2[c] * y + s1[s];
                // Transposed direct form II: factoring out a1 and a2 leaves two multiplications
                // per section.
                s1[s] = flushTiny((y - out) * a1[c] + s2[s]);
                s2[s] = flushTiny(y - a2[c] * out);
                y = out;
            }
            // At m = 0.5, frequencies the chain has turned by half a cycle cancel against the
            // input.
            io[c][n] = x + (y - x) * m;
        }
    });
}

void Disperser::advanceSilent(int frames) { advanceSweptUnitSilent(*this, frames); }

} // namespace lumo::dsp
