/*
 * Cuts the input into steps along a beat timeline, records some steps and plays them back in the
 * steps that follow. process turns the block's start into a timeline sample, and locate then maps
 * a sample to a window and step without needing the previous answer, so song position jumps need
 * no special path. A change of window or step goes through startStep, which picks pass, capture or
 * repeat and sets up the fade from the old playback. captureInput and wetSample share the capture
 * buffers, with capturedWindow and capturedCount telling whether the content may be replayed.
 * prepare has to run first, since process returns early while the capture is empty.
 */
#include "engine/dsp/effects/stutter.h"
#include "engine/dsp/common/float_functions.h"

#include "engine/dsp/common/module_buffers.h"
#include "engine/dsp/common/random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::dsp {

namespace {

// Host positions beyond this many samples are treated as unknown: they could
// not be held exactly in a double, let alone rounded into an integer.
constexpr double kMaxTimelineSample = 9.0e15;
// Each lookup starts within a step or two of the answer; the corrections
// below only absorb rounding at step edges.
constexpr int kMaxCorrections = 64;

// Rounds up, so a sample belongs to an edge's step from the first whole sample at or after that
// edge. Steps, windows and the hold start share this rule and so agree on where a beat falls.
std::int64_t ceilSample(double x) { return static_cast<std::int64_t>(std::ceil(x)); }

} // namespace

void Stutter::prepare(double rate) {
    sampleRate = rate;
    mix.prepare(rate);
    // At 44100 Hz this is 132. The minimum of 1 keeps the history ring's index valid.
    fadeLength = std::max(1, static_cast<std::int32_t>(std::lround(0.003 * rate)));
    capacity = std::max(1, static_cast<std::int32_t>(std::trunc(4.0 * rate)));
    // The extra fadeLength samples hold the post-roll, which wetSample writes directly behind a
    // capture that may itself fill the whole capacity.
    const auto captureSize = static_cast<std::size_t>(capacity + fadeLength);
    sizeModuleBuffer(captureLeft, captureSize, buffersHeld);
    sizeModuleBuffer(captureRight, captureSize, buffersHeld);
    historyLeft.assign(static_cast<std::size_t>(fadeLength), 0.0f);
    historyRight.assign(static_cast<std::size_t>(fadeLength), 0.0f);
    for (PreRoll& p : preRolls) {
        p.left.assign(static_cast<std::size_t>(fadeLength), 0.0f);
        p.right.assign(static_cast<std::size_t>(fadeLength), 0.0f);
    }
    reset();
}

// Clears the sound and position state but keeps the parameters, the seed and holdCount.
// capturedCount and capturedStep may stay stale, because capturedWindow no longer matches a
// window.
void Stutter::reset() {
    std::fill(captureLeft.begin(), captureLeft.end(), 0.0f);
    std::fill(captureRight.begin(), captureRight.end(), 0.0f);
    std::fill(historyLeft.begin(), historyLeft.end(), 0.0f);
    std::fill(historyRight.begin(), historyRight.end(), 0.0f);
    historyIndex = 0;
    historyCount = 0;
    for (PreRoll& p : preRolls) {
        std::fill(p.left.begin(), p.left.end(), 0.0f);
        std::fill(p.right.begin(), p.right.end(), 0.0f);
        p.length = 0;
    }
    preRollToggle = 0;
    // locate returns no such id, so the next processed sample enters startStep, which sees that
    // nothing played before and skips the fade.
    currentWindow = kNoStep;
    freeCounter = 0;
    hadPosition = false;
    locked = false;
    holdLatched = false;
    currentStep = 0;
    stepKind = 0;
    source = 0;
    dryGain = 1.0f;
    capturing = false;
    playback = Playback{};
    capturedWindow = -1;
    capturedLength = 1;
    postRollCount = 0;
    capturedLengthSet = false;
    fade = Fade{};
    chanceWindow = -1;
    mix.rest();
}

// Dropping chanceWindow makes intervalWindow draw again even if the song is still in the interval
// whose draw was cached.
void Stutter::setSeed(std::uint32_t newSeed) {
    seed = newSeed;
    chanceWindow = -1;
}

