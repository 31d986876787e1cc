#pragma once
// The sweep oscillator shared by the phaser, the flanger and the disperser,
// at a phase x in radians: sin(x) in Classic mode; in Organic mode
//   (sin(x) + 0.6 sin(1.618034 x + 1) + 0.4 sin(2.7182817 x + 2)) / 2,
// the extra terms at irrational ratios evaluated on the phase wrapped into
// 0..2 pi, so the sweep never repeats exactly within a cycle but stays within
// about +-1.
#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::dsp {

inline float driftLfo(float x, bool organic) {
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    if (x >= twoPi) x -= twoPi;
    if (!organic) return std::sin(x);
    return (std::sin(x) + 0.6f * std::sin(1.618034f * x + 1.0f) + 0.4f * std::sin(2.7182817f * x + 2.0f)) * 0.5f;
}

// The stereo frequency sweep of the phaser and the disperser. For each of the
// frames: both channels' sweep values (the right channel spread x pi behind
// the left), the phase advanced by rate Hz and wrapped, then each channel's
// frequency centre x 2^(2 depth lfo), clamped to 20 Hz..0.49 x the sample
// rate, handed to perFrame(frame index, const float (&frequency)[2]).
template <class PerFrame>
void sweepStereo(float& phase, double rate, double sampleRate, float spread, bool organic, float centre, float depth,
                 int frames, PerFrame&& perFrame) {
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    const float offset = spread * std::numbers::pi_v<float>;
    const float increment = static_cast<float>(rate * 2.0 * std::numbers::pi / sampleRate);
    const float top = static_cast<float>(0.49 * sampleRate);
    for (int n = 0; n < frames; ++n) {
        const float lfo[2] = {driftLfo(phase, organic), driftLfo(phase + offset, organic)};
        phase += increment;
        if (phase >= twoPi) phase -= twoPi;
        float frequency[2];
        for (int c = 0; c < 2; ++c) frequency[c] = std::clamp(centre * std::exp2(2.0f * depth * lfo[c]), 20.0f, top);
        perFrame(n, frequency);
    }
}

// One sweep per division at the tempo (Hz), or the free rate when either is
// not above 0.000001.
inline float syncedRate(float freeRate, float divisionBeats, double tempo) {
    if (divisionBeats > 0.000001f && tempo > 0.000001) return static_cast<float>(tempo / 60.0 / divisionBeats);
    return freeRate;
}

} // namespace lumo::dsp
