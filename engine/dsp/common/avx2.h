#pragma once
// Eight-lane (AVX2) forms of a few hot SSE2 loops. They are compiled per
// function (target("avx2"), which leaves FMA off) and chosen at run time, so
// one binary runs on every x86-64 machine; each does its four-lane form's
// operations in the same order and gives the same bits.
#include "engine/dsp/common/sse2.h"

#if defined(LUMO_SSE2) && defined(__GNUC__)
#define LUMO_AVX2 1
#include <immintrin.h>
#endif

namespace lumo::dsp {

// Whether this processor runs AVX2 code and the system keeps its registers;
// asked once. False where the eight-lane forms are not compiled.
bool avx2Available();

} // namespace lumo::dsp