float Stutter::chanceFor(std::uint32_t seedValue, std::int64_t k) {
    // The seed fills the high 32 bits and k the low ones, so neighbouring seeds and intervals give
    // different hash inputs.
    const std::uint64_t state = (static_cast<std::uint64_t>(seedValue) << 32) ^ static_cast<std::uint64_t>(k);
    const std::uint32_t x = XorShift32::step(fold32(splitMix64(state)));
    // The factor is 2^-32, so x = 2^31 gives 0.5. The largest x round up to 2^32 as floats and
    // give exactly 1, so the range includes both ends.
    return static_cast<float>(x) * 2.3283064365386963e-10f;
}

// ---- where a sample falls --------------------------------------------------

Stutter::StepRule Stutter::stepRule(double spb) const {
    // Built once per block, because it depends on the tempo and parameters but not on the sample.
    // Without a ramp the logarithm and shrinking fields stay zero and unused.
    StepRule rule{};
    rule.grid = grid;
    rule.spb = spb;
    rule.r = static_cast<double>(ramp);
    rule.q = 1.0 - rule.r;
    rule.ramped = ramp >= kMinRamp && rule.q < 1.0;
    if (rule.ramped) {
        rule.lnq = std::log(rule.q);
        // Steps shrink by q each until the next would be shorter than G / 16.
        const double count = std::min(std::ceil(std::log(0.0625) / rule.lnq), kMaxShrinkingSteps);
        rule.shrinking = static_cast<std::int64_t>(count);
        // Needs shrinking, q and ramped to be set already, since stepStart reads them. With ramp
        // 0.5 there are 4 shrinking steps of 1, 1/2, 1/4 and 1/8 grid, which together span 1.875
        // grid.
        rule.shrinkingSpan = stepStart(rule, rule.shrinking);
    }
    return rule;
}

// S(n): beats from the window start to the start of step n.
double Stutter::stepStart(const StepRule& rule, std::int64_t n) {
    if (!rule.ramped) return static_cast<double>(n) * rule.grid;
    const std::int64_t shrinking = std::min(n, rule.shrinking);
    // Sum of the geometric series grid x (1 + q + q^2 + ...). With ramp 0.5, step 2 starts at (1 -
    // 0.25) / 0.5 = 1.5 grid.
    const double geometric = (1.0 - std::pow(rule.q, static_cast<double>(shrinking))) * rule.grid / (1.0 - rule.q);
    const double tail = static_cast<double>(std::max<std::int64_t>(n - rule.shrinking, 0)) * rule.grid / 16.0;
    return geometric + tail;
}

// Guesses the step from the inverse of stepStart, then corrects it against the whole-sample edges,
// which have the last word. With spb 22050, grid 0.25 and a window at beat 3, the edges are 66150,
// 71663 and 77175, so steps 0 and 1 last 5513 and 5512 samples. Lengths may therefore differ by a
// sample within one window.
void Stutter::findStep(std::int64_t t, const StepRule& rule, double windowStart, Where& where) const {
    const double e = static_cast<double>(t) / rule.spb - windowStart;
    double guess = 0.0;
    if (e > 0.0) {
        if (!rule.ramped) {
            guess = std::floor(e / rule.grid);
        } else if (e >= rule.shrinkingSpan) {
            guess = static_cast<double>(rule.shrinking) + std::floor((e - rule.shrinkingSpan) / (rule.grid / 16.0));
        } else {
            // Solves the geometric sum for n: v equals q^n at the start of step n. With ramp 0.5
            // and e at 1.6 grid, v is 0.2 and the quotient 2.32, so step 2. Rounding can push v to
            // zero or below, where the logarithm has no usable value.
            const double v = 1.0 - rule.r * e / rule.grid;
            guess = v > 0.0 ? std::floor(std::log(v) / rule.lnq) : static_cast<double>(rule.shrinking);
        }
    }
    // The range check comes before the cast, because converting an oversized or NaN double to an
    // integer is undefined.
    std::int64_t n = guess > 0.0 && guess < kMaxTimelineSample ? static_cast<std::int64_t>(guess) : 0;
    auto edge = [&](std::int64_t k) { return ceilSample((windowStart + stepStart(rule, k)) * rule.spb); };
    for (int i = 0; i < kMaxCorrections && n > 0 && edge(n) > t; ++i) --n;
    // When a sixteenth of the grid is shorter than a sample, several steps can share one edge.
    // This loop moves past those that contain no sample.
    for (int i = 0; i < kMaxCorrections && edge(n + 1) <= t; ++i) ++n;
    const std::int64_t start = edge(n);
    where.step = n;
    where.offset = t - start;
    where.length = edge(n + 1) - start;
}

