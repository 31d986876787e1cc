// The unison group kernels on eight lanes, compiled for AVX2 (run only on a
// processor that has it).
#include "engine/dsp/voice/unison_wide.h"

#if defined(LUMO_AVX2)
#define LUMO_UNISON_WIDE_TARGET "avx2"
#include "engine/dsp/voice/unison_wide_group.h"

namespace lumo::dsp::unison {

// By [frames][ratios][checked][alone].
#define LUMO_ALONE(F, R, C) {&runWideGroup<8, F, R, C, false, false>, &runWideGroup<8, F, R, C, true, false>}
#define LUMO_FRAMES(F)                                                  \
    {{LUMO_ALONE(F, false, false), LUMO_ALONE(F, false, true)},         \
     {LUMO_ALONE(F, true, false), LUMO_ALONE(F, true, true)}}
const WideGroupRun kWideGroups8[3][2][2][2] = {LUMO_FRAMES(Frames::Single), LUMO_FRAMES(Frames::Fixed),
                                               LUMO_FRAMES(Frames::Ramp)};
#undef LUMO_FRAMES
#undef LUMO_ALONE

} // namespace lumo::dsp::unison
#endif
