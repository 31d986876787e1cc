// The unison group kernels on sixteen lanes, compiled for AVX-512 (its
// foundation; run only on a processor that has it).
#include "engine/dsp/voice/unison_wide.h"

#if defined(LUMO_AVX2)
#define LUMO_UNISON_WIDE_TARGET "avx2,avx512f"
#include "engine/dsp/voice/unison_wide_group.h"

namespace lumo::dsp::unison {

// Without ratios and phase tests: runWide takes these only where the phase
// tests cannot fail.
#define LUMO_WINDOW(F, A) {&runWideGroup<16, F, false, false, A, false>, &runWideGroup<16, F, false, false, A, true>}
#define LUMO_FRAMES(F) {LUMO_WINDOW(F, false), LUMO_WINDOW(F, true)}
const WideGroupRun kWideGroups16[3][2][2] = {LUMO_FRAMES(Frames::Single), LUMO_FRAMES(Frames::Fixed),
                                             LUMO_FRAMES(Frames::Ramp)};
#undef LUMO_FRAMES
#undef LUMO_WINDOW

} // namespace lumo::dsp::unison
#endif