// Finds the interval around t and tests t against its window. With interval 4, offset 3, length 1
// and spb 22050, the window covers samples 66150 up to but not including 88200. k and windowStart
// are meaningful to the caller only when this returns true.
bool Stutter::intervalWindow(std::int64_t t, double spb, std::int64_t& k, double& windowStart) {
    const double I = interval, O = offset, L = length;
    if (I <= 0.0 || L <= 0.0 || O >= I) return false;
    const double span = I * spb;
    const double guess = std::floor(static_cast<double>(t) / span);
    k = guess > 0.0 && guess < kMaxTimelineSample ? static_cast<std::int64_t>(guess) : 0;
    auto edge = [&](std::int64_t j) { return ceilSample(static_cast<double>(j) * I * spb); };
    for (int i = 0; i < kMaxCorrections && k > 0 && edge(k) > t; ++i) --k;
    for (int i = 0; i < kMaxCorrections && edge(k + 1) <= t; ++i) ++k;
    const double kI = static_cast<double>(k) * I;
    const std::int64_t open = ceilSample((kI + O) * spb);
    // The end is cut at the interval's own end, so a long window cannot run into the next
    // interval.
    const std::int64_t close = ceilSample((kI + std::min(I, O + L)) * spb);
    if (t < open || t >= close) return false;
    if (chance <= 0.0f) return false;
    if (chance < 1.0f) {
        // The draw depends on seed and k alone, so it is cached for the interval instead of being
        // hashed per sample. The comparison below still runs per sample, so moving chance can open
        // or close a window midway.
        if (k != chanceWindow) {
            chanceDraw = chanceFor(seed, k);
            chanceWindow = k;
        }
        if (!(chance > chanceDraw)) return false;
    }
    windowStart = kI + O;
    return true;
}

Stutter::Where Stutter::locate(std::int64_t t, const StepRule& rule, bool gridUsable) {
    // Without a window the length is 4 F, because startFade takes a quarter of it and so gets the
    // full F.
    Where where;
    where.length = 4 * static_cast<std::int64_t>(fadeLength);
    if (!gridUsable) return where;
    double windowStart = 0.0;
    std::int64_t k = 0;
    // A latched hold takes priority over the interval windows once its start is reached; until
    // then they continue as usual. The id stays at -3 or below, since latchHold counts up first,
    // and so cannot collide with an interval index or kNoWindow.
    if (holdLatched && t >= holdStartSample) {
        where.window = -2 - holdCount;
        windowStart = holdStart;
    } else if (intervalWindow(t, rule.spb, k, windowStart)) {
        where.window = k;
    } else {
        return where;
    }
    findStep(t, rule, windowStart, where);
    return where;
}

// ---- steps, kinds and fades ------------------------------------------------

void Stutter::setKind(std::uint32_t kind) {
    // These copies are what fadeToChangedSettings compares with the live parameters to notice a
    // change inside a step.
    stepMode = mode;
    stepReverse = reverse;
    stepPitch = pitch;
    stepDecay = decay;
    stepKind = kind;
    // A capture step sounds live in Insert and adds no wet sound in Mix and Gate; a repeat reads
    // the capture.
    source = kind == 0 ? 0u : (kind == 1 ? (mode == 1 ? 1u : 0u) : 2u);
    // An Insert capture step has dry gain 0 but a live wet source, so input x m + input x (1 - m)
    // leaves the input unchanged at any mix.
    dryGain = mode == 2 || (mode == 1 && kind != 0) ? 0.0f : 1.0f;
}

