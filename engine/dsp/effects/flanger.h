#pragma once
// Flanger: a swept delay of C x (1 + depth x lfo) samples, C the manual delay
// (0.1..10 ms), fed back into its own line, averaged with the dry signal:
//   y = x + ((x + d) / 2 - x) x mix,   line <- x + feedback x d
// so notches fall at odd multiples of 1 / (2 delay). Below two samples the
// line is read linearly, from two samples on by Catmull-Rom. Through-zero
// mode takes the dry path from the line at the centre delay instead, so the
// swept tap crosses zero delay relative to it (the output is then late by the
// centre delay). The mix is used as it comes, without smoothing.
#include <cstdint>
#include <vector>

namespace lumo::dsp {

struct Flanger {
    double sampleRate = 44100.0;
    std::vector<float> lineLeft, lineRight;
    std::int32_t lineLength = 0; // 4 + 32 ms
    std::int32_t writeIndex = 0;
    float phase = 0.0f;     // radians
    float rate = 0.5f;      // Hz
    float depth = 0.5f;     // 0..1
    float manual = 1.5f;    // ms
    float feedback = 0.0f;  // -0.95..0.95
    bool throughZero = false;
    float spread = 0.5f;
    std::uint32_t organic = 0;
    float mix = 0.5f;
    bool inactive = true;

    // The sweep's value at a phase (see drift_lfo.h).
    static float driftLfo(float phase, std::uint32_t organic);
    // The line at a delay of d samples (1 .. N - 2) behind the write index.
    static float read(const float* line, std::int32_t length, std::int32_t writeIndex, float d);

    void prepare(double rate);
    void reset();

    // In place on both channels. [audio-thread]
    void process(float* left, float* right, int frames);
    // Silence instead of process: moves only what changes with time alone (see
    // silent_advance.h); lines and filter states keep what they hold.
    // [audio-thread]
    void advanceSilent(int frames);
};

} // namespace lumo::dsp
