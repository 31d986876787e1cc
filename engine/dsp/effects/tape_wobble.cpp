// The tape's wobble: its segments, its generators and its steps; the
// flutter terms of its chunks come from the kernels of its level (chosen with
// the tape's, tape.cpp).
#include "engine/dsp/common/float_functions.h"
#include "engine/dsp/common/random.h"
#include "engine/dsp/common/sine_run.h"
#include "engine/dsp/effects/tape.h"
#include "engine/dsp/effects/tape_kernels.h"
#include "engine/dsp/effects/tape_wobble_cursor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::dsp {

void TapeWobble::setSimdLevel(SimdLevel level) {
    simd_ = runnableSimdLevel(level);
    kernels_ = &tapeWobbleKernels(simd_);
}

void TapeWobble::prepare(double rate) {
    sampleRate = rate;
    flutterIncrement = static_cast<float>(2.0 * std::numbers::pi * kFlutterHz / rate);
    secondsPerSample = 1.0 / rate;
    // The progress goes on from where it stands at the new pace.
    segmentStart = progress;
    segmentSteps = 0;
    perSample = secondsPerSample / duration;
    setDepths(wow, flutter);
}

void TapeWobble::setDepths(float wowAmount, float flutterAmount) {
    wow = wowAmount;
    flutter = flutterAmount;
    wowDepth = static_cast<float>(kWowSeconds * sampleRate) * wow;
    flutterDepth = static_cast<float>(kFlutterSeconds * sampleRate) * flutter;
}

void TapeWobble::seedGenerators(std::uint32_t newSeed) {
    seed = newSeed;
    flutterGenerator = seed == 0 ? 1u : seed;
    wowGenerator = seed == 0x9e3779b9u ? 1u : seed ^ 0x9e3779b9u;
    to = 0.0;
    nextSegment();
    progress = 0.0;
    segmentStart = 0.0;
    segmentSteps = 0;
    flutterBase = flutterPhase;
    flutterSum = -0.0f;
    flutterCount = 0;
}

void TapeWobble::nextSegment() {
    from = to;
    const double u1 = xorshiftUniform(wowGenerator);
    const double lo = std::max(0.0, from + 0.5); // length of -1 .. from - 0.5
    const double hi = std::max(0.0, 0.5 - from); // length of from + 0.5 .. 1
    const double v = (lo + hi) * u1;
    to = v < lo ? v - 1.0 : v - lo + from + 0.5;
    const double u2 = xorshiftUniform(wowGenerator);
    duration = std::fabs(to - from) / ((0.6 + 0.4 * u2) * kWowPace);
    perSample = secondsPerSample / duration;
}

void TapeWobble::advance() { advance(1); }

using tape_stages::NoSampleMoved;
using tape_stages::NoSegmentEnds;
using tape_stages::WobbleCursor;

// Whole chunks with their terms from the rest's look-ahead; the rest as
// advanceEach.
void TapeWobble::advance(int frames) {
    WobbleCursor cursor(*this);
    int done = 0;
    for (; done + kMaxSteps <= frames; done += kMaxSteps) tape_stages::restChunk(cursor);
    if (done < frames) {
        NoSampleMoved noSample;
        NoSegmentEnds noSegment;
        cursor.begin(frames - done);
        cursor.run<16>(done, 0, frames - done, noSample, noSegment);
    }
    cursor.finish();
}

// The phases and progresses first; then the wows, a run of samples of one
// segment at a time (the expression of smoothWow), and the sines.
void TapeWobble::steps(float* out, int frames) {
    float phases[kMaxSteps];
    double progresses[kMaxSteps];
    float wows[kMaxSteps];
    auto wowsOf = [&](int begin, int end) {
        const double a = from;
        const double b = to;
        for (int i = begin; i < end; ++i) {
            const double p = progresses[i];
            wows[i] = static_cast<float>(a + (b - a) * (3.0 - 2.0 * p) * p * p);
        }
    };
    int segmentStart = 0;
    tape_stages::advanceEach(
        *this, frames,
        [&](int i, float phase, double progress) {
            phases[i] = phase;
            progresses[i] = progress;
        },
        [&](int i) {
            wowsOf(segmentStart, i);
            segmentStart = i;
        });
    wowsOf(segmentStart, frames);
    sineRun(phases, phases, frames);
    for (int i = 0; i < frames; ++i) out[i] = phases[i] * flutterDepth + wows[i] * wowDepth;
}

double TapeWobble::smoothWow() const {
    const double p = progress;
    return from + (to - from) * (3.0 - 2.0 * p) * p * p;
}

float TapeWobble::step() {
    advance();
    return sineOf(flutterPhase) * flutterDepth + static_cast<float>(smoothWow()) * wowDepth;
}

} // namespace lumo::dsp
