#pragma once
// Volume shaper: a drawn gain curve of 256 points (each -1..1, read as a gain
// of (v + 1) / 2, so -1 is silence and 1 full level) played once per cycle of
// a tempo division and locked to the host's beat: at every sub-block with a
// host position the cycle phase is frac(beat / division beats), so the curve
// restarts on every multiple of the division counted from the host's beat 0.
// Without a position it runs on at the last known tempo. Between points the
// curve is read linearly, wrapping from entry 255 to entry 0.
#include "engine/dsp/effects/smoothed_mix.h"

#include <array>
#include <cstdint>
#include <optional>

namespace lumo::dsp {

struct VolumeShaper {
    static constexpr int kShapeSize = 256;

    double sampleRate = 44100.0;
    double tempo = 120.0;        // BPM, the last positive tempo
    double beatPosition = -1.0;  // host beats at the sub-block start; negative when unknown
    std::int32_t division = 0;   // 0..12, a note division
    float phaseOffset = 0.0f;    // 0..1
    SmoothedMix mix{0.0f};
    bool inactive = true;
    double cyclePhase = 0.0;     // 0..1
    std::array<float, kShapeSize> shape = fallingRamp();

    // The default curve: entry i = 1 - 2i / 256, full level falling to silence.
    static std::array<float, kShapeSize> fallingRamp();

    void prepare(double rate);
    void reset();

    // Gain of the curve at a cycle position p (0..1), before the mix.
    float gainAt(double p) const;

    // In place on both channels. [audio-thread]
    void process(float* left, float* right, int frames);
    // Silence instead of process: moves only what changes with time alone (see
    // silent_advance.h); lines and filter states keep what they hold.
    // [audio-thread]
    void advanceSilent(int frames);

private:
    // What both calls do first: the mix's first-call jump, then, unless the
    // unit is inactive or its mix silent, the cycle locked to the host's beat.
    // Returns the cycle's step per sample, or nothing when there is nothing
    // to move.
    std::optional<double> beginCall(int frames);
};

} // namespace lumo::dsp
