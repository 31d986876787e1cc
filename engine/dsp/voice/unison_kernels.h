#pragma once
// The unison oscillator's kernels at each SIMD level, chosen once where the
// oscillator is given its level (unisonKernels), so that a block runs its
// steps without asking for the level again. Every level's kernels give the
// same floats.
#include "engine/dsp/common/hot_call.h"
#include "engine/dsp/common/simd_level.h"

#include <cstdint>

namespace lumo::dsp {

struct UnisonOscillator;

namespace unison {

struct Reader;
struct WideGroups;

// Every entry takes the kernels' calling convention (hot_call.h).
struct UnisonKernels {
    // The increments of voices 0 .. count - 1 (incrementOf), and the drift's
    // move of them (moveDrift): one voice at a time, or four side by side.
    void(LUMO_HOT_CALL* increments)(const UnisonOscillator& o, std::int32_t count, float frequency, double rate,
                                    float* inc);
    void(LUMO_HOT_CALL* drift)(UnisonOscillator& o, std::int32_t count, float step, float amount);
    // The plain table reads' group kernels on eight lanes (AVX2) and on
    // sixteen (AVX-512); null where the level has none, and the four-lane
    // groups then take every read.
    const WideGroups* eight;
    const WideGroups* sixteen;
    // Where `eight` is set: rampFrames eight samples at a time, and both
    // sides times the norm eight samples at a time (returns how many).
    void(LUMO_HOT_CALL* rampFramesEight)(const Reader& r, std::int32_t i0, std::int32_t len, std::int32_t* frame,
                                         float* mix);
    std::int32_t(LUMO_HOT_CALL* scale)(float* left, float* right, std::int32_t n, float norm);
};

// Each level's entries, defined beside what they run.
LUMO_HOT_CALL void incrementsOne(const UnisonOscillator& o, std::int32_t count, float frequency, double rate,
                                 float* inc);
LUMO_HOT_CALL void driftOne(UnisonOscillator& o, std::int32_t count, float step, float amount);
LUMO_HOT_CALL void incrementsFour(const UnisonOscillator& o, std::int32_t count, float frequency, double rate,
                                  float* inc);
LUMO_HOT_CALL void driftFour(UnisonOscillator& o, std::int32_t count, float step, float amount);
LUMO_HOT_CALL void rampFramesEight(const Reader& r, std::int32_t i0, std::int32_t len, std::int32_t* frame,
                                   float* mix);
LUMO_HOT_CALL std::int32_t scaleEight(float* left, float* right, std::int32_t n, float norm);
extern const WideGroups kEightLaneGroups;
extern const WideGroups kSixteenLaneGroups;

} // namespace unison

} // namespace lumo::dsp
