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
#include <algorithm>
#include <cstdint>
#include <emmintrin.h>

namespace lumo::dsp {

// a[0 .. n - 1] set to +0.
inline void zeroFloatsInLine(float* a, std::int32_t n) {
    const __m128 zero = _mm_setzero_ps();
    std::int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        _mm_storeu_ps(a + i, zero);
        _mm_storeu_ps(a + i + 4, zero);
        _mm_storeu_ps(a + i + 8, zero);
        _mm_storeu_ps(a + i + 12, zero);
    }
    if (n - i >= 8) {
        _mm_storeu_ps(a + i, zero);
        _mm_storeu_ps(a + i + 4, zero);
        i += 8;
    }
    if (n - i >= 4) {
        _mm_storeu_ps(a + i, zero);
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
