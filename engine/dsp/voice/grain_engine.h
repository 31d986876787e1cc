#pragma once
// Grain cloud shared by the granular oscillators and the voice's texture.
//
// Grains start at density per second (at most one per output sample). Each
// reads the source from a start position with a per-grain step (source samples
// per output sample) through a Catmull-Rom read, under a Hann window
// w = 0.5 (1 - cos(2 pi age / length)) = cos^2(pi (age / length - 1/2)), the
// cosine by a quartic in (age / length - 1/2)^2 (off by less than 2e-7),
// panned by an equal-power pair. The sum
// is scaled by 1 / sqrt(max(1, density x size)), about one over the square root
// of the number of overlapping grains. The source is taken to sound middle C at
// its own rate, so a grain plays at frequency / 261.6256 of the source's pitch.
//
// Read positions and steps are fixed point with 32 fraction bits: a grain's
// position after k samples is exactly start + k step (wrapped), so a sample
// depends only on the grain's age, never on where a block began, and away from
// the source's ends four output samples are read at once (eight at the SIMD
// level AVX2 and above; the same floats either way). Positions wrap
// modulo the source length and are kept in 0..length (a source that got
// shorter since the last block included), so no index can leave the source
// whatever the settings, step or source rate. Sources longer than 2^30
// samples are read over their first 2^30.
#include "engine/dsp/common/avx2.h"

#include <array>
#include <cstdint>

namespace lumo::dsp {

// Pitch at which a grain source is taken to sound at its own rate (middle C).
inline constexpr float kGrainSourcePitch = 261.6256f;

struct GrainSettings {
    float density = 40.0f;     // grains per second
    float size = 120.0f;       // grain length, ms
    float position = 0.0f;     // start point, 0..1 of the source
    float spray = 0.2f;        // 0..1: random start offset and stereo spread
    float pitchJitter = 5.0f;  // cents, random per grain
    float reverse = 0.2f;      // probability 0..1 of a backwards grain
    float sprayScale = 1.0f;   // 0..1: the start offset's share of the source
};

// The grain loops at each SIMD level (defined with them in grain_engine.cpp).
struct GrainKernels;
const GrainKernels& grainKernels(SimdLevel level);

struct GrainEngine : KernelsByLevel<GrainKernels, grainKernels> {
    static constexpr int kGrainCount = 64;

    double rate = 44100.0;
    float spawnPhase = 0.0f;  // 0..1, a grain starts when it passes 1
    std::int32_t grainCount = 0;  // 64 once prepared; an unprepared engine is silent

    // The grain slots, one array per field for the loops that read them.
    std::array<bool, kGrainCount> active{};
    std::array<std::int64_t, kGrainCount> position{};  // read position, source samples x 2^32
    std::array<std::int64_t, kGrainCount> step{};      // source samples per output sample x 2^32
    std::array<std::int32_t, kGrainCount> age{}; // samples played
    std::array<std::int32_t, kGrainCount> length{};
    std::array<float, kGrainCount> gainLeft{};
    std::array<float, kGrainCount> gainRight{};
    // Rate and 64 idle grains. No allocation. A rate that is not finite and in
    // 1 kHz..10 MHz is taken as 44.1 kHz.
    void prepare(double sampleRate);
    // Every grain idle, spawn phase 0 (at note start and reset). Audio thread.
    void clear();
    // Writes n stereo samples (overwrites). The source is sourceLength samples
    // per channel at sourceRate; pass the same pointer twice for a mono source.
    // Silent unless sourceLength > 3, both pointers are set and sourceRate is
    // positive and finite. readCoefficients, when given for a mono source, are
    // the source's grainReadCoefficients: the grains read them instead of the
    // samples, to the same floats. Audio thread, no allocation.
    void render(float* outLeft, float* outRight, int n, const float* sourceLeft,
                const float* sourceRight, int sourceLength, double sourceRate, float frequency,
                const GrainSettings& settings, std::uint32_t& randomState,
                const float* readCoefficients = nullptr);

    int activeCount() const;

    // The SIMD level (simd_level.h) the grain loops run at (KernelsByLevel):
    // eight samples at a time from AVX2 on, else four; the same floats.
};

// The Catmull-Rom read of a mono source x of length > 3 samples, taken apart
// per sample i: out[4 i .. 4 i + 3] = a, b, c, x[i] of cubicInterpolate on the
// taps i - 1 .. i + 2 (wrapped around the source's ends), so a read at i + t is
// ((a t + b) t + c) t + x[i], the same float. A grain then loads one group of
// four per read instead of the taps and their sums. Writes 4 x length floats.
inline constexpr int kGrainReadCoefficients = 4;
void grainReadCoefficients(const float* x, std::int32_t length, float* out);

// The spawn phase's walk over output samples i .. n - 1, one step
// phase = float(double(phase) + step) per sample, stopped at the first sample
// whose phase reaches 1: returns that sample (phase then at or above 1) or n.
// Within one binade a step adds the same number of float units each time
// (unless the double sum falls exactly half way between two floats, where the
// even one wins), so the walk crosses a binade at once and gives the same
// floats as stepping sample by sample. step is finite and not negative.
int advanceSpawnPhase(float& phase, double step, int i, int n);

} // namespace lumo::dsp
