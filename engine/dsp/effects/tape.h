#pragma once
// Tape: a pre-emphasis lifts the highs above about 2.7 kHz, a short line
// delays the signal by 10 ms modulated by wow (random smoothstep segments,
// up to 8 ms) and flutter (a 6 Hz sine with a jittered phase, up to 0.5 ms),
// then tanh saturation with bias, a DC blocker at 38 Hz, the exact inverse
// de-emphasis and a tone control (one-pole low-pass below 0.5, a high shelf
// of up to +6 dB at 4 kHz above it).
//
// Pre-emphasis, with f = exp(-2 pi 2724.6 / rate):
//   s[n] = f s[n-1] + (1 - f) x[n];   e[n] = x[n] + 0.7 (x[n] - s[n])
// De-emphasis, its inverse:
//   d[n] = (y[n] - f y[n-1] + 1.7 f d[n-1]) / (1 + 0.7 f)
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/effects/smoothed_mix.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace lumo::dsp {

// Each SIMD level's kernels of the tape and of its wobble (tape_kernels.h):
// a unit takes those of its level when it is given one.
struct TapeKernels;
struct TapeWobbleKernels;
const TapeKernels& tapeKernels(SimdLevel level);
const TapeWobbleKernels& tapeWobbleKernels(SimdLevel level);

// The wow and flutter modulation of the tape's delay, in samples. The editor's
// tape card builds its own from tapeFlutterSeed to draw the same motion.
struct TapeWobble {
    // The delay's largest swing from the wow and from the flutter at full
    // amount, the flutter's rate, and the wow's fastest pace from one segment
    // end to the next (units of its -1..1 range a second).
    static constexpr double kWowSeconds = 0.008;
    static constexpr double kFlutterSeconds = 0.0005;
    static constexpr double kFlutterHz = 6.0;
    static constexpr double kWowPace = 1.153;

    double sampleRate = 44100.0;
    float flutterIncrement = 0.0f;      // radians per sample, 6 Hz
    double secondsPerSample = 1.0 / 44100.0;
    float wow = 0.0f, flutter = 0.0f;   // 0..1
    float wowDepth = 0.0f;              // samples: 8 ms x wow
    float flutterDepth = 0.0f;          // samples: 0.5 ms x flutter
    float flutterPhase = 0.0f;          // radians, 0..2 pi: after the latest step
    // The flutter phase moves in groups of kGroup steps counted from the
    // seeding: flutterBase is the phase the group started at (0..2 pi),
    // flutterSum the sum of its first flutterCount terms, from -0 (adding to
    // -0 changes no term), and the phase after each step is flutterBase +
    // flutterSum wrapped; at the group's end that phase is the next group's
    // base. One rounding at the phase's size a step, none carried from step
    // to step, and the sums of a chunk's groups independent of each other.
    // seedGenerators starts a group at flutterPhase.
    static constexpr int kGroup = 8;
    float flutterBase = 0.0f;
    float flutterSum = -0.0f;
    int flutterCount = 0;
    std::uint32_t seed = 0;
    std::uint32_t flutterGenerator = 1; // xorshift32 states
    std::uint32_t wowGenerator = 1;
    double from = 0.0, to = 0.0;        // the wow segment's ends, -1..1
    // The progress 0..1 within the segment after the latest step: the
    // progress the segment (or the rate) started with, segmentStart, plus
    // segmentSteps x perSample, rounded once rather than summed step by step.
    double progress = 0.0;
    double segmentStart = 0.0;
    std::int64_t segmentSteps = 0;
    double duration = 1.0;              // seconds
    double perSample = 1.0 / 44100.0;   // secondsPerSample / duration

    void prepare(double rate);
    void setDepths(float wowAmount, float flutterAmount);
    // Generators from the seed, the first segment starting at 0.
    void seedGenerators(std::uint32_t newSeed);
    // The next wow segment: a new end uniform over -1..1 and at least 0.5 from
    // the old one, reached at (0.6 .. 1.0) x 1.153 units per second.
    void nextSegment();
    // Advances one sample and returns the modulation to add to the base delay.
    // [audio-thread]
    float step();
    // step() without its value. [audio-thread]
    void advance();
    // advance() `frames` times. [audio-thread]
    void advance(int frames);
    // step() for each of `frames` samples (at most kMaxSteps) into out.
    // [audio-thread]
    void steps(float* out, int frames);
    static constexpr int kMaxSteps = 64;

    // advance()'s flutter terms for whole chunks, made ahead for several
    // chunks at once (one chunk a lane of the generator): the terms of step i
    // of chunk j at terms[chunks i + j] (where `withTerms`: a chunk at rest
    // that starts a group needs only the sums), the sum of group g of chunk j
    // (a chunk's groups counted from its start) at groupSums[chunks g + j],
    // the generator at the start of chunk j at starts[j]; chunk `next` is the
    // one to take next.
    struct RestTerms {
        static constexpr int kMostChunks = 16;
        float terms[kMaxSteps * kMostChunks];
        float groupSums[kMaxSteps / kGroup * kMostChunks];
        std::uint32_t starts[kMostChunks + 1] = {};
        float increment = 0.0f;
        int chunks = 0;
        int next = 0;
        bool withTerms = false;
    };
    RestTerms restTerms;

    // The wow's smoothstep between the segment's ends at the progress, -1..1.
    double smoothWow() const;

    // The SIMD level (simd_level.h) the flutter terms are made at: from eight
    // lanes of the generator at AVX2 and above, else four (the rest's
    // look-ahead sixteen at AVX-512); the same floats.
    // Capped at what the processor runs; its kernels chosen here.
    void setSimdLevel(SimdLevel level);
    SimdLevel simdLevel() const { return simd_; }
    const TapeWobbleKernels& kernels() const { return *kernels_; }

private:
    SimdLevel simd_ = engineSimdLevel();
    const TapeWobbleKernels* kernels_ = &tapeWobbleKernels(simd_);
};

struct Tape {
    double sampleRate = 44100.0;
    std::vector<float> lineLeft, lineRight;
    std::int32_t lineLength = 0;  // 4 + 64 ms
    std::int32_t writeIndex = 0;
    float baseDelay = 441.0f;     // samples, 10 ms
    TapeWobble wobble;

    float emphasis = 0.0f;        // f
    float emphasisTerms[3] = {0.0f, 0.0f, 0.0f}; // 1 - f, 1 + 0.7 f, 1.7 f
    float preEmphasisStates[2] = {0.0f, 0.0f};
    float deEmphasisInput[2] = {0.0f, 0.0f};
    float deEmphasisOutput[2] = {0.0f, 0.0f};
    float dcCoefficient = 0.0f;   // R
    float dcInput[2] = {0.0f, 0.0f};
    float dcOutput[2] = {0.0f, 0.0f};
    float toneLowPassCoefficient = 1.0f;
    float toneLowPassStates[2] = {0.0f, 0.0f};
    Biquad::Coefficients toneShelf;
    Biquad::State toneShelfStates[2];
    float driveGain = 1.0f, makeUpGain = 1.0f;
    float tone = 0.5f;
    // The drive behind driveGain and makeUpGain (NaN: none yet), and the rate
    // the tone filters were designed for (0: none yet): the same settings
    // again change nothing.
    float designedDrive = std::numeric_limits<float>::quiet_NaN();
    double toneDesignedAt = 0.0;
    float bias = 0.0f;            // 0..0.3
    SmoothedMix mix{1.0f};
    bool inactive = true;

    void prepare(double rate);
    // The generators from the stored seed, lines and states cleared, the mix
    // ramp at rest.
    void reset();
    // A new seed from the engine's random streams: the generators start over.
    void setSeed(std::uint32_t seed);

    void setDrive(float drive);
    void setTone(float tone);

    float preEmphasis(float x, float& state) const;
    // The inverse of preEmphasis. Its sum is scaled by the reciprocal of
    // 1 + 0.7 f rather than divided by it: the division's latency would sit on
    // the recursion from one output to the next.
    float deEmphasis(float y, float& previousInput, float& previousOutput) const;
    float deEmphasisScale() const { return 1.0f / emphasisTerms[1]; }

    // In place on both channels. [audio-thread]
    void process(float* left, float* right, int frames);
    // process() on at most TapeWobble::kMaxSteps frames.
    void processChunk(float* left, float* right, int frames);
    // Silence instead of process: moves only what changes with time alone (see
    // silent_advance.h); lines and filter states keep what they hold.
    // [audio-thread]
    void advanceSilent(int frames);

    // The SIMD level (simd_level.h) of the tape and its wobble. A chunk runs
    // its stages compiled for SSE2, the saturation four frames at a time; from
    // AVX2 on compiled for AVX2, eight at a time; at AVX-512 a chunk that
    // reads its line straight runs its loop compiled for AVX-512, the same
    // operations per value with twice as many registers to keep them in and
    // the saturation sixteen lanes at a time. The same floats at every level.
    // Capped at what the processor runs; the level's kernels are chosen here,
    // once, and every chunk runs them.
    void setSimdLevel(SimdLevel level);
    SimdLevel simdLevel() const { return simd_; }
    const TapeKernels& kernels() const { return *kernels_; }

private:
    SimdLevel simd_ = engineSimdLevel();
    const TapeKernels* kernels_ = &tapeKernels(simd_);
};

struct Eq3;

// eq.process then tape.process on the same frames, the same floats; where
// both run compiled for AVX2 or above (the tape's chunkAfterEq kernel) and
// the tape reads its line straight, the equaliser's steps overlap the
// tape's own recursions. [audio-thread]
void processEqThenTape(Eq3& eq, Tape& tape, float* left, float* right, int frames);

// The tape's seed for an engine seed: the "tape-flutter" stream folded to 32
// bits (high XOR low, 0 kept).
std::uint32_t tapeFlutterSeed(std::uint64_t engineSeed);

} // namespace lumo::dsp
