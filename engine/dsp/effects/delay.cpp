#include "engine/dsp/effects/delay.h"
#include "engine/dsp/common/float_functions.h"

#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/module_buffers.h"
#include "engine/dsp/effects/silent_advance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::dsp {

namespace {

// Host positions beyond this many samples are treated as unknown: they could
// not be held exactly in a double, let alone rounded into an integer.
constexpr double kMaxTimelineSample = 9.0e15;

} // namespace

void Delay::setTimes(double syncedBeats, float freeLeft, float freeRight) {
    if (syncedBeats > 0.0 && tempo > 0.0) {
        beats = syncedBeats;
        const float t = static_cast<float>(std::clamp(syncedBeats * 60.0 / tempo, 0.01, 2.0));
        timeLeft = timeRight = t;
    } else {
        beats = 0.0;
        timeLeft = std::clamp(freeLeft, 0.01f, kMaxSeconds);
        timeRight = std::clamp(freeRight, 0.01f, kMaxSeconds);
    }
}

void Delay::prepare(double rate) {
    sampleRate = rate;
    // The longest delay, 2 s at this rate, plus the interpolation's older
    // neighbour: taps never reach further back, so a longer line would only
    // hold samples nobody reads.
    lineLength = static_cast<std::int32_t>(std::ceil(2.0 * rate)) + 2;
    sizeModuleBuffer(lineLeft, static_cast<std::size_t>(lineLength), buffersHeld);
    sizeModuleBuffer(lineRight, static_cast<std::size_t>(lineLength), buffersHeld);
    writeIndex = 0;
    capacity = std::max(1, static_cast<std::int32_t>(std::trunc(2.0 * rate)));
    fadeMaximum = std::max(1, static_cast<std::int32_t>(std::lround(0.003 * rate)));
    sizeModuleBuffer(repeatLeft, static_cast<std::size_t>(capacity + fadeMaximum), buffersHeld);
    sizeModuleBuffer(repeatRight, static_cast<std::size_t>(capacity + fadeMaximum), buffersHeld);
    beatRepeat = BeatRepeat{};
    mix.prepare(rate);
}

