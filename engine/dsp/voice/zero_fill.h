#pragma once
// Zeroing a span's buffers: the voice's signal buffers at its start, the
// engine's silent output.
//
// A loop of zero stores, scalar or four floats at a time, is turned by the
// compiler into a call of the runtime's memset. The C library of Linux runs
// it with the processor's widest stores for little more than the stores
// themselves; the runtime the Windows build links takes a call that costs
// more than the few dozen stores of a span. The in-line form (whole pieces
// of four stores, then one of eight floats, one of four and the last few one
// by one) stays in line at every optimisation level; zeroFloats and zeroBoth
// take it on Windows and the library's fill elsewhere.
// Audio thread; each writes exactly n floats of each buffer (none for
// n <= 0).
#include "engine/dsp/common/lanes.h"

#include <algorithm>
#include <cstdint>

namespace lumo::dsp {

// a[0 .. n - 1] set to +0.
inline void zeroFloatsInLine(float* a, std::int32_t n) {
    const Lanes<4> zero(0.0f);
    std::int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        zero.store(a + i);
        zero.store(a + i + 4);
        zero.store(a + i + 8);
        zero.store(a + i + 12);
    }
    if (n - i >= 8) {
        zero.store(a + i);
        zero.store(a + i + 4);
        i += 8;
    }
    if (n - i >= 4) {
        zero.store(a + i);
        i += 4;
    }
    if (i < n) a[i] = 0.0f;
    if (i + 1 < n) a[i + 1] = 0.0f;
    if (i + 2 < n) a[i + 2] = 0.0f;
}

inline void zeroFloats(float* a, std::int32_t n) {
#if defined(_WIN32)
    zeroFloatsInLine(a, n);
#else
    if (n > 0) std::fill_n(a, n, 0.0f);
#endif
}

inline void zeroBoth(float* a, float* b, std::int32_t n) {
    zeroFloats(a, n);
    zeroFloats(b, n);
}

} // namespace lumo::dsp