void Stutter::startFade(std::uint32_t kind, std::int64_t span, const Playback& from, double fromEnd) {
    // The old source and gain must be read before setKind overwrites them.
    const std::uint32_t oldSource = source;
    const float oldDry = dryGain;
    setKind(kind);
    // No fade is needed when source and dry gain stay the same, except for the capture: two
    // repeats differ in position, speed or gain even though both read source 2.
    fade.active = !(source == oldSource && source != 2 && dryGain == oldDry);
    fade.fromSource = oldSource;
    fade.fromDryGain = oldDry;
    fade.from = from;
    fade.fromEnd = fromEnd;
    // At most a quarter of the step, so short steps still play mostly as themselves: 200 samples
    // fade over 50, while 5513 samples are limited to F.
    fade.length = static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(span / 4, fadeLength)));
    fade.counter = 0;
}

// Sets up repeat n as it stands offsetSamples into its step, which lets a step be entered midway.
// capturedLength has to be final before this call, since reversed playback starts from the last
// captured sample.
void Stutter::computePlayback(std::int64_t n, std::int64_t offsetSamples) {
    // With pitch -12 the first repeat runs at speed 0.5 and the second at 0.25. The floor of 1/16
    // also keeps the increment from reaching zero, which fadeToChangedSettings divides by.
    const double speed = std::max(0.0625, std::exp2(static_cast<double>(pitch) * static_cast<double>(n) / 12.0));
    const bool reversed = reverse == 2 || (reverse == 1 && n % 2 != 0);
    playback.increment = reversed ? -speed : speed;
    // With decay 0.2 the second repeat plays at 0.8 x 0.8 = 0.64.
    playback.gain = std::pow(1.0f - decay, static_cast<float>(n));
    playback.position = static_cast<double>(offsetSamples) * playback.increment +
                        (reversed ? static_cast<double>(capturedLength - 1) : 0.0);
    playback.preRoll = capturePreRoll;
}

// Unrolls the history ring from oldest to newest, right-aligned, so that position -1 of a capture
// finds the newest sample at F - 1. After a reset fewer than F samples may exist, and length tells
// readers how far back they may go.
void Stutter::capturePreRollFromHistory(PreRoll& record) const {
    const std::int32_t f = fadeLength;
    const std::int32_t count = historyCount;
    record.length = count;
    for (std::int32_t k = 0; k < count; ++k) {
        // historyIndex is the next slot to write, so the newest sample sits just before it. With F
        // = 4, historyIndex 1 and count 4, the slots read are 1, 2, 3, 0.
        std::int32_t h = historyIndex - count + k;
        if (h < 0) h += f;
        record.left[static_cast<std::size_t>(f - count + k)] = historyLeft[static_cast<std::size_t>(h)];
        record.right[static_cast<std::size_t>(f - count + k)] = historyRight[static_cast<std::size_t>(h)];
    }
}

void Stutter::startStep(const Where& where) {
    // The playback and its end are copied first, because the code below replaces the playback,
    // capturedLength and postRollCount that the outgoing sound depends on.
    const Playback before = playback;
    const double beforeEnd = static_cast<double>(capturedLength - 1 + postRollCount);
    const bool hadStep = currentWindow != kNoStep;
    currentWindow = where.window;
    currentStep = where.step;
    capturing = false;
    std::uint32_t kind = 0;
    if (where.window != kNoWindow) {
        const std::int64_t s = where.step;
        // With repeats 3 a group is 4 steps: step 0 captures, 1 to 3 repeat and 4 captures again.
        // With repeats 0 only step 0 captures and the rest of the window repeats it.
        const std::int64_t group = static_cast<std::int64_t>(repeats) + 1;
        const std::int64_t inGroup = repeats > 0 ? s % group : s;
        if (inGroup == 0) {
            if (where.offset == 0) {
                capturedWindow = where.window;
                capturedStep = s;
                kind = 1;
                // Switches to the other pre-roll record, so that a fade out of the previous repeat
                // can go on reading the old one.
                preRollToggle ^= 1;
                capturedCount = 0;
                // Repeats later demand exactly this many captured samples, so a step cut short by
                // a position jump is not replayed.
                expectedLength = where.length;
                capturing = true;
                capturedLengthSet = false;
                capturePreRollFromHistory(preRolls[preRollToggle]);
                capturePreRoll = preRollToggle;
            } else {
                capturedWindow = -1; // entered midway: nothing valid to repeat
            }
        } else if (capturedWindow == where.window && capturedStep == s - inGroup && capturedCount > 0 &&
                   capturedCount == expectedLength) {
            kind = 2;
            // The first repeat fixes the replay length and starts the post-roll;
            // if the host skipped it, the first repeat that does play does so.
            if (s == capturedStep + 1 || !capturedLengthSet) {
                // Set here and not when the capture begins, because the fade out of the previous
                // repeat still reads with the old length meanwhile.
                capturedLength = capturedCount;
                postRollCount = 0;
                capturedLengthSet = true;
            }
            repeatNumber = s - capturedStep;
            computePlayback(repeatNumber, where.offset);
        }
    }
    if (hadStep) startFade(kind, where.length, before, beforeEnd);
    else setKind(kind);
}

