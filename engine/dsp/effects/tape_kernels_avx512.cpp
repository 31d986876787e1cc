// The tape's kernels at AVX-512: a chunk compiled for AVX2 whose direct loop
// (directStagesAvx512) and the rest's look-ahead are compiled for AVX-512
// (run only on a processor that has its foundation and 128/256-bit forms).
// The flutter terms of a chunk are AVX2's (tape_kernels_avx2.cpp).
#include "engine/dsp/effects/tape_chunk_stages.h"
#include "engine/dsp/effects/tape_flutter_lanes.h"
#include "engine/dsp/effects/tape_kernels.h"

namespace lumo::dsp::tape_kernels {

__attribute__((LUMO_AVX512VL_TARGET)) void restTermsSixteen(TapeWobble::RestTerms& ahead, std::uint32_t generator,
                                                            float increment, bool withTerms) {
    static_assert(TapeWobble::RestTerms::kMostChunks == 16);
    tape_stages::flutterRestTermsLanes<16>(ahead, generator, increment, withTerms);
}

__attribute__((target("avx2"))) void chunkAvx512(Tape& tape, float* left, float* right, int frames) {
    tape_stages::processStages<SimdLevel::Avx512>(tape, left, right, frames);
}

__attribute__((target("avx2"))) void chunkAfterEqAvx512(Eq3& eq, Tape& tape, float* left, float* right,
                                                        int frames) {
    tape_stages::processStages<SimdLevel::Avx512, true>(tape, left, right, frames, &eq);
}

} // namespace lumo::dsp::tape_kernels
