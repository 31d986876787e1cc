// The unison group kernels on sixteen lanes, compiled for AVX-512 (its
// foundation; run only on a processor that has it).
#include "engine/dsp/voice/unison_kernels.h"
#include "engine/dsp/voice/unison_wide.h"

#define LUMO_UNISON_WIDE_TARGET "avx2,avx512f"
#include "engine/dsp/voice/unison_wide_group.h"

namespace lumo::dsp::unison {

// Without ratios and phase tests: runWide takes these only where the phase
// tests cannot fail. With or without the window reads, alone in a direct
// block or one of several groups.
const WideGroups kSixteenLaneGroups =
    wideGroups<16, GroupOptions{}, GroupOptions{.window = true}, GroupOptions{.alone = true},
               GroupOptions{.alone = true, .window = true}>();

} // namespace lumo::dsp::unison
