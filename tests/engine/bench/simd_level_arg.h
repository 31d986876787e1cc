#pragma once
// A benchmark argument naming a SIMD level (engine/dsp/common/simd_level.h):
// 0 SSE2, 1 AVX2, 2 AVX-512.
#include "engine/dsp/common/simd_level.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace bench {

// The level of `arg` into `level`; false, with the run skipped, where the
// processor lacks it.
inline bool simdLevelArg(benchmark::State& state, std::int64_t arg, lumo::dsp::SimdLevel& level) {
    level = arg >= 2 ? lumo::dsp::SimdLevel::Avx512 : (arg == 1 ? lumo::dsp::SimdLevel::Avx2 : lumo::dsp::SimdLevel::Sse2);
    if (level <= lumo::dsp::processorSimdLevel()) return true;
    state.SkipWithError("the processor lacks this level");
    return false;
}

} // namespace bench
