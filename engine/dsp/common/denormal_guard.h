#pragma once
// Flush-to-zero and denormals-are-zero for the scope of one render call: the
// SSE control word is set on entry and restored on exit, so the engine computes
// the same values in offline tests as inside any host (hosts differ in what
// they leave set). x86-64 only; elsewhere it does nothing.
#if defined(__SSE__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define LUMO_HAVE_MXCSR 1
#endif

namespace lumo::dsp {

class ScopedFlushDenormals {
public:
#if defined(LUMO_HAVE_MXCSR)
    // FTZ (bit 15) and DAZ (bit 6) of MXCSR.
    static constexpr unsigned kFlags = 0x8040u;
    ScopedFlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlags); }
    ~ScopedFlushDenormals() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#else
    ScopedFlushDenormals() = default;
#endif

public:
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;
};

} // namespace lumo::dsp
