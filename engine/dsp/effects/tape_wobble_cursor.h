#pragma once
// The tape wobble's advance with its state held in registers (WobbleCursor),
// shared by TapeWobble's own steps (tape_wobble.cpp) and the loops of each
// level's chunks (tape_kernels_<level>.cpp), with the rest's look-ahead of
// flutter terms the wobble keeps. The flutter terms come from the wobble's
// kernels (tape_kernels.h). Internal linkage: each file compiles its own.
#include "engine/dsp/common/random.h"
#include "engine/dsp/effects/tape.h"
#include "engine/dsp/effects/tape_flutter_lanes.h"
#include "engine/dsp/effects/tape_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace lumo::dsp::tape_stages {
namespace {

// The flutter phase's next `frames` moves (at most TapeWobble::kMaxSteps),
// the generator stepped as many times: from TapeWobble::kMaxSteps / 4 on,
// lanes of the generator make them at once (the wobble's kernels); the terms
// go out in the order of the steps. The same floats either way.
inline void flutterTermsAhead(TapeWobble& w, float* terms, int frames) {
    if (frames < TapeWobble::kMaxSteps / 4) {
        for (int i = 0; i < frames; ++i) terms[i] = flutterTerm(xorshift32(w.flutterGenerator), w.flutterIncrement);
        return;
    }
    w.flutterGenerator = w.kernels().flutterTerms(w.flutterGenerator, w.flutterIncrement, terms, frames);
}

// Callbacks for an advance nothing watches.
struct NoSampleMoved {
    void operator()(int, float, double) const {}
};
struct NoSegmentEnds {
    void operator()(int) const {}
};

// The wobble's advance with its state held in registers, a chunk of at most
// TapeWobble::kMaxSteps samples at a time: its flutter terms come ahead
// (begin), then its samples in one or more runs (run), and the state goes
// back to the wobble at the end (finish). The callbacks: sampleMoved(i,
// phase, progress) once sample i has moved, segmentEnds(i) just before
// sample i draws the next segment.
//
// The phase after a step is its group's base plus the group's sum so far,
// wrapped (see TapeWobble::flutterBase). The progress after a step is one
// expression of the steps since the segment started (progressAt): a run of
// steps needs no sum of its own, and since the expression never falls as
// the steps grow, the first step whose progress reaches 1 ends the segment
// and a run whose last progress stays below 1 ends none.
struct WobbleCursor {
    static constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    static constexpr int kGroup = TapeWobble::kGroup;
    TapeWobble& w;
    float phase; // after the latest step
    float groupBase;
    float groupSum;
    int groupCount;
    double start;
    std::int64_t steps;
    double perSample;
    // A term moves the phase by at most |increment| + 0.002 (and a rounding
    // of its sum far below the margin).
    float largestMove;
    float terms[TapeWobble::kMaxSteps];
    // Where run takes the chunk's terms: `terms` (begin), or the rest's
    // look-ahead (beginAtRest), `stride` floats apart.
    const float* source = terms;
    int stride = 1;

    explicit WobbleCursor(TapeWobble& wobble)
        : w(wobble), phase(wobble.flutterPhase), groupBase(wobble.flutterBase), groupSum(wobble.flutterSum),
          groupCount(wobble.flutterCount), start(wobble.segmentStart), steps(wobble.segmentSteps),
          perSample(wobble.perSample), largestMove(std::fabs(wobble.flutterIncrement) + 0.0021f) {}

    // The next `count` terms (at most TapeWobble::kMaxSteps).
    void begin(int count) {
        flutterTermsAhead(w, terms, count);
        source = terms;
        stride = 1;
    }

    // The progress `ahead` steps after the latest one, within the segment.
    LUMO_TAPE_STAGE double progressAt(std::int64_t ahead) const {
        return start + static_cast<double>(steps + ahead) * perSample;
    }

