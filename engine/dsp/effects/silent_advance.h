#pragma once
// Helpers for the units' advanceSilent: the engine stops running the effect
// chain once everything in it has died away, and each unit then only moves
// what changes with time alone (phases, write positions, ramps, random
// streams) with the very operations its process loop uses, so that the
// first sound after the silence meets exactly the state an always-running
// chain would have.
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

// A ring position `count` steps of one on: start in 0..length-1, the result
// too. The lines themselves are left as they are: when the engine stops the
// chain they hold what the silence before wrote into them, zeros or residues
// below its quiet level, as an always-running chain's do.
inline std::int32_t ringAdvance(std::int32_t start, std::int32_t count, std::int32_t length) {
    if (length <= 0 || count <= 0) return start;
    return static_cast<std::int32_t>((static_cast<std::int64_t>(start) + count) % length);
}

} // namespace lumo::dsp