// Interpolates linearly between two neighbours, taking negative indices from the pre-roll and the
// others from the capture. At p = -0.25 it blends the newest pre-roll sample with capture sample 0
// in the ratio 1 to 3, so the seam is continuous.
void Stutter::readCapture(double p, std::int32_t preRoll, float& l, float& r) const {
    const double fl = std::floor(p);
    const auto f = static_cast<float>(p - fl);
    const auto i = static_cast<std::int64_t>(fl);
    // The upper neighbour stops at the last sample recorded so far, which keeps older content
    // behind it out of the interpolation.
    const std::int64_t last = std::max<std::int64_t>(0, static_cast<std::int64_t>(capturedLength) + postRollCount - 1);
    const std::int64_t j = std::min(last, i + 1);
    const PreRoll& record = preRolls[preRoll & 1];
    const std::int64_t top = static_cast<std::int64_t>(captureLeft.size()) - 1;
    auto sample = [&](std::int64_t k, const std::vector<float>& capture, const std::vector<float>& pre) {
        if (k >= 0) return capture[static_cast<std::size_t>(std::min(k, top))];
        return pre[static_cast<std::size_t>(std::max<std::int64_t>(0, fadeLength + k))];
    };
    const float al = sample(i, captureLeft, record.left), bl = sample(j, captureLeft, record.left);
    const float ar = sample(i, captureRight, record.right), br = sample(j, captureRight, record.right);
    l = al + (bl - al) * f;
    r = ar + (br - ar) * f;
}

// ---- the block -------------------------------------------------------------

void Stutter::advanceSilent(int) { mix.begin(); }

// The block's steps go inline into process's sample loop.

[[gnu::always_inline]] inline
std::int64_t Stutter::blockStartSample(double spb, int frames) {
    const double hostSample = beatPosition * spb;
    // A NaN position fails the first comparison, and a zero tempo makes spb infinite; both fall
    // back to the free counter.
    const bool hasPosition = beatPosition >= 0.0 && std::isfinite(spb) && hostSample < kMaxTimelineSample;
    // Gaining or losing the position swaps one timeline for another, so the expected count and a
    // latched hold start no longer mean anything and are dropped.
    if (hasPosition != hadPosition) {
        freeCounter = 0;
        locked = false;
        holdLatched = false;
        hadPosition = hasPosition;
    }
    if (!hasPosition) {
        const std::int64_t start = freeCounter;
        freeCounter += frames;
        return start;
    }
    std::int64_t start = std::llround(hostSample);
    // At a steady tempo the block continues the running count unless the host is more than half a
    // sample away. If 1000 is expected and the host says 1000.5, the start stays 1000; rounding
    // would give 1001, and that gap would end a running capture.
    if (locked && tempo == lastTempo) {
        start = expectedNext;
        if (std::fabs(static_cast<double>(start) - hostSample) > 0.5) start = std::llround(hostSample);
    }
    lastTempo = tempo;
    expectedNext = start + frames;
    locked = true;
    return start;
}

