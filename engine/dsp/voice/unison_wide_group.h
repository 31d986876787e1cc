#pragma once
// The group kernel (unison_group_kernel.h) on eight voices, W samples of each
// voice per read: W = 8 (AVX2) or 16 (AVX-512), the plain table reads.
// Included only by the per-width files (unison_wide_avx2.cpp,
// unison_wide_avx512.cpp), which name their target in
// LUMO_UNISON_WIDE_TARGET first. The target covers the kernel alone: the
// headers it uses come first, compiled as everywhere else, so no inline
// function another file shares is built for the wider target.
//
// Windows does not align the stack to 32 bytes, so nothing here keeps a
// wide value in a stack object of its own: vectors go through plain float
// arrays with unaligned loads and stores (and the build encodes any spill as
// an unaligned move), and no wide vector is passed to a function that is not
// inlined.
#include "engine/dsp/common/lane_groups.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/voice/unison_wide.h"

#include <algorithm>
#include <cstdint>

#if !defined(LUMO_UNISON_WIDE_TARGET)
#error "the per-width file names its target first"
#endif

#define LUMO_UNISON_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define LUMO_UNISON_TARGET_PUSH(t) \
    LUMO_UNISON_PRAGMA(clang attribute push(__attribute__((target(t))), apply_to = function))
#define LUMO_UNISON_TARGET_POP LUMO_UNISON_PRAGMA(clang attribute pop)
#else
#define LUMO_UNISON_TARGET_PUSH(t) LUMO_UNISON_PRAGMA(GCC push_options) LUMO_UNISON_PRAGMA(GCC target(t))
#define LUMO_UNISON_TARGET_POP LUMO_UNISON_PRAGMA(GCC pop_options)
#endif
LUMO_UNISON_TARGET_PUSH(LUMO_UNISON_WIDE_TARGET)

// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge
// source, which its uninitialised-value warning mistakes for a fault.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

#include "engine/dsp/voice/unison_group_kernel.h"

namespace lumo::dsp::unison {

namespace {

// The group kernel on eight voices, W samples of each at a time: the entry
// the per-width tables point to.
template <int W, Frames F, GroupOptions O>
__attribute__((noinline)) LUMO_HOT_CALL void runWideGroup(UnisonOscillator& o, const Block& b, const float* ratios,
                                                          int k0, std::int32_t c0, std::int32_t whole, float* sumL,
                                                          float* sumR, bool& bad, const RampStretch& ramp) {
    runGroup<8, W, Shape::Table, F, O>(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
}

// The kernels of width W for every kind of frames, one per option set O.
template <int W, GroupOptions... O>
constexpr WideGroups wideGroups() {
    static_assert(sizeof...(O) <= WideGroups::kMaxOptions);
    return {static_cast<int>(sizeof...(O)),
            {O...},
            {{&runWideGroup<W, Frames::Single, O>...},
             {&runWideGroup<W, Frames::Fixed, O>...},
             {&runWideGroup<W, Frames::Ramp, O>...}}};
}

} // namespace

} // namespace lumo::dsp::unison

#pragma GCC diagnostic pop
LUMO_UNISON_TARGET_POP
#undef LUMO_UNISON_TARGET_POP
#undef LUMO_UNISON_TARGET_PUSH
#undef LUMO_UNISON_PRAGMA
