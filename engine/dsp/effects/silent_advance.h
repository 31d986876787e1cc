#pragma once
// Helpers for the units' advanceSilent: the engine stops running the effect
// chain once everything in it has died away, and each unit then only moves
// what changes with time alone (phases, write positions, ramps, random
// streams) with the very operations its process loop uses, so that the
// first sound after the silence meets exactly the state an always-running
// chain would have.
#include <algorithm>
#include <cstdint>

namespace lumo::dsp {

// `frames` steps of: phase += increment, minus one period once it is reached.
inline void advanceWrappedPhase(float& phase, float increment, float period, int frames) {
    float p = phase;
    for (int i = 0; i < frames; ++i) {
        p += increment;
        if (p >= period) p -= period;
    }
    phase = p;
}

// Writes zeros into `count` entries of a ring line from index `start` on,
// wrapping, as `count` samples of silence written one per step would; returns
// the index after the last one written (start and the result in 0..length-1).
inline std::int32_t writeSilence(float* line, std::int32_t length, std::int32_t start, std::int32_t count) {
    if (length <= 0 || count <= 0) return start;
    if (count >= length) {
        std::fill(line, line + length, 0.0f);
        return static_cast<std::int32_t>((static_cast<std::int64_t>(start) + count) % length);
    }
    const std::int32_t first = std::min(count, length - start);
    std::fill(line + start, line + start + first, 0.0f);
    std::fill(line, line + (count - first), 0.0f);
    const std::int32_t end = start + count;
    return end >= length ? end - length : end;
}

} // namespace lumo::dsp
