// The reverb's chunk passes on four lanes (SSE2).
#include "engine/dsp/effects/reverb_chunk_passes.h"

namespace lumo::dsp::reverb_chunk {

#if defined(LUMO_SSE2)
void runWithoutShimmerSse2(Reverb& r, float* left, float* right, int m, float fb, float send) {
    runWithoutShimmer<4>(r, left, right, m, fb, send);
}
#endif

} // namespace lumo::dsp::reverb_chunk