void Delay::reset() {
    std::fill(lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill(lineRight.begin(), lineRight.end(), 0.0f);
    std::fill(repeatLeft.begin(), repeatLeft.end(), 0.0f);
    std::fill(repeatRight.begin(), repeatRight.end(), 0.0f);
    writeIndex = 0;
    beatRepeat = BeatRepeat{};
    mix.rest();
}

void Delay::process(float* left, float* right, int frames) {
    mix.begin();
    if (inactive || lineLeft.empty() || frames <= 0) return;
    if (repeats <= 0) {
        beatRepeat.started = false;
        processEcho(left, right, frames);
    } else {
        processBeatRepeat(left, right, frames);
    }
}

void Delay::advanceSilent(int frames) {
    mix.begin();
    if (inactive || lineLeft.empty() || frames <= 0) return;
    mix.advance(frames);
    if (repeats > 0) return;
    beatRepeat.started = false;
    writeIndex = ringAdvance(writeIndex, frames, lineLength);
}

void Delay::processEcho(float* left, float* right, int frames) {
    const int n = lineLength;
    const double maxDelay = static_cast<double>(n - 1);
    const double dl = std::clamp(sampleRate * static_cast<double>(timeLeft), 1.0, maxDelay);
    const double dr = std::clamp(sampleRate * static_cast<double>(timeRight), 1.0, maxDelay);
    const int il = static_cast<int>(dl), ir = static_cast<int>(dr);
    const float fl = static_cast<float>(dl - il), fr = static_cast<float>(dr - ir);
    float* lineL = lineLeft.data();
    float* lineR = lineRight.data();
    // 1 <= il, ir <= n - 1 and 0 <= w < n: every read index below is at
    // most 2 n - 2, so one conditional subtraction wraps it (no division).
    auto wrap = [n](int x) { return x >= n ? x - n : x; };
    // Stretches in which no index wraps and which are no longer than either
    // delay: then no tap reads a position written in the same stretch before
    // it (the line positions read lie at least il or ir behind the writes,
    // or, past the wrap, at or ahead of them, which the loop reads before it
    // writes), so the taps can all be read first and the writes follow.
    constexpr int kStretch = 64;
    alignas(16) float tapsL[kStretch];
    alignas(16) float tapsR[kStretch];
    alignas(16) float mixes[kStretch];
    for (int i = 0; i < frames;) {
        const int w = writeIndex;
        const int al0 = wrap(n - il + w), al1 = wrap(n - il + w - 1);
        const int ar0 = wrap(n - ir + w), ar1 = wrap(n - ir + w - 1);
        int len = std::min({frames - i, kStretch, il, ir, n - w});
        len = std::min({len, n - al0, n - al1, n - ar0, n - ar1});
        const float* pl0 = lineL + al0;
        const float* pl1 = lineL + al1;
        const float* pr0 = lineR + ar0;
        const float* pr1 = lineR + ar1;
        for (int k = 0; k < len; ++k) {
            const float l0 = pl0[k], l1 = pl1[k];
            const float r0 = pr0[k], r1 = pr1[k];
            tapsL[k] = l0 + (l1 - l0) * fl;
            tapsR[k] = r0 + (r1 - r0) * fr;
        }
        for (int k = 0; k < len; ++k) mixes[k] = mix.next();
        float* wl = lineL + w;
        float* wr = lineR + w;
        float* outL = left + i;
        float* outR = right + i;
        const float fb = feedback;
        for (int k = 0; k < len; ++k) {
            const float tapL = tapsL[k], tapR = tapsR[k];
            const float inL = outL[k], inR = outR[k];
            wl[k] = tapR * fb + inL + kAntiDenormal;
            wr[k] = tapL * fb + inR + kAntiDenormal;
            outL[k] = inL + (tapL - inL) * mixes[k];
            outR[k] = inR + (tapR - inR) * mixes[k];
        }
        writeIndex = w + len == n ? 0 : w + len;
        i += len;
    }
}

// The beat-repeat's steps go inline into processBeatRepeat's sample loop.

[[gnu::always_inline]] inline
std::int64_t Delay::beatRepeatBlockStart(bool grid, double hostSample, int frames) {
    BeatRepeat& st = beatRepeat;
    if (!st.started || grid != st.lastGrid) {
        st.started = true;
        st.currentSlice = -1;
        st.freeSlice = 0;
        st.freeOffset = 0;
        st.capturedGroup = -1;
        st.locked = false;
    }
    st.lastGrid = grid;
    if (!grid) return 0;
    std::int64_t blockStart = std::llround(hostSample);
    if (st.locked && tempo == st.lastTempo) {
        blockStart = st.expectedNext;
        if (std::fabs(static_cast<double>(blockStart) - hostSample) > 0.5) blockStart = std::llround(hostSample);
    }
    st.lastTempo = tempo;
    st.expectedNext = blockStart + frames;
    st.locked = true;
    return blockStart;
}

[[gnu::always_inline]] inline
Delay::SlicePosition Delay::gridSliceAt(std::int64_t t, double gridSlice) {
    auto edge = [gridSlice](std::int64_t k) {
        return static_cast<std::int64_t>(std::ceil(static_cast<double>(k) * gridSlice));
    };
    std::int64_t s = static_cast<std::int64_t>(std::floor(static_cast<double>(t) / gridSlice));
    while (s > 0 && edge(s) > t) --s;
    while (edge(s + 1) <= t) ++s;
    return {s, t - edge(s), edge(s + 1) - edge(s)};
}

[[gnu::always_inline]] inline
void Delay::enterSlice(const SlicePosition& at, std::int64_t group, std::int64_t k) {
    BeatRepeat& st = beatRepeat;
    st.currentSlice = at.slice;
    st.previousRepeating = st.repeating;
    if (k == 0) {
        st.capturedCount = 0;
        st.expectedLength = at.length;
        st.capturedGroup = at.offset == 0 ? group : -1; // a slice entered midway is not captured
        st.repeating = false;
        st.continuationReady = false;
    } else {
        st.repeating =
            st.capturedGroup == group && st.capturedCount > 0 && st.capturedCount == st.expectedLength;
        // The continuation starts with the first repeat of a capture; a
        // group whose first repeat was skipped (a host jump, a lowered
        // repeat count) starts it at its first repeat that does play.
        if (k == 1 || (st.repeating && !st.continuationReady)) {
            st.continuationStart = st.capturedCount;
            st.continuationCount = 0;
            st.continuationReady = st.repeating;
            st.continuationSlice = at.slice;
        }
    }
    st.fadeActive = st.previousRepeating || st.repeating;
    st.fadeLength =
        static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(at.length / 4, fadeMaximum)));
    st.fadeContinuationStart = st.continuationStart;
    st.fadeContinuationCount = st.continuationCount;
}

