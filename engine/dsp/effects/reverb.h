#pragma once
// Mono-in, stereo-out reverb: a pre-delay feeds four parallel combs whose
// loops are damped by a one-pole low-pass (coefficient = damp) and freed of
// content below about 55 Hz; the combs' average is diffused by two allpasses
// (gain 0.7) per output channel. The loop gain is 0.7 + 0.28 size (0.85 +
// 0.14 size with the four-times-longer combs of long mode). A shimmer path
// pitch-shifts the comb sum with a two-grain shifter and feeds it back into
// the combs; a gate keyed to the dry input can chop the tail.
//
// Every comb decays by the loop gain per pass of its own length, so the tail
// falls by 60 dB in 3 D / (rate x -log10 fb) seconds for the longest comb D
// (reverbDecaySeconds).
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/zeroed_pages.h"
#include "engine/dsp/effects/smoothed_mix.h"

#include <cstdint>
#include <vector>

namespace lumo::dsp {

// Two grains of L = 50 ms (at least 64 samples), half a grain apart, read a
// 4L line at a delay that changes by (1 - ratio) per sample, so each grain
// plays the line at the ratio's speed; Hann windows cross-fade the grains.
struct PitchShifter {
    double sampleRate = 44100.0;
    std::int32_t grainLength = 2205;
    std::int32_t lineLength = 8820;
    std::int32_t writeIndex = 0;
    float ratio = 2.0f;
    LineBuffer line;
    std::int32_t counters[2] = {0, 1102};

    void prepare(double rate);
    void reset();
    // One input sample in, the shifted sample out. [audio-thread]
    float tick(float x);
    // `frames` ticks of silence, their output unused. [audio-thread]
    void advanceSilent(int frames);
};

struct Reverb;

// The reverb's passes without shimmer at each SIMD level (reverb_chunk.h):
// compiled for AVX2 from AVX2 on, else for SSE2; the same floats. One chunk
// of at most reverb_chunk::kChunk frames.
struct ReverbKernels {
    void (*runWithoutShimmer)(Reverb& r, float* left, float* right, int m, float fb, float send);
};
const ReverbKernels& reverbKernels(SimdLevel level);

struct Reverb : KernelsByLevel<ReverbKernels, reverbKernels> {
    static constexpr std::int32_t kNormalLengths[4] = {1559, 1613, 1493, 1423}; // at 44.1 kHz
    static constexpr std::int32_t kLongLengths[4] = {6203, 6421, 5953, 5701};
    static constexpr std::int32_t kAllpassLengths[4] = {227, 557, 337, 443};

    LineBuffer combLines[4]; // sized for the long lengths
    std::int32_t combLengths[4] = {1559, 1613, 1493, 1423};
    std::int32_t normalLengths[4] = {1559, 1613, 1493, 1423};
    std::int32_t longLengths[4] = {6203, 6421, 5953, 5701};
    std::int32_t combIndices[4] = {0, 0, 0, 0};
    float dampingStates[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float lowCutStates[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float lowCutCoefficient = 1.0f;
    bool longMode = false;

    LineBuffer allpassLines[4]; // A, B (left), C, D (right)
    std::int32_t allpassIndices[4] = {0, 0, 0, 0};

    LineBuffer preDelayLine;
    std::int32_t preDelaySize = 0;
    std::int32_t preDelayWrite = 0;
    std::int32_t preDelaySamples = 0;
    float preDelayMs = 0.0f;

    double sampleRate = 44100.0;
    float size = 0.5f;
    float damp = 0.5f;
    SmoothedMix mix{0.2f};
    bool inactive = true;

    PitchShifter shifter;
    float shimmerFeedback = 0.0f;
    float shimmerLowCutState = 0.0f;
    float shimmerLowCutCoefficient = 1.0f;
    float shimmerAmount = 0.0f;
    float shimmerPitch = 12.0f; // semitones
    float shimmerDamp = 0.5f;

    float gate = 0.0f;
    float envelope = 0.0f;
    float gateGain = 0.0f;
    float attackCoefficient = 1.0f, releaseCoefficient = 1.0f, openCoefficient = 1.0f, closeCoefficient = 1.0f;

    void prepare(double rate);
    void reset();

    // Switches the comb lengths in use; each index wraps into its new length.
    void setLongMode(bool on);
    // 0..100 ms; the delay in samples is limited to the line.
    void setPreDelay(float ms);
    // -24..24 semitones.
    void setShimmerPitch(float semitones);
    // Loop gain of the combs for a size.
    static float loopGain(float size, bool longMode);

    // In place on both channels. [audio-thread]
    void process(float* left, float* right, int frames);
    // Silence instead of process: moves the pre-delay, comb and all-pass
    // positions and the shimmer's phase as process would (silent_advance.h);
    // the lines keep what they hold. [audio-thread]
    void advanceSilent(int frames);
};

// Seconds for the reverb's tail to fall by 60 dB: the pre-delay plus
// 3 D / -log10(fb), D the longest comb in seconds (1613 or 6421 samples at
// 44.1 kHz) and fb the loop gain for the size. Capped at 15 s. The loops'
// low cut and damping only shorten the real tail, so hosts that stop
// processing after this long cut nothing audible. The engine's tail estimate
// uses it.
float reverbDecaySeconds(float size, bool longMode, float preDelayMs);

} // namespace lumo::dsp
