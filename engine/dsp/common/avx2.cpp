/*
 * Asks the processor once which vector instructions it has and repeats the stored answer on later
 * calls.
 */
#include "engine/dsp/common/avx2.h"

namespace lumo::dsp {

bool avx2Available() {
    static const bool available = [] {
#if defined(LUMO_AVX2)
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
#else
        return false;
#endif
    }();
    return available;
}

bool avx512Available() {
    static const bool available = [] {
#if defined(LUMO_AVX2)
        __builtin_cpu_init();
        // AVX2 counts too, since LUMO_AVX512VL_TARGET compiles for all three sets.
        return avx2Available() && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0;
#else
        return false;
#endif
    }();
    return available;
}

} // namespace lumo::dsp
