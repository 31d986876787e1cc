// The reverb's chunk passes on eight lanes, compiled for AVX2 (run only on a
// processor that has it). The target covers the passes alone: the headers
// they use come first, compiled as everywhere else, so no inline function
// another file shares is built here for AVX2.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/lane_groups.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/effects/reverb_chunk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "engine/dsp/effects/reverb_chunk_passes.h"

namespace lumo::dsp::reverb_chunk {

void runWithoutShimmerAvx2(Reverb& r, float* left, float* right, int m, float fb, float send) {
    runWithoutShimmer<8>(r, left, right, m, fb, send);
}

} // namespace lumo::dsp::reverb_chunk

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
