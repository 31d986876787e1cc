/*
 * Takes sines four at a time, then the rest singly: n = 10 makes two vectors and two singles.
 */
#include "engine/dsp/common/sine_run.h"

namespace lumo::dsp {

namespace avx2 {

__attribute__((target("avx2"))) void sineRun(const float* x, float* out, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) Lanes<4>(sineOf4(Lanes<4>::load(x + i).v)).store(out + i);
    for (; i < n; ++i) out[i] = sineOf(x[i]);
}

} // namespace avx2

} // namespace lumo::dsp
