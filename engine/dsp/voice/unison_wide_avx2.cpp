// The unison group kernels on eight lanes, compiled for AVX2 (run only on a
// processor that has it).
#include "engine/dsp/voice/unison_kernels.h"
#include "engine/dsp/voice/unison_wide.h"

#define LUMO_UNISON_WIDE_TARGET "avx2"
#include "engine/dsp/voice/unison_wide_group.h"

namespace lumo::dsp::unison {

// With and without ratios: the phase tests where a group's phases may leave
// 0..1 (never a direct block's only group, whose tests cannot fail), else
// none, for a group alone in a direct block or one of several.
const WideGroups kEightLaneGroups =
    wideGroups<8, GroupOptions{}, GroupOptions{.alone = true}, GroupOptions{.checked = true},
               GroupOptions{.ratios = true}, GroupOptions{.ratios = true, .alone = true},
               GroupOptions{.ratios = true, .checked = true}>();

} // namespace lumo::dsp::unison
