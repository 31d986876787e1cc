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

// What a group kernel (unison_group_kernel.h's runGroup) is built for.
struct GroupOptions {
    // Per-sample pitch ratios scale the phase steps.
    bool ratios = false;
    // The read phases are tested (a group whose phases may leave 0..1).
    bool checked = false;
    // The group is all of a direct block's voices.
    bool alone = false;
    // The voices are low enough for the window reads (sixteen lanes,
    // windowReadsFit): the reads try them first.
    bool window = false;

    constexpr bool operator==(const GroupOptions&) const = default;
};

// A group kernel: samples c0 .. c0 + whole - 1 of unison voices k0 .. k0 + 7
// (those below the count) read and added into the sums; `bad` set where a
// read phase was out of range.
using WideGroupRun = void(LUMO_HOT_CALL*)(UnisonOscillator& o, const Block& b, const float* ratios, int k0,
                                          std::int32_t c0, std::int32_t whole, float* sumL, float* sumR, bool& bad,
                                          const RampStretch& ramp);

// The group kernels one width is built for (whole a multiple of the width):
// for each kind of frames, one kernel per set of options.
struct WideGroups {
    static constexpr int kMaxOptions = 6;
    int count = 0;
    GroupOptions options[kMaxOptions];
    WideGroupRun run[3][kMaxOptions];

    // The kernel for `frames` built with `o`, one of the options listed.
    WideGroupRun find(Frames frames, const GroupOptions& o) const {
        int i = 0;
        while (i + 1 < count && !(options[i] == o)) ++i;
        return run[static_cast<int>(frames)][i];
    }
};

} // namespace lumo::dsp::unison
