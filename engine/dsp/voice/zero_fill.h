#pragma once
// Zeroing the voice's signal buffers at the start of a span.
//
// A loop of zero stores, scalar or four floats at a time, is turned by the
// compiler into a call of the runtime's memset. The C library of Linux runs
// it with the processor's widest stores for little more than the stores
// themselves; the Windows runtimes' memset costs far more than the few
// dozen stores of a span. The in-line forms (whole pieces of several stores
// each, then one of eight floats, one of four and the last few one by one)
// stay in line at every optimisation level; zeroBoth and zeroFloats take
// them on Windows and the library's fill elsewhere.
// Audio thread; each writes exactly n floats of each buffer (none for
// n <= 0).
#include <algorithm>
#include <cstdint>
#include <emmintrin.h>

namespace lumo::dsp {

// Four stores of zeros from a and from b: 16 floats each.
inline void zeroSixteenInLine(float* a, float* b, __m128 zero) {
    for (int j = 0; j < 16; j += 4) {
        _mm_storeu_ps(a + j, zero);
        _mm_storeu_ps(b + j, zero);
    }
}

// a[0 .. n - 1] and b[0 .. n - 1] set to +0. Both buffers in one loop, 32
// floats of each per step: a span's 64 samples take two steps.
inline void zeroBothInLine(float* a, float* b, std::int32_t n) {
    const __m128 zero = _mm_setzero_ps();
    std::int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        zeroSixteenInLine(a + i, b + i, zero);
        zeroSixteenInLine(a + i + 16, b + i + 16, zero);
    }
    if (n - i >= 16) {
        zeroSixteenInLine(a + i, b + i, zero);
        i += 16;
    }
    if (n - i >= 8) {
        _mm_storeu_ps(a + i, zero);
        _mm_storeu_ps(a + i + 4, zero);
        _mm_storeu_ps(b + i, zero);
        _mm_storeu_ps(b + i + 4, zero);
        i += 8;
    }
    if (n - i >= 4) {
        _mm_storeu_ps(a + i, zero);
        _mm_storeu_ps(b + i, zero);
        i += 4;
    }
    if (i < n) a[i] = b[i] = 0.0f;
    if (i + 1 < n) a[i + 1] = b[i + 1] = 0.0f;
    if (i + 2 < n) a[i + 2] = b[i + 2] = 0.0f;
}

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

inline void zeroBoth(float* a, float* b, std::int32_t n) {
#if defined(_WIN32)
    zeroBothInLine(a, b, n);
#else
    if (n <= 0) return;
    std::fill_n(a, n, 0.0f);
    std::fill_n(b, n, 0.0f);
#endif
}

inline void zeroFloats(float* a, std::int32_t n) {
#if defined(_WIN32)
    zeroFloatsInLine(a, n);
#else
    if (n > 0) std::fill_n(a, n, 0.0f);
#endif
}

} // namespace lumo::dsp
