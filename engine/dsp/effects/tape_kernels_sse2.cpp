// The tape's kernels at SSE2: four lanes, compiled for every x86-64 processor.
#include "engine/dsp/effects/tape_chunk_stages.h"
#include "engine/dsp/effects/tape_flutter_lanes.h"
#include "engine/dsp/effects/tape_kernels.h"

namespace lumo::dsp::tape_kernels {

std::uint32_t flutterTermsFour(std::uint32_t generator, float increment, float* terms, int frames) {
    // All 64 terms are written whatever frames is, so terms needs room for 64. For frames = 20 the
    // returned state is lane 1's row 3, since 19 = 16 + 3.
    return tape_stages::flutterTermsLanes<4>(generator, increment, terms, frames);
}

void restTermsFour(TapeWobble::RestTerms& ahead, std::uint32_t generator, float increment, bool withTerms) {
    // Overwrites the look-ahead with four chunks and sets next back to 0.
    tape_stages::flutterRestTermsLanes<4>(ahead, generator, increment, withTerms);
}

void chunkSse2(Tape& tape, float* left, float* right, int frames) {
    tape_stages::processStages<SimdLevel::Sse2>(tape, left, right, frames);
}

} // namespace lumo::dsp::tape_kernels
