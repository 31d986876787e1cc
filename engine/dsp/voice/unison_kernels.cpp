/*
 * Holds one constant table of kernel pointers per SIMD level and returns the one for the given
 * level; the baseline table's wide entries are null, which the render code tests to choose its
 * path.
 */
#include "engine/dsp/voice/unison_kernels.h"

namespace lumo::dsp::unison {

const UnisonKernels& unisonKernels(SimdLevel level) {
    static constexpr UnisonKernels sse2{&incrementsOne, &driftOne, nullptr, nullptr, nullptr, nullptr};
    static constexpr UnisonKernels avx2{&incrementsFour,      &driftFour, &kEightLaneGroups, nullptr,
                                        &rampFramesEight, &scaleEight};
    static constexpr UnisonKernels avx512{&incrementsFour,      &driftFour,  &kEightLaneGroups, &kSixteenLaneGroups,
                                          &rampFramesEight, &scaleEight};
    return kernelsForLevel(level, sse2, avx2, avx512);
}

} // namespace lumo::dsp::unison
