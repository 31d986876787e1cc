/*
 * Scales both channels by a looping gain curve, blended with unity gain by the smoothed mix.
 * process and advanceSilent both start with beginCall, which yields the phase step or nothing; on
 * nothing they return with audio and phase untouched. Both carry cyclePhase on to the next call.
 */
#include "engine/dsp/effects/volume_shaper.h"

#include "engine/dsp/common/divisions.h"
#include "engine/dsp/effects/silent_advance.h"

#include <cmath>

namespace lumo::dsp {

std::array<float, VolumeShaper::kShapeSize> VolumeShaper::fallingRamp() {
    std::array<float, kShapeSize> s{};
    for (int i = 0; i < kShapeSize; ++i) s[static_cast<std::size_t>(i)] = 1.0f - 2.0f * static_cast<float>(i) / 256.0f;
    return s;
}

void VolumeShaper::prepare(double rate) {
    sampleRate = rate;
    cyclePhase = 0.0;
    mix.prepare(rate);
}

void VolumeShaper::reset() {
    cyclePhase = 0.0;
    mix.rest();
}

float VolumeShaper::gainAt(double p) const {
    // Written negated so that NaN also falls back to entry 0, keeping the index cast defined.
    if (!(p >= 0.0 && p < 1.0)) p = 0.0;
    const double s = p * 256.0;
    const int i = static_cast<int>(s) & 255;
    const float a = shape[static_cast<std::size_t>(i)];
    const float b = shape[static_cast<std::size_t>((i + 1) & 255)];
    const float value = a + (b - a) * static_cast<float>(s - std::floor(s));
    // On the default ramp, p = 0.25 gives s = 64, value 0.5 and gain 0.75.
    return (value + 1.0f) * 0.5f;
}

std::optional<double> VolumeShaper::beginCall(int frames) {
    mix.begin();
    if (inactive || frames <= 0 || mix.silent()) return std::nullopt;
    const double beats = static_cast<double>(divisionBeats(static_cast<std::uint32_t>(division)));
    // With 2 beats per cycle, position 5 gives x = 2.5 and phase 0.5.
    if (beatPosition >= 0.0) {
        const double x = beatPosition / beats;
        cyclePhase = x - std::floor(x);
    }
    return tempo / 60.0 / beats / sampleRate;
}

void VolumeShaper::process(float* left, float* right, int frames) {
    const std::optional<double> step = beginCall(frames);
    if (!step) return;
    const double increment = *step;
    for (int n = 0; n < frames; ++n) {
        const double q = static_cast<double>(phaseOffset) + cyclePhase;
        const float g = gainAt(q - std::floor(q));
        const float m = mix.next();
        // At m = 0 the factor is 1, leaving the input unchanged.
        const float k = m * g + (1.0f - m);
        left[n] *= k;
        right[n] *= k;
        cyclePhase += increment;
        if (cyclePhase >= 1.0) cyclePhase -= std::floor(cyclePhase);
    }
}

void VolumeShaper::advanceSilent(int frames) {
    const std::optional<double> step = beginCall(frames);
    if (!step) return;
    const double increment = *step;
    mix.advance(frames);
    double p = cyclePhase;
    for (int left = frames; left > 0;) {
        left -= skipAdditions(p, increment, 1.0, left);
        if (left > 0) {
            // Steps one sample with the same wrap as process, so the loop advances even when
            // skipAdditions returns 0.
            p += increment;
            if (p >= 1.0) p -= std::floor(p);
            --left;
        }
    }
    cyclePhase = p;
}

} // namespace lumo::dsp
