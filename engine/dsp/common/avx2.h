#pragma once
// Eight-lane (AVX2) forms of a few hot SSE2 loops. They are compiled per
// function (target("avx2"), which leaves FMA off) and run where the engine's
// level (simd_level.h) is AVX2 or above, so one binary runs on every x86-64
// machine; each does its four-lane form's operations in the same order and
// gives the same bits.
#include "engine/dsp/common/simd_level.h"
#include "engine/dsp/common/sse2.h"

#include <immintrin.h>

// Every build is x86-64 with GCC or clang, where these forms compile; others'
// code still asks for them by this name.
#define LUMO_AVX2 1

// The eight-lane helpers: compiled for AVX2 and always inlined, so only
// functions compiled for AVX2 call them.
#define LUMO_AVX2_INLINE inline __attribute__((target("avx2"), always_inline))
// The same for helpers on AVX-512 registers: only functions compiled for
// "avx2,avx512f,avx512vl" (LUMO_AVX512VL_TARGET, run at SimdLevel::Avx512)
// call them.
#define LUMO_AVX512VL_TARGET target("avx2,avx512f,avx512vl")
#define LUMO_AVX512VL_INLINE inline __attribute__((LUMO_AVX512VL_TARGET, always_inline))

namespace lumo::dsp::avx2 {

// cubicInterpolate on eight lanes.
LUMO_AVX2_INLINE __m256 cubic8(__m256 y0, __m256 y1, __m256 y2, __m256 y3, __m256 t) {
    using L = Lanes<8>;
    return cubicInterpolate<L>(y0, y1, y2, y3, t).v;
}

// cubicInterpolate on sixteen lanes (AVX-512 foundation); only functions
// compiled for AVX-512 call it.
inline __attribute__((target("avx2,avx512f"), always_inline)) __m512 cubic16(__m512 y0, __m512 y1, __m512 y2,
                                                                            __m512 y3, __m512 t) {
    using L = Lanes<16>;
    return cubicInterpolate<L>(y0, y1, y2, y3, t).v;
}

// flushTiny on eight lanes.
LUMO_AVX2_INLINE __m256 flushTiny8(__m256 x) { return flushTiny<8>(x).v; }

// biquadTick on eight lanes.
struct BiquadLanes {
    __m256 b0, b1, b2, a1, a2;
};
LUMO_AVX2_INLINE __m256 biquadTick8(const BiquadLanes& c, __m256& s1, __m256& s2, __m256 x) {
    return biquadTickOn<8>(c, s1, s2, x).v;
}

} // namespace lumo::dsp::avx2