    // The chunk's samples k .. end - 1 (sample `base` + k for the callbacks).
    // Runs of Run samples that can neither wrap the phase nor end the segment
    // go without those tests: a run starting Run largest moves from both
    // ends stays within 0 .. 2 pi, and one whose last progress is below 1
    // ends no segment. A run that starts a group takes its groups' sums
    // without counting their steps. NaN never passes.
    template <int Run, class SampleMoved, class SegmentEnds>
    LUMO_TAPE_STAGE void run(int base, int k, int end, SampleMoved& sampleMoved, SegmentEnds& segmentEnds) {
        const float reach = static_cast<float>(Run) * largestMove;
        while (k + Run <= end) {
            if (!(phase >= reach && phase < kTwoPi - reach && progressAt(Run) < 1.0)) {
                single(base + k, source[stride * k], sampleMoved, segmentEnds);
                ++k;
                continue;
            }
            const float* moves = source + stride * k;
            if (Run % kGroup == 0 && groupCount == 0) {
                for (int g = 0; g < Run; g += kGroup) {
                    float sum = -0.0f;
                    for (int j = g; j < g + kGroup; ++j) {
                        sum += moves[stride * j];
                        sampleMoved(base + k + j, groupBase + sum, progressAt(j + 1));
                    }
                    groupBase = groupBase + sum;
                }
                phase = groupBase;
            } else {
                for (int j = 0; j < Run; ++j) {
                    groupSum += moves[stride * j];
                    phase = groupBase + groupSum;
                    if (++groupCount == kGroup) endGroup();
                    sampleMoved(base + k + j, phase, progressAt(j + 1));
                }
            }
            steps += Run;
            k += Run;
        }
        for (; k < end; ++k) single(base + k, source[stride * k], sampleMoved, segmentEnds);
    }

    template <class SampleMoved, class SegmentEnds>
    LUMO_TAPE_STAGE void single(int i, float term, SampleMoved& sampleMoved, SegmentEnds& segmentEnds) {
        movePhase(term);
        moveProgress(i, segmentEnds);
        sampleMoved(i, phase, progressAt(0));
    }

    // The phase after a term, wrapped into 0 .. 2 pi; a group's last term
    // starts the next group there.
    LUMO_TAPE_STAGE void movePhase(float term) {
        groupSum += term;
        phase = wrapped(groupBase + groupSum);
        if (++groupCount == kGroup) endGroup();
    }

    LUMO_TAPE_STAGE void endGroup() {
        groupBase = phase;
        groupSum = -0.0f;
        groupCount = 0;
    }

    static LUMO_TAPE_STAGE float wrapped(float phase) {
        if (phase >= kTwoPi) phase -= kTwoPi;
        else if (phase < 0.0f) phase += kTwoPi;
        return phase;
    }

    // The progress one sample on, into the next segment at its end: the
    // excess over 1 carried at the new segment's pace.
    template <class SegmentEnds>
    LUMO_TAPE_STAGE void moveProgress(int i, SegmentEnds& segmentEnds) {
        ++steps;
        const double progress = progressAt(0);
        if (progress >= 1.0) {
            segmentEnds(i);
            const double oldDuration = w.duration;
            w.nextSegment();
            start = (progress - 1.0) * oldDuration / w.duration;
            steps = 0;
            perSample = w.perSample;
        }
    }

    void finish() {
        w.flutterPhase = phase;
        w.flutterBase = groupBase;
        w.flutterSum = groupSum;
        w.flutterCount = groupCount;
        w.progress = progressAt(0);
        w.segmentStart = start;
        w.segmentSteps = steps;
    }

