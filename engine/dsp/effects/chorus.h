#pragma once
// Chorus with two modes that cross-fade into each other over 10 ms.
// Classic: two voices per channel read the channel's own line at
//   d = 7 ms + depth x 5 ms x sin(2 pi phase), phases a quarter cycle apart,
//   each voice at half level.
// Ensemble: three voices at 7, 13 and 21 ms, each swept by 1.5 ms at 0.5, 0.31
//   and 0.19 Hz, read from both lines and panned 0.7/0.3, 0.5/0.5, 0.3/0.7,
//   summed at a third.
// Reads are 4-point Catmull-Rom between the delay's two neighbouring samples.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/linear_ramp.h"
#include "engine/dsp/common/zeroed_pages.h"
#include "engine/dsp/effects/smoothed_mix.h"

#include <cstdint>
#include <vector>

namespace lumo::dsp {

// The chorus's kernels at each SIMD level (defined with them in chorus.cpp).
struct ChorusKernels;
const ChorusKernels& chorusKernels(SimdLevel level);

struct Chorus : KernelsByLevel<ChorusKernels, chorusKernels> {
    // Each line is a ring of lineLength samples held twice, one copy after the
    // other, with the ring's first kLineTail samples once more after them:
    // ring sample j lies at j, lineLength + j and (j < kLineTail) 2 lineLength
    // + j. Counted from lineLength, a read up to the whole ring behind a
    // position, or a few samples past the ring's end, finds its taps side by
    // side without a wrap.
    LineBuffer lineLeft, lineRight;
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
    static constexpr std::int32_t kLineTail = 16; // sixteen reads at a time reach 14 past the ring

    void prepare(double rate);
    void reset();

    // In place on both channels. [audio-thread]
    void process(float* left, float* right, int frames);
    // Silence instead of process: moves only what changes with time alone (see
    // silent_advance.h); lines and filter states keep what they hold.
    // [audio-thread]
    void advanceSilent(int frames);
    // Ring sample j (0 .. lineLength - 1) of each line, in every place it
    // lies. [audio-thread]
    void writeSample(std::int32_t j, float inL, float inR);

    // The SIMD level (simd_level.h) of the sweeps and reads: the classic
    // voices take four samples at a time at SSE2 (their sines on two-double
    // vectors), eight at AVX2 (four-double) and sixteen at AVX-512
    // (eight-double); the reads of both modes go as wide; the ensemble's
    // sines take four-double vectors from AVX2 on. The same floats at every
    // level. Capped at what the processor runs (KernelsByLevel).

private:
    static constexpr int kChunk = 64;
    // The call's delays in samples and phase steps, from the rate, depth and
    // blend it starts with.
    struct Sweep {
        float d1 = 0.0f;             // the classic voices' centre, 7 ms
        float delays[3] = {};        // the ensemble voices' centres
        float classicSweep = 0.0f;   // depth x 5 ms
        float ensembleSweep = 0.0f;  // 1.5 ms
        float classicInc = 0.0f;     // cycles per sample
        float ensembleInc[3] = {};   // radians per sample
        bool runClassic = false;     // the blend lets the mode be heard in this call
        bool runEnsemble = false;
        float lo = 2.0f, hi = 2.0f;  // the delays a 4-point read can take
    };
    // What process and advanceSilent do first: the mix's first-call jump,
    // then, when the unit runs, the cross-fade towards a newly chosen mode.
    // False when the call has nothing to do.
    bool beginCall(int frames);
    Sweep sweep() const;
    // The sweep's phase steps and the modes that run (runClassic,
    // runEnsemble, and the steps of the modes that run).
    void phaseSteps(Sweep& s) const;
    void processChunks(float* left, float* right, int frames, int chunk, const Sweep& s);
    // A ramp's next values over a chunk, into `values` as it moves. At rest it
    // gives its value on every step: the classic voices take that value
    // alone, and `values` is filled only for a pass that reads it.
    struct ChunkRamp {
        float* values;
        int len = 0;
        float value = 0.0f;
        bool resting = false;
        bool filled = false;

        ChunkRamp(LinearRamp& ramp, float* into, int length);
        // The values, filled at rest. [audio-thread]
        const float* all();
    };
    // The chunk's inputs into the lines; written[i] = the position of input i.
    void writeChunk(const float* inL, const float* inR, int len, std::int32_t* written);
    // The classic and the ensemble voices' wet sums, weighted by the blend b:
    // addClassic sets wet (0 + its sums), addEnsemble adds to it. With a mix
    // m (the classic voices alone), addClassic finishes the outputs itself,
    // out = (1 - m) out + m wet, leaving the wet sums unset, and returns true.
    bool addClassic(const Sweep& s, const std::int32_t* written, ChunkRamp& b, int len, float* wetL, float* wetR,
                    ChunkRamp* m, float* outL, float* outR);
    void addEnsemble(const Sweep& s, const std::int32_t* written, const float* b, int len, float* wetL, float* wetR);
};

} // namespace lumo::dsp