// Runs before the sample loop, so switching hold off closes its window from the block's first
// sample. While the grid is unusable nothing is latched, and a later block tries again.
[[gnu::always_inline]] inline
void Stutter::latchHold(std::int64_t blockStart, double spb, double gridSamples, bool gridUsable) {
    if (!hold) {
        holdLatched = false;
        return;
    }
    if (holdLatched || !gridUsable) return;
    // A new id for this hold keeps a capture made during an earlier one from matching.
    ++holdCount;
    holdLatched = true;
    // The first grid step at or after the block's start.
    const double guess = std::ceil(static_cast<double>(blockStart) / gridSamples);
    // With spb 22050, grid 0.25 and a block starting at 10000, the guess is 2, so the hold starts
    // at beat 0.5, sample 11025.
    std::int64_t k = guess > 0.0 && guess < kMaxTimelineSample ? static_cast<std::int64_t>(guess) : 0;
    auto edge = [&](std::int64_t j) { return ceilSample(static_cast<double>(j) * grid * spb); };
    for (int i = 0; i < kMaxCorrections && k > 0 && edge(k - 1) >= blockStart; ++i) --k;
    for (int i = 0; i < kMaxCorrections && edge(k) < blockStart; ++i) ++k;
    holdStart = static_cast<double>(k) * grid;
    holdStartSample = ceilSample(holdStart * spb);
}

[[gnu::always_inline]] inline
void Stutter::fadeToChangedSettings() {
    if (currentWindow == kNoStep ||
        (mode == stepMode && reverse == stepReverse && pitch == stepPitch && decay == stepDecay))
        return;
    const Playback saved = playback;
    if (stepKind == 2) {
        const double start = playback.increment < 0.0 ? static_cast<double>(capturedLength - 1) : 0.0;
        // Inverts computePlayback to get the samples already played: 3000 positions at increment
        // 0.5 are 6000 samples. The step then continues at that same time with the new speed and
        // direction.
        const double played = std::fabs(playback.position - start) / std::fabs(playback.increment);
        computePlayback(repeatNumber, static_cast<std::int64_t>(std::lround(std::min(played, 1.0e15))));
    }
    // The kind stays the same, while setKind inside picks up the new mode's source and dry gain. A
    // span of 4 F gives a fade of F samples.
    startFade(stepKind, 4 * static_cast<std::int64_t>(fadeLength), saved,
              static_cast<double>(capturedLength - 1 + postRollCount));
}

[[gnu::always_inline]] inline
void Stutter::captureInput(std::int64_t o, float inL, float inR) {
    if (!capturing) return;
    // Samples must arrive without a gap, so the offset has to equal the count so far. Otherwise
    // the capture is given up and its repeats find no matching window.
    if (capturedWindow == currentWindow && o == capturedCount && o < capacity) {
        captureLeft[static_cast<std::size_t>(o)] = inL;
        captureRight[static_cast<std::size_t>(o)] = inR;
        ++capturedCount;
    } else {
        capturedWindow = -1;
        capturing = false;
    }
}

[[gnu::always_inline]] inline
void Stutter::wetSample(std::int64_t o, float inL, float inR, float& wetL, float& wetR) {
    wetL = 0.0f;
    wetR = 0.0f;
    if (source == 1) {
        wetL = inL;
        wetR = inR;
    } else if (source == 2) {
        // The live sound after the captured step, for the seams.
        if (currentStep == capturedStep + 1 && o == postRollCount && postRollCount < fadeLength) {
            // Recorded during the first repeat, from its first sample on and for at most F
            // samples, so the capture continues into the sound that really followed it.
            const auto at = static_cast<std::size_t>(capturedLength + postRollCount);
            captureLeft[at] = inL;
            captureRight[at] = inR;
            ++postRollCount;
        }
        // Positions outside the recorded range hold the nearest end sample. A repeat one sample
        // longer than its capture thus reads the first post-roll sample rather than running off
        // the end.
        const double lo = -static_cast<double>(preRolls[playback.preRoll & 1].length);
        const double hi = static_cast<double>(capturedLength - 1 + postRollCount);
        readCapture(std::clamp(playback.position, lo, hi), playback.preRoll, wetL, wetR);
        wetL *= playback.gain;
        wetR *= playback.gain;
        // Advances without the clamp, so the position keeps measuring elapsed time for
        // fadeToChangedSettings.
        playback.position += playback.increment;
    }
}