    // A whole chunk of TapeWobble::kMaxSteps samples that nothing watches,
    // its terms `Stride` floats apart from `moves` on, and its groups' sums
    // as far apart from `sums` on. A chunk that starts a group moves the
    // phase by the sums, its groups' ends alone (the phases within a group
    // change no later one), and without the wrap where the whole chunk
    // cannot wrap the phase; the progress moves by the whole chunk at once
    // where the chunk ends no segment.
    template <int Stride>
    LUMO_TAPE_STAGE void restChunk(const float* moves, const float* sums) {
        constexpr int kSteps = TapeWobble::kMaxSteps;
        if (groupCount == 0) {
            const float chunkReach = static_cast<float>(kSteps) * largestMove;
            float b = groupBase;
            if (b >= chunkReach && b < kTwoPi - chunkReach) {
                for (int g = 0; g < kSteps / kGroup; ++g) b += sums[Stride * g];
            } else {
                for (int g = 0; g < kSteps / kGroup; ++g) b = wrapped(b + sums[Stride * g]);
            }
            groupBase = b;
            phase = b;
        } else {
            for (int i = 0; i < kSteps; ++i) movePhase(moves[Stride * i]);
        }
        if (progressAt(kSteps) < 1.0) {
            steps += kSteps;
            return;
        }
        const NoSegmentEnds noSegment;
        for (int i = 0; i < kSteps; ++i) moveProgress(0, noSegment);
    }
};

// advance() `frames` times, a chunk of terms at a time, in runs of 16.
template <class SampleMoved, class SegmentEnds>
void advanceEach(TapeWobble& w, int frames, SampleMoved sampleMoved, SegmentEnds segmentEnds) {
    WobbleCursor cursor(w);
    for (int begin = 0; begin < frames; begin += TapeWobble::kMaxSteps) {
        const int count = std::min(frames - begin, TapeWobble::kMaxSteps);
        cursor.begin(count);
        cursor.run<16>(begin, 0, count, sampleMoved, segmentEnds);
    }
    cursor.finish();
}

// The look-ahead holding the whole chunk the generator stands at, with its
// terms where `withTerms`, made anew unless it does. The terms and sums are
// those of the generator's state and the increment alone, so the look-ahead
// serves whatever moved the generator in between, and one made again from
// the same state holds the same sums.
inline TapeWobble::RestTerms& restTermsHere(TapeWobble& w, bool withTerms) {
    TapeWobble::RestTerms& ahead = w.restTerms;
    if (!(ahead.next < ahead.chunks && ahead.starts[ahead.next] == w.flutterGenerator &&
          ahead.increment == w.flutterIncrement && (ahead.withTerms || !withTerms))) {
        w.kernels().restTerms(ahead, w.flutterGenerator, w.flutterIncrement, withTerms);
    }
    return ahead;
}

// The generator past the look-ahead's chunk it stands at.
inline void takeRestChunk(TapeWobble& w) {
    TapeWobble::RestTerms& ahead = w.restTerms;
    ++ahead.next;
    w.flutterGenerator = ahead.starts[ahead.next];
}

// A whole chunk at rest, its terms from the look-ahead: only its groups'
// sums where the chunk starts a group.
inline void restChunk(WobbleCursor& cursor) {
    const TapeWobble::RestTerms& ahead = restTermsHere(cursor.w, cursor.groupCount != 0);
    const float* moves = ahead.terms + ahead.next;
    const float* sums = ahead.groupSums + ahead.next;
    if (ahead.chunks == 16) cursor.restChunk<16>(moves, sums);
    else if (ahead.chunks == 8) cursor.restChunk<8>(moves, sums);
    else cursor.restChunk<4>(moves, sums);
    takeRestChunk(cursor.w);
}

// begin(TapeWobble::kMaxSteps) with the whole chunk's terms from the
// look-ahead, where run then reads them: the same terms and generator.
inline void beginAtRest(WobbleCursor& cursor) {
    const TapeWobble::RestTerms& ahead = restTermsHere(cursor.w, true);
    cursor.source = ahead.terms + ahead.next;
    cursor.stride = ahead.chunks;
    takeRestChunk(cursor.w);
}


} // namespace
} // namespace lumo::dsp::tape_stages
