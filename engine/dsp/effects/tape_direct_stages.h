#pragma once
// A direct chunk's stages (tape_chunk_stages.h): a still tape whose reads lie
// behind the chunk's writes reads its taps straight from the line, so its
// saturation, pre-emphasis and DC blocker with de-emphasis (and the
// equaliser's steps, where it runs just before the tape) share one loop whose
// recursions overlap: on four lanes (directStagesNarrow), compiled for AVX2
// (directStagesWide) or for AVX-512 (directStagesAvx512). Internal linkage,
// as the other stage headers.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/effects/eq3.h"
#include "engine/dsp/effects/eq3_wide.h"
#include "engine/dsp/effects/tape_stage_lanes.h"
#include "engine/dsp/effects/tape_wobble_cursor.h"

#include <algorithm>

namespace lumo::dsp::tape_stages {
namespace {

// the floor, the chunk's input goes back and the equaliser runs on its own.
// Without WithEq every step is empty.
template <bool WithEq>
struct EqAlongside {
    LUMO_LANES_INLINE explicit EqAlongside(Eq3*) {}
    LUMO_LANES_INLINE void begin(float*, float*, float (&)[2][TapeWobble::kMaxSteps], int) {}
    LUMO_LANES_INLINE void fourFrames(float*, float*, int, int) {}
    LUMO_LANES_INLINE bool finish(float*, float*, const float (&)[2][TapeWobble::kMaxSteps], int, int) {
        return false;
    }
};

template <>
struct EqAlongside<true> {
    Eq3& eq;
    eq3wide::Pipeline steps;
    bool equalised = false; // all its steps done

    LUMO_AVX2_INLINE explicit EqAlongside(Eq3* equaliser) : eq(*equaliser), steps(*equaliser) {}

