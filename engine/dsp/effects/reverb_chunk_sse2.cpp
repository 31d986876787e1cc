// The reverb's chunk passes on four lanes (SSE2).
#include "engine/dsp/effects/reverb_chunk_passes.h"

namespace lumo::dsp::reverb_chunk {

void runWithoutShimmerSse2(Reverb& r, float* left, float* right, int m, float fb, float send) {
    runWithoutShimmer<4>(r, left, right, m, fb, send);
}

} // namespace lumo::dsp::reverb_chunk
