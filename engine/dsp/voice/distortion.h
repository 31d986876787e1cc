#pragma once
// The voice's distortion, one per voice, run on both main channels in turn.
// Shaping with g = 15 drive + 1 and u = g x:
//   soft-clip  tanh(u) / g
//   hard-clip  clamp(u, -1, 1) / g
//   fold-back  u reflected at +-1 until it lies in -1..1 (a triangle of
//              period 4), / g
//   bit-crush  x rounded to 1 / L steps, L = 252 (1 - drive) + 4 levels per unit
//   decimate   each sample held for 49 drive + 1 samples
// and a dry/wet mix that ramps linearly over 220 samples, whatever the sample
// rate, also across blocks. Drive below 0.001 leaves the signal untouched.
#include <cstdint>

namespace lumo::dsp {

// `DistortionMode` choices of dist_mode.
enum class DistortionMode : std::uint32_t { SoftClip = 0, HardClip = 1, FoldBack = 2, BitCrush = 3, Decimate = 4 };

// Fold-back in closed form: u reflected at +1 and -1 until it lies in -1..1.
// Exact for every finite u (the reflections of a float are exact).
float foldBack(float u);

// The linear dry/wet ramp of one channel.
struct MixSmoother {
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    std::int32_t remaining = 0;
    float lastSet = 0.0f;
    std::int32_t rampLength = 220;
    bool ready = false;

    // A new requested mix: ramps from where it is over rampLength samples.
    void setMix(float mix);
    // Jumps to the last requested mix.
    void snap();
    // Advances one sample.
    void tick() {
        if (remaining > 0) {
            current += step;
            if (--remaining == 0) current = target;
        }
    }
};

struct Distortion {
    std::uint32_t mode = 0;   // DistortionMode
    float drive = 0.0f;       // 0..1
    float mix = 1.0f;         // the dry/wet mix last set
    bool bypass = true;       // until the first block sets it
    MixSmoother smoothers[2]; // left, right
    float holdPhase[2] = {1.0f, 1.0f};
    float held[2] = {0.0f, 0.0f};

    // The block's settings from the working values of dist_mode, dist_drive,
    // dist_mix and dist_bypass; a changed mix starts both ramps. Audio thread.
    void setFromRows(float modeValue, float driveValue, float mixValue, float bypassValue);
    // Shapes n samples of one channel (0 left, 1 right) in place. Audio thread.
    void process(float* buffer, int n, std::uint32_t channel);
    // The voice's reset: both ramps snapped to the stored mix, the decimator
    // restarted.
    void reset();
};

} // namespace lumo::dsp
