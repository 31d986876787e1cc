/*
 * Settles the engine's vector width once and keeps it for the process. The processor's feature
 * bits set a ceiling, and the environment text is matched against the level names and honoured
 * only up to that ceiling. Both results live in function-local statics, so changing the variable
 * after the first call has no effect.
 */
#include "engine/dsp/common/simd_level.h"

#include "engine/dsp/common/avx2.h"

#include <algorithm>
#include <cstdlib>

namespace lumo::dsp {

const char* simdLevelName(SimdLevel level) {
    switch (level) {
    case SimdLevel::Avx512: return "avx512";
    case SimdLevel::Avx2: return "avx2";
    default: return "sse2";
    }
}

bool parseSimdLevel(std::string_view name, SimdLevel& level) {
    for (const SimdLevel l : kSimdLevels) {
        if (name == simdLevelName(l)) {
            level = l;
            return true;
        }
    }
    // The match is exact, so "AVX2" fails, and level keeps the caller's value.
    return false;
}

SimdLevel processorSimdLevel() {
    // GCC's and clang's checks read the processor's feature bits and, for
    // AVX and AVX-512, whether the system saves their registers (XCR0), on
    // Linux and on Windows alike.
    static const SimdLevel level = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2") == 0) return SimdLevel::Sse2;
        // Both AVX-512 sets are required; a processor with only the foundation set runs at Avx2.
        if (__builtin_cpu_supports("avx512f") == 0 || __builtin_cpu_supports("avx512vl") == 0) return SimdLevel::Avx2;
        return SimdLevel::Avx512;
    }();
    return level;
}

// min relies on the enumerators ascending with width.
SimdLevel runnableSimdLevel(SimdLevel level) { return std::min(level, processorSimdLevel()); }

SimdChoice chooseSimdLevel(const char* asked, SimdLevel processor) {
    SimdChoice c;
    c.processor = processor;
    // The early returns below keep this level: "avx512" on an Avx2 processor gives Avx2 and a
    // note.
    c.level = processor;
    if (asked == nullptr || *asked == '\0') return c;
    const std::string text = "ORVANTA_SIMD=" + std::string(asked);
    SimdLevel level = processor;
    if (!parseSimdLevel(asked, level)) {
        c.note = text + " names no level (sse2, avx2, avx512): the engine runs at " + simdLevelName(processor);
        return c;
    }
    if (level > processor) {
        c.note = text + " asks for more than this processor runs: the engine runs at " + simdLevelName(processor);
        return c;
    }
    c.level = level;
    return c;
}

const SimdChoice& engineSimdChoice() {
    static const SimdChoice choice = chooseSimdLevel(std::getenv("ORVANTA_SIMD"), processorSimdLevel());
    return choice;
}

SimdLevel engineSimdLevel() { return engineSimdChoice().level; }

} // namespace lumo::dsp