[[gnu::always_inline]] inline
void Stutter::fadeFromOld(float m, float inL, float inR, float& outL, float& outR) {
    if (!fade.active) return;
    float oldL = 0.0f, oldR = 0.0f;
    if (fade.fromSource == 1) {
        oldL = inL;
        oldR = inR;
    } else if (fade.fromSource == 2) {
        // The saved position had already advanced past the last sample heard, so counter 0
        // continues the old playback without a repeat or a gap.
        const double p = static_cast<double>(fade.counter) * fade.from.increment + fade.from.position;
        const double lo = -static_cast<double>(preRolls[fade.from.preRoll & 1].length);
        // Unlike wetSample, this goes silent outside the range instead of holding the end sample.
        // fromEnd was fixed when the fade began.
        if (p >= lo && p <= fade.fromEnd) {
            readCapture(p, fade.from.preRoll, oldL, oldR);
            oldL *= fade.from.gain;
            oldR *= fade.from.gain;
        }
    }
    const float oldKeep = 1.0f - (1.0f - fade.fromDryGain) * m;
    oldL = oldL * m + oldKeep * inL;
    oldR = oldR * m + oldKeep * inR;
    ++fade.counter;
    // Raised cosine taken after the increment, so neither 0 nor 1 is spent on a sample: a length
    // of 3 gives about 0.15, 0.5 and 0.85.
    const float g = 0.5f - 0.5f * cosFloat(static_cast<float>(fade.counter) * std::numbers::pi_v<float> /
                                           static_cast<float>(fade.length + 1));
    outL = oldL + (outL - oldL) * g;
    outR = oldR + (outR - oldR) * g;
    if (fade.counter >= fade.length) fade.active = false;
}

[[gnu::always_inline]] inline
void Stutter::rememberInput(float inL, float inR) {
    const std::int32_t f = fadeLength;
    historyLeft[static_cast<std::size_t>(historyIndex)] = inL;
    historyRight[static_cast<std::size_t>(historyIndex)] = inR;
    historyIndex = historyIndex + 1 == f ? 0 : historyIndex + 1;
    // Stops at F, where the ring is full and new input replaces the oldest.
    historyCount = std::min(f, historyCount + 1);
}

// Per sample: find the step, capture, read the wet sound, mix it with the dry
// by the step's mode, fade from what was heard before, keep the input for the
// next capture's pre-roll.
void Stutter::process(float* left, float* right, int frames) {
    mix.begin();
    if (inactive || frames <= 0 || captureLeft.empty()) return;

    const double spb = 60.0 / tempo * sampleRate;
    const std::int64_t blockStart = blockStartSample(spb, frames);
    const double gridSamples = grid * spb;
    // A step must hold at least one sample and fit the capture. At 120 BPM and 44100 Hz the limit
    // is 176400 samples, or 8 beats; beyond it locate reports no window.
    const bool gridUsable = grid > 0.0 && gridSamples >= 1.0 && gridSamples <= static_cast<double>(capacity);
    latchHold(blockStart, spb, gridSamples, gridUsable);
    // Settings that changed inside a step: the repeat continues where it is
    // with the new settings, cross-faded over F samples.
    fadeToChangedSettings();

    const StepRule rule = stepRule(spb);
    for (int n = 0; n < frames; ++n) {
        const Where where = locate(blockStart + n, rule, gridUsable);
        // A jump that lands in the same step does not restart it; captureInput notices the broken
        // offset instead.
        if (where.window != currentWindow || where.step != currentStep) startStep(where);
        const float inL = left[n], inR = right[n];
        captureInput(where.offset, inL, inR);
        float wetL, wetR;
        wetSample(where.offset, inL, inR, wetL, wetR);
        const float m = mix.next();
        // In Mix, dryGain 1 keeps the dry sound whole at any m. With dryGain 0 this becomes 1 - m,
        // an ordinary wet/dry blend.
        const float keep = 1.0f - (1.0f - dryGain) * m;
        float outL = wetL * m + keep * inL;
        float outR = wetR * m + keep * inR;
        fadeFromOld(m, inL, inR, outL, outR);
        // Comes after startStep has taken its pre-roll, so the record ends with the sample just
        // before the capture. It stores the input, not the mixed output.
        rememberInput(inL, inR);
        left[n] = outL;
        right[n] = outR;
    }
}

std::uint32_t stutterSeed(std::uint64_t engineSeed) { return foldRaw32(streamKey("stutter", engineSeed)); }

} // namespace lumo::dsp
