/*
 * Filters a stereo block in place, with one set of coefficients for both channels and separate
 * integrator states per channel. The countdown and phase carry over between calls, so block sizes
 * don't shift the update grid. In silence only these two move, and the newest due update is noted
 * for the next process call to compute.
 */
#include "engine/dsp/effects/auto_filter.h"

#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/sine_run.h"
#include "engine/dsp/effects/silent_advance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::dsp {

void AutoFilter::prepare(double newRate) {
    sampleRate = newRate;
    phase = 0.0f;
    countdown = 0;
    dueUpdate.pending = false;
}

void AutoFilter::reset() {
    ic1[0] = ic1[1] = ic2[0] = ic2[1] = 0.0f;
    phase = 0.0f;
    countdown = 0;
    dueUpdate.pending = false;
}

void AutoFilter::updateCoefficients() {
    // At 0.001 Hz or slower the sweep counts as zero, wherever the phase stands, and the cutoff
    // rests at position.
    const double lfo = rate > 0.001f ? std::sin(2.0 * std::numbers::pi * phase) : 0.0;
    const double p = std::clamp(position + depth * lfo, 0.0, 1.0);
    const double r = std::clamp(static_cast<double>(reso), 0.0, 1.0);
    const double cutoff = 100.0 * std::pow(100.0, p);
    // The 0.49 limit keeps the tangent's angle below a quarter turn, where it would blow up.
    const double g = tanBelowQuarterTurn(std::numbers::pi * std::clamp(cutoff, 1.0, 0.49 * sampleRate) / sampleRate);
    const double q = std::max(0.01, 0.707 * std::pow(11.315417, r));
    const double k = 1.0 / q;
    const double c1 = 1.0 / (1.0 + g * (g + k));
    a1 = static_cast<float>(c1);
    a2 = static_cast<float>(g * c1);
    a3 = static_cast<float>(g * g * c1);
}

void AutoFilter::process(float* left, float* right, int frames) {
    if (inactive || frames <= 0) return;
    // Settings may have changed since the noted update, so its values are swapped in for the
    // computation and the current ones restored.
    if (dueUpdate.pending) {
        const DueUpdate now{false, phase, position, depth, reso, rate};
        phase = dueUpdate.phase;
        position = dueUpdate.position;
        depth = dueUpdate.depth;
        reso = dueUpdate.reso;
        rate = dueUpdate.rate;
        updateCoefficients();
        phase = now.phase;
        position = now.position;
        depth = now.depth;
        reso = now.reso;
        rate = now.rate;
        dueUpdate.pending = false;
    }
    const float inc = static_cast<float>(rate / sampleRate);
    float* io[2] = {left, right};
    for (int i = 0; i < frames; ++i) {
        if (countdown <= 0) {
            updateCoefficients();
            countdown = kCoefficientInterval;
        }
        for (int c = 0; c < 2; ++c) {
            const float x = io[c][i];
            const float t = x - ic2[c];
            const float band = a1 * ic1[c] + a2 * t;
            const float low = ic2[c] + a2 * ic1[c] + a3 * t;
            // Trapezoidal integrator step: the new state is twice the output less the old state.
            ic1[c] = flushTiny(2.0f * band - ic1[c]);
            ic2[c] = flushTiny(2.0f * low - ic2[c]);
            io[c][i] = (1.0f - mix) * x + mix * low;
        }
        phase += inc;
        if (phase >= 1.0f) phase -= 1.0f;
        --countdown;
    }
}

void AutoFilter::advanceSilent(int frames) {
    if (inactive || frames <= 0) return;
    const float inc = static_cast<float>(rate / sampleRate);
    // Between two coefficient updates the phase only steps.
    for (int i = 0; i < frames;) {
        if (countdown <= 0) {
            // Overwriting an earlier note loses nothing, as coefficients depend only on these
            // values.
            dueUpdate = DueUpdate{true, phase, position, depth, reso, rate};
            countdown = kCoefficientInterval;
        }
        // With countdown 5 and 40 frames the runs are 5, 16, 16 and 3, leaving countdown at 13.
        const int run = std::min(countdown, frames - i);
        advanceWrappedPhase(phase, inc, 1.0f, run);
        countdown -= run;
        i += run;
    }
}

} // namespace lumo::dsp
