#include "engine/dsp/voice/unison_kernels.h"
#include "engine/dsp/voice/unison_reads.h"

namespace lumo::dsp::unison {

// rampFrames eight samples at a time (rampFramesOf compiled for AVX2): the
// same values.
__attribute__((target("avx2"))) LUMO_HOT_CALL void rampFramesEight(const Reader& r, std::int32_t i0, std::int32_t len,
                                                                  std::int32_t* frame, float* mix) {
    rampFramesOf<8>(r, i0, len, frame, mix);
}

} // namespace lumo::dsp::unison
