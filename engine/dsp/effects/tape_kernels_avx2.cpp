// The tape's kernels at AVX2: eight lanes where a stage can, compiled for
// AVX2 (run only on a processor that has it).
#include "engine/dsp/effects/tape_chunk_stages.h"
#include "engine/dsp/effects/tape_flutter_lanes.h"
#include "engine/dsp/effects/tape_kernels.h"

namespace lumo::dsp::tape_kernels {

__attribute__((target("avx2"))) std::uint32_t flutterTermsEight(std::uint32_t generator, float increment,
                                                                float* terms, int frames) {
    return tape_stages::flutterTermsLanes<8>(generator, increment, terms, frames);
}

__attribute__((target("avx2"))) void restTermsEight(TapeWobble::RestTerms& ahead, std::uint32_t generator,
                                                    float increment, bool withTerms) {
    tape_stages::flutterRestTermsLanes<8>(ahead, generator, increment, withTerms);
}

__attribute__((target("avx2"))) void chunkAvx2(Tape& tape, float* left, float* right, int frames) {
    tape_stages::processStages<SimdLevel::Avx2>(tape, left, right, frames);
}

__attribute__((target("avx2"))) void chunkAfterEqAvx2(Eq3& eq, Tape& tape, float* left, float* right, int frames) {
    tape_stages::processStages<SimdLevel::Avx2, true>(tape, left, right, frames, &eq);
}

} // namespace lumo::dsp::tape_kernels
