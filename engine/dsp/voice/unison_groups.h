#pragma once
// The unison oscillator's group kernels for the unmodulated variants, as the
// render file calls them: the group kernel (unison_group_kernel.h) on four
// voices of four samples here, in the baseline code, for every shape; on
// eight voices of eight or sixteen samples for the plain table reads at AVX2
// and above (unison_wide_group.h, compiled per width).
// Audio thread; nothing allocates.
#include "engine/dsp/voice/unison_group_kernel.h"
#include "engine/dsp/voice/unison_kernels.h"
#include "engine/dsp/voice/unison_wide.h"

#include <type_traits>

namespace lumo::dsp::unison {

// Internal to the render file, so the compiler may fold each kernel into its
// one caller.
namespace {

// The group kernel on four voices, four samples of each at a time.
template <Shape S, Frames F, bool Ratios, bool Checked>
void runFusedGroup(UnisonOscillator& o, const Block& b, const float* ratios, int k0, std::int32_t c0,
                   std::int32_t whole, float* sumL, float* sumR, bool& bad, const RampStretch& ramp) {
    runGroup<4, 4, S, F, GroupOptions{.ratios = Ratios, .checked = Checked}>(o, b, ratios, k0, c0, whole, sumL, sumR,
                                                                             bad, ramp);
}

// runFusedGroup, without the phase tests where they cannot fail.
template <Shape S, Frames F, bool Ratios>
void runFused(UnisonOscillator& o, const Block& b, const float* ratios, int k0, std::int32_t c0, std::int32_t whole,
              float* sumL, float* sumR, bool& bad, const RampStretch& ramp) {
    if (phasesStayInRange<Ratios>(o, b, k0, std::min(4, b.count - k0)))
        runFusedGroup<S, F, Ratios, false>(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
    else
        runFusedGroup<S, F, Ratios, true>(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
}

// Whether voices k0 .. k0 + lanes - 1 are low enough for the window reads:
// every voice's sixteen reads then span 15 steps of at most 2048 x inc, the
// four taps and a sample for the rounding at each end (the reads still check
// that theirs fit).
inline bool windowReadsFit(const Block& b, int k0, int lanes) {
    float largest = 0.0f;
    for (int l = 0; l < lanes; ++l) largest = std::max(largest, b.inc[k0 + l]);
    return static_cast<float>(Wavetable::kFrameSize) * 15.0f * largest + 6.0f <= static_cast<float>(kReadWindow);
}

// The plain table reads of voices k0 .. k0 + 7 on eight lanes, or sixteen
// where the block may and the group's phase tests cannot fail; the phase
// tests left out where they cannot fail.
template <Frames F, bool Ratios>
void runWide(UnisonOscillator& o, const Block& b, const float* ratios, int k0, std::int32_t c0, std::int32_t whole,
             float* sumL, float* sumR, bool& bad, const RampStretch& ramp) {
    const bool alone = b.direct && b.count <= 8;
    const int lanes = std::min(8, b.count - k0);
    WideGroupRun run;
    if (!phasesStayInRange<Ratios>(o, b, k0, lanes))
        run = b.kernels->eight->find(F, {.ratios = Ratios, .checked = true});
    else if (b.kernels->sixteen != nullptr && whole % 16 == 0)
        run = b.kernels->sixteen->find(F, {.alone = alone, .window = windowReadsFit(b, k0, lanes)});
    else
        run = b.kernels->eight->find(F, {.ratios = Ratios, .alone = alone});
    run(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
}

} // namespace

} // namespace lumo::dsp::unison
