#pragma once
// Chorus with two modes that cross-fade into each other over 10 ms.
// Classic: two voices per channel read the channel's own line at
//   d = 7 ms + depth x 5 ms x sin(2 pi phase), phases a quarter cycle apart,
//   each voice at half level.
// Ensemble: three voices at 7, 13 and 21 ms, each swept by 1.5 ms at 0.5, 0.31
//   and 0.19 Hz, read from both lines and panned 0.7/0.3, 0.5/0.5, 0.3/0.7,
//   summed at a third.
// Reads are 4-point Catmull-Rom between the delay's two neighbouring samples.
#include "engine/dsp/common/linear_ramp.h"
#include "engine/dsp/effects/smoothed_mix.h"

#include <cstdint>
#include <vector>

namespace lumo::dsp {

struct Chorus {
    std::vector<float> lineLeft, lineRight;
    std::int32_t lineLength = 0; // 8192 up to 192 kHz; longer above so the 22.5 ms reach fits
    std::int32_t writeIndex = 0;
    double sampleRate = 44100.0;
    SmoothedMix mix{0.3f};
    bool inactive = false;
    float classicPhases[4] = {0.0f, 0.25f, 0.5f, 0.75f}; // cycles
    float rate = 1.0f;  // Hz
    float depth = 0.5f; // 0..1
    float ensemblePhases[3] = {0.0f, 1.0471976f, 0.4487989f}; // radians
    std::uint32_t previousMode = 0;
    std::uint32_t mode = 0; // 0 classic, 1 ensemble
    LinearRamp blend;       // 0 all classic, 1 all ensemble
    // The sweeps' sines from the library's double std::sin and std::cos,
    // rounded to float, instead of sineOf and cosineOf: the reference the
    // renders are compared with. [test-only]
    bool exactSine = false;

    static constexpr std::int32_t kMinLineLength = 8192;

    void prepare(double rate);
    void reset();

    // In place on both channels. [audio-thread]
    void process(float* left, float* right, int frames);
    // Silence instead of process: moves only what changes with time alone (see
    // silent_advance.h); lines and filter states keep what they hold.
    // [audio-thread]
    void advanceSilent(int frames);

private:
    static constexpr int kChunk = 64;
    void processChunks(float* left, float* right, int frames, int chunk, float d1, const float* delays,
                       float classicSweep, float ensembleSweep, float classicInc, const float* ensembleInc,
                       bool runClassic, bool runEnsemble);
};

} // namespace lumo::dsp
