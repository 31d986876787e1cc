#include "engine/dsp/voice/unison_reads.h"

namespace lumo::dsp::unison {

#if defined(LUMO_AVX2)
__attribute__((target("avx2"))) LUMO_HOT_CALL void rampFrames8(const Reader& r, std::int32_t i0, std::int32_t len,
                                                 std::int32_t* frame, float* mix) {
    rampFramesOf<8>(r, i0, len, frame, mix);
}
#endif

} // namespace lumo::dsp::unison
