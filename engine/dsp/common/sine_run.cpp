#include "engine/dsp/common/sine_run.h"

namespace lumo::dsp {

namespace avx2 {

__attribute__((target("avx2"))) void sineRun(const float* x, float* out, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, sineOf4(_mm_loadu_ps(x + i)));
    for (; i < n; ++i) out[i] = sineOf(x[i]);
}

} // namespace avx2

void sineRun(const float* x, float* out, int n, bool wide) {
    if (wide) {
        avx2::sineRun(x, out, n);
        return;
    }
    sineRun(x, out, n);
}

} // namespace lumo::dsp