    // Its first two steps, the input held in `held` to go back to.
    LUMO_AVX2_INLINE void begin(float* left, float* right, float (&held)[2][TapeWobble::kMaxSteps], int frames) {
        std::copy_n(left, frames, held[0]);
        std::copy_n(right, frames, held[1]);
        steps.endStep(left, right, frames, 0);
        steps.endStep(left, right, frames, 1);
    }
    // The steps that give frames e .. e + 3, or the last ones.
    LUMO_AVX2_INLINE void fourFrames(float* left, float* right, int frames, int e) {
        if (e + 6 <= frames) {
            steps.fourSteps<false>(left, right, e + 2);
        } else {
            steps.lastSteps(left, right, frames, e + 2);
            equalised = true;
        }
    }
    // The steps left after frame e; returns whether the equaliser ran again
    // on its own (the chunk's input then changed after the loop read it).
    LUMO_AVX2_INLINE bool finish(float* left, float* right, const float (&held)[2][TapeWobble::kMaxSteps], int frames,
                                 int e) {
        if (!equalised) steps.lastSteps(left, right, frames, e + 2);
        if (steps.belowFloor()) {
            std::copy_n(held[0], frames, left);
            std::copy_n(held[1], frames, right);
            eq.process(left, right, frames);
            return true;
        }
        steps.store(eq);
        return false;
    }
};

// Saturate in a direct chunk: the next group of frames from `ahead`, both
// channels in one sixteen-lane register where W is 16 (AVX-512), else by
// saturateAhead. Returns the frame after.
template <int W>
LUMO_LANES_INLINE int saturateNext(const Tape& tape, const SaturationLanes<W>& lanes,
                                   const float* const (&runs)[2], const float* fractions, float* satLeft,
                                   float* satRight, int ahead, int rounded) {
    if constexpr (W == 16)
        return saturateAheadSixteen(tape, lanes, runs, fractions, satLeft, satRight, ahead, rounded);
    else
        return saturateAhead(tape, lanes, runs, fractions, satLeft, satRight, ahead, rounded);
}

// How far the saturation runs ahead of the blocker in directStages: two
// groups of eight frames. A group's tanh is a long chain of its own (its
// division among it); one group ahead, the blocker would still wait on it.
constexpr int kSaturationLead = 16;

// A chunk that reads its taps straight from the line (processStages' direct
// path, the taps and fractions given for `rounded` frames): the saturation,
// the pre-emphasis and the DC blocker with the de-emphasis in one loop, the
// saturation kSaturationLead frames ahead of the blocker, so that its work
// fills the waits of the blocker's recursion. The blocker's steps go
// unflushed first, as in blockFourFramesEach. The still wobble advances
// sixteen samples every fourth group beside them: its phase and progress
// are recursions of their own. The pre-emphasis ends with the chunk; the
// blocker goes out in `blocker` with the frames before the returned one
// done. The same floats as the saturate stage and TapeWobble::advance followed by
// the four-lane stages.
//
// The blocker's lanes stay in a copy of their own through the loop, where
// the stores through the output pointers cannot reach them.
//
// With an equaliser (WithEq), the chunk's input is the equaliser's input:
// its steps (EqAlongside) run in the same loop, each group of four just
// before the pre-emphasis of the frames they give, so that its recursion and
// the blocker's overlap (neither the saturation nor the blocker reads this
// chunk's input). If the equaliser ran again on its own, so does the
// pre-emphasis after it.
//
// The pre-emphasis goes unflushed too, its states checked once per group of
// four frames; if one came below the floor, it runs again with the flush
// over the loop's frames.
//
// The body of directStagesWide and directStagesAvx512: always inlined into
// each, so that each compiles it for its own instruction set; the saturation
// on W lanes, 16 (AVX-512 only) taking saturateAheadSixteen.
template <bool WithEq, int W>
LUMO_AVX2_INLINE int directStages(Tape& tape, Eq3* eq, const float* const (&reads)[2][4], const float* fractions,
                                  float* left, float* right, float* emphasisedLeft, float* emphasisedRight,
                                  float* satLeft, float* satRight, float* deEmphasised,
                                  BlockAndDeEmphasisLanes& blocker, int frames, int rounded) {
    // The taps are four successive runs of each line (readStraight): each
    // channel's loads go from one pointer.
    const float* const runs[2] = {reads[0][0], reads[1][0]};
    // With the equaliser, the pre-emphasis of a group of four frames waits
    // for the equaliser's steps that give them, stored just before: it runs
    // a group behind them, on frames the group before gave, so that its
    // recursion does not wait on the equaliser's within one pass of the loop.
    constexpr int kEmphasisLag = WithEq ? 4 : 0;
    const SaturationLanes<W> gains(tape);
    // Frames before `ahead` are saturated.
    int ahead = 0;
    while (ahead < kSaturationLead && ahead < rounded)
        ahead = saturateNext<W>(tape, gains, runs, fractions, satLeft, satRight, ahead, rounded);
    BlockAndDeEmphasisLanes lanes(tape, pairOf(satLeft[0], satRight[0]));
    PreEmphasisLanes emphasis(tape);
    const BlockAndDeEmphasisLanes start = lanes;
    WobbleCursor wobble(tape.wobble);
    NoSampleMoved unwatched;
    NoSegmentEnds unmarked;
    // A whole chunk takes its terms from the look-ahead that TapeWobble::advance
    // keeps, made for many chunks at once.
    if (frames == TapeWobble::kMaxSteps) beginAtRest(wobble);
    else wobble.begin(frames);
    Pair least(kDenormalFloor);
    Pair emphasisLeast = least;
    [[maybe_unused]] alignas(32) float held[2][TapeWobble::kMaxSteps];
    EqAlongside<WithEq> equaliser(eq);
    equaliser.begin(left, right, held, frames);
    int e = 0;
    int moved = 0; // the wobble's samples done
    for (; e + 5 <= frames; e += 4) {
        equaliser.fourFrames(left, right, frames, e);
        if (ahead <= e + kSaturationLead && ahead < rounded)
            ahead = saturateNext<W>(tape, gains, runs, fractions, satLeft, satRight, ahead, rounded);
        if (moved == e && e + 16 <= frames) {
            wobble.run<16>(0, e, e + 16, unwatched, unmarked);
            moved = e + 16;
        }
        if (const int g = e - kEmphasisLag; g >= 0)
            emphasis.fourFrames<false>(left + g, right + g, emphasisedLeft + g, emphasisedRight + g, emphasisLeast);
        lanes.fourFrames<false>(satLeft + e + 1, satRight + e + 1, deEmphasised + 2 * e, least);
    }
    for (int g = std::max(e - kEmphasisLag, 0); g < e; g += 4)
        emphasis.fourFrames<false>(left + g, right + g, emphasisedLeft + g, emphasisedRight + g, emphasisLeast);
    const bool equalisedAgain = equaliser.finish(left, right, held, frames, e);
    if (equalisedAgain || !noneBelowFloor(emphasisLeast)) {
        emphasis = PreEmphasisLanes(tape);
        for (int g = 0; g < e; g += 4)
            emphasis.fourFrames(left + g, right + g, emphasisedLeft + g, emphasisedRight + g);
    }
    wobble.run<16>(0, moved, frames, unwatched, unmarked);
    wobble.finish();
    while (ahead < rounded)
        ahead = saturateNext<W>(tape, gains, runs, fractions, satLeft, satRight, ahead, rounded);
    flushedAgainIfBelowFloor(lanes, start, least, satLeft, satRight, deEmphasised, 1, e / 4);
    preEmphasise(tape, emphasis, left, right, emphasisedLeft, emphasisedRight, e, frames);
    blocker = lanes;
    return e + 1;
}

// Called, not inlined: the chunk around it keeps its own registers, as the
// loop keeps its own.
template <bool WithEq>
__attribute__((noinline, target("avx2"))) int directStagesWide(Tape& tape, Eq3* eq, const float* const (&reads)[2][4],
                                                     const float* fractions, float* left, float* right,
                                                     float* emphasisedLeft, float* emphasisedRight, float* satLeft,
                                                     float* satRight, float* deEmphasised,
                                                     BlockAndDeEmphasisLanes& blocker, int frames, int rounded) {
    return directStages<WithEq, 8>(tape, eq, reads, fractions, left, right, emphasisedLeft, emphasisedRight,
                                       satLeft, satRight, deEmphasised, blocker, frames, rounded);
}

// directStagesWide compiled for AVX-512 (a tape at SimdLevel::Avx512): the same
// operations, with 32 registers, where the loop's lanes, coefficients and
// states all stay in registers (with the 16 of AVX2 some go through memory
// every group), and the saturation of both channels' eight frames on one
// sixteen-lane register (half the instructions).
template <bool WithEq>
__attribute__((LUMO_AVX512VL_TARGET, flatten)) int directStagesAvx512(
    Tape& tape, Eq3* eq, const float* const (&reads)[2][4], const float* fractions, float* left, float* right,
    float* emphasisedLeft, float* emphasisedRight, float* satLeft, float* satRight, float* deEmphasised,
    BlockAndDeEmphasisLanes& blocker, int frames, int rounded) {
    return directStages<WithEq, 16>(tape, eq, reads, fractions, left, right, emphasisedLeft, emphasisedRight,
                                      satLeft, satRight, deEmphasised, blocker, frames, rounded);
}

// A direct chunk's pre-emphasis beside its DC blocker and de-emphasis, four
// lanes: two recursions independent of each other, whose steps the
// processor overlaps. The blocker's steps go unflushed first, as in
// blockFourFramesEach. Returns the first frame the blocker left.
LUMO_TAPE_STAGE int directStagesNarrow(Tape& tape, float* left, float* right, float (&emphasised)[2][kChunk],
                                       const float (&saturated)[2][kChunk], float* deEmphasised,
                                       BlockAndDeEmphasisLanes& blocker, int frames) {
    blocker = BlockAndDeEmphasisLanes(tape, pairOf(saturated[0][0], saturated[1][0]));
    PreEmphasisLanes emphasis(tape);
    const BlockAndDeEmphasisLanes start = blocker;
    Pair least(kDenormalFloor);
    int e = 0;
    for (; e + 5 <= frames; e += 4) {
        emphasis.fourFrames(left + e, right + e, emphasised[0] + e, emphasised[1] + e);
        blocker.fourFrames<false>(saturated[0] + e + 1, saturated[1] + e + 1, deEmphasised + 2 * e, least);
    }
    flushedAgainIfBelowFloor(blocker, start, least, saturated[0], saturated[1], deEmphasised, 1, e / 4);
    preEmphasise(tape, emphasis, left, right, emphasised[0], emphasised[1], e, frames);
    return e + 1;
}

} // namespace
} // namespace lumo::dsp::tape_stages