[[gnu::always_inline]] inline
void Delay::captureSlice(const SlicePosition& at, std::int64_t group, std::int64_t k, float inL, float inR) {
    BeatRepeat& st = beatRepeat;
    if (k != 0 || st.capturedGroup != group || st.capturedGroup < 0) return;
    if (at.offset == st.capturedCount && at.offset < capacity) {
        repeatLeft[static_cast<std::size_t>(at.offset)] = inL;
        repeatRight[static_cast<std::size_t>(at.offset)] = inR;
        ++st.capturedCount;
    } else {
        st.capturedGroup = -1;
    }
}

[[gnu::always_inline]] inline
void Delay::replaySlice(const SlicePosition& at, float inL, float inR, float& wetL, float& wetR) {
    BeatRepeat& st = beatRepeat;
    if (!st.repeating) return;
    const std::int64_t o = at.offset;
    const std::int64_t last = std::max<std::int64_t>(0, st.continuationStart + st.continuationCount - 1);
    const auto idx = static_cast<std::size_t>(std::min(last, o));
    wetL = repeatLeft[idx];
    wetR = repeatRight[idx];
    // During the first repeat the live sound that follows the captured
    // slice is kept for the seams.
    if (at.slice == st.continuationSlice && o == st.continuationCount && o < fadeMaximum) {
        const auto to = static_cast<std::size_t>(st.continuationStart + o);
        repeatLeft[to] = inL;
        repeatRight[to] = inR;
        ++st.continuationCount;
    }
}

[[gnu::always_inline]] inline
void Delay::fadeSeam(std::int64_t o, float inL, float inR, float& wetL, float& wetR) const {
    const BeatRepeat& st = beatRepeat;
    if (!st.fadeActive || o >= st.fadeLength) return;
    const float g = 0.5f - 0.5f * cosFloat(static_cast<float>(o + 1) * std::numbers::pi_v<float> /
                                           static_cast<float>(st.fadeLength + 1));
    float fromL = inL, fromR = inR;
    if (st.previousRepeating) {
        if (o < st.fadeContinuationCount) {
            const auto at = static_cast<std::size_t>(st.fadeContinuationStart + o);
            fromL = repeatLeft[at];
            fromR = repeatRight[at];
        } else {
            fromL = wetL;
            fromR = wetR;
        }
    }
    wetL = fromL + (wetL - fromL) * g;
    wetR = fromR + (wetR - fromR) * g;
}

// Per sample: find the slice, enter it at its first sample, capture, replay,
// fade the seam and mix.
void Delay::processBeatRepeat(float* left, float* right, int frames) {
    BeatRepeat& st = beatRepeat;
    const double rate = sampleRate;
    const std::int64_t freeLength =
        std::clamp<std::int64_t>(std::lround(static_cast<double>(timeLeft) * rate), 1, capacity);
    const double samplesPerBeat = 60.0 / tempo * rate;
    const double gridSlice = beats * samplesPerBeat;
    const double hostSample = beatPosition * samplesPerBeat;
    const bool grid = beatPosition >= 0.0 && beats > 0.0 && gridSlice >= 1.0 &&
                      gridSlice <= static_cast<double>(capacity) && hostSample < kMaxTimelineSample;
    const std::int64_t blockStart = beatRepeatBlockStart(grid, hostSample, frames);

    const std::int64_t groupSize = repeats + 1;
    for (int i = 0; i < frames; ++i) {
        const float inL = left[i], inR = right[i];
        const SlicePosition at =
            grid ? gridSliceAt(blockStart + i, gridSlice) : SlicePosition{st.freeSlice, st.freeOffset, freeLength};
        const std::int64_t group = at.slice / groupSize; // slice >= 0
        const std::int64_t k = at.slice - group * groupSize;
        if (at.slice != st.currentSlice) enterSlice(at, group, k);
        captureSlice(at, group, k, inL, inR);
        float wetL = inL, wetR = inR;
        replaySlice(at, inL, inR, wetL, wetR);
        fadeSeam(at.offset, inL, inR, wetL, wetR);

        const float m = mix.next();
        left[i] = inL + (wetL - inL) * m;
        right[i] = inR + (wetR - inR) * m;

        if (!grid && ++st.freeOffset >= freeLength) {
            st.freeOffset = 0;
            ++st.freeSlice;
        }
    }
}

} // namespace lumo::dsp
