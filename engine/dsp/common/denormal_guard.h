#pragma once
// Flush-to-zero and denormals-are-zero for the scope of one render call: the
// SSE control word is set on entry and restored on exit, so the engine computes
// the same values in offline tests as inside any host (hosts differ in what
// they leave set). Where both flags are set already (a caller holds them over
// its spans) the control word is neither written nor restored: writing it
// costs far more than reading it. x86-64 only; elsewhere it does nothing.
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
    ScopedFlushDenormals() : saved_(_mm_getcsr()) {
        if ((saved_ & kFlags) != kFlags) _mm_setcsr(saved_ | kFlags);
    }
    ~ScopedFlushDenormals() {
        if ((saved_ & kFlags) != kFlags) _mm_setcsr(saved_);
    }

private:
    unsigned saved_;
#else
    ScopedFlushDenormals() = default;
#endif

public:
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;
};

// FTZ and DAZ held over a run of render calls, so each call's own guard finds
// them set: `hold` sets them (when they are not set already) and `release`
// puts the control word back as it was found. Work between the calls that
// may meet a denormal releases first and so runs under the caller's own
// control word, as it would without the hold. Released at the end of scope.
class DenormalFlushHold {
public:
    DenormalFlushHold() = default;
    ~DenormalFlushHold() { release(); }
    DenormalFlushHold(const DenormalFlushHold&) = delete;
    DenormalFlushHold& operator=(const DenormalFlushHold&) = delete;

#if defined(LUMO_HAVE_MXCSR)
    void hold() {
        if (held_) return;
        held_ = true;
        saved_ = _mm_getcsr();
        changed_ = (saved_ & ScopedFlushDenormals::kFlags) != ScopedFlushDenormals::kFlags;
        if (changed_) _mm_setcsr(saved_ | ScopedFlushDenormals::kFlags);
    }
    void release() {
        if (held_ && changed_) _mm_setcsr(saved_);
        held_ = false;
        changed_ = false;
    }

private:
    unsigned saved_ = 0;
    bool held_ = false;
    bool changed_ = false;
#else
    void hold() {}
    void release() {}
#endif
};

} // namespace lumo::dsp
