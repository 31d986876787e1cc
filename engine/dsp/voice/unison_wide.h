#pragma once
// The unison oscillator's plain table reads on eight lanes (AVX2) and
// sixteen (AVX-512): what the group kernels share with their callers, and
// the kernels' entries. The kernels themselves (unison_group_kernel.h, through
// unison_wide_group.h) are compiled once per width, each in its own file
// under that width's target.
// Audio thread; nothing allocates.
#include "engine/dsp/voice/unison_phases.h"

namespace lumo::dsp::unison {

namespace {

// The frames the reads of a group's samples from j take: the reader's, or
// while the position moves, the pair of sample j's frame (the caller checks
// whether the group's samples share it).
template <Frames F>
inline FramePair groupFrames(const Block& b, const RampStretch& ramp, std::int32_t j) {
    if constexpr (F == Frames::Ramp)
        return framePair(b.reader, ramp.frame[j]);
    else
        return {b.reader.frameA, b.reader.frameB};
}

// A group's part in a direct block: the first group of voices starts the
// sums from zero (0 + x, as after clearing), the last scales them by the
// norm. Alone: the group is all of the block's voices. Groups take eight.
struct GroupRole {
    bool first;
    bool last;
};

template <bool Alone>
inline GroupRole groupRole(const Block& b, int k0) {
    return {Alone || (b.direct && k0 == 0), Alone || (b.direct && k0 + 8 >= b.count)};
}

} // namespace

#if defined(LUMO_AVX2)
// A group kernel: samples c0 .. c0 + whole - 1 of unison voices k0 .. k0 + 7
// (those below the count) read and added into the sums; `bad` set where a
// read phase was out of range.
using WideGroupRun = void(LUMO_HOT_CALL*)(UnisonOscillator& o, const Block& b, const float* ratios, int k0,
                                          std::int32_t c0, std::int32_t whole, float* sumL, float* sumR, bool& bad,
                                          const RampStretch& ramp);

// The eight-lane kernels (whole a multiple of 8), by [frames][ratios]
// [checked][alone]: Checked, the read phases are tested (a group whose
// phases may leave 0..1); Alone, the group is all of a direct block's voices.
extern const WideGroupRun kWideGroups8[3][2][2][2];

// The sixteen-lane kernels (whole a multiple of 16), for groups without
// ratios whose phase tests cannot fail, by [frames][alone][window]; Window:
// the voices are low enough for the window reads (windowReadsFit).
extern const WideGroupRun kWideGroups16[3][2][2];
#endif

} // namespace lumo::dsp::unison
