#pragma once
// Envelope generator of the voices' amp and mod envelopes and of the FM
// operators: delay, attack, hold, decay, sustain, release, with a curve per
// sloped stage. Output level 0..1, one value per `process` call.
//
// Attack is linear at curve 0 (a fixed rise of 1 / (rate x attack) per sample).
// Decay and release at curve 0 are exponential approaches with the coefficient
// exp(-4.605 / n): after n samples the level has covered 99 % of its distance
// (4.605 = ln 100), so their times are "time to come within 1 %". The decay
// keeps its distance to the sustain level and scales that (the level is the
// sustain level plus the distance): one multiplication from step to step
// instead of a subtraction, a multiplication and an addition, and the
// distance's rounding stays relative to the distance. Any other
// curve runs the stage through shapeCurve(pos, c x K), K chosen so that
// K x 4 x ln 2 = 4.605: decay and release use c + 1 (so -1 is a straight line
// and 0 bends like the exponential), the attack uses c itself.
#include "engine/dsp/common/curve.h"

#include <cmath>

#include <cstdint>

namespace lumo::dsp {

struct Envelope {
    enum Stage : std::uint32_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4, Delay = 5, Hold = 6 };

    // Curve scale: K x 4 x ln 2 = ln 100, so a curve of 1 bends as much as the
    // exponential coefficient.
    static constexpr float kCurveScale = 1.6609027f;
    static constexpr float kMinTime = 0.001f;      // seconds
    static constexpr float kEndDistance = 0.0001f; // exponential stages end this close to their target

    double sampleRate = 44100.0;
    std::uint32_t stage = Idle;
    float level = 0.0f;
    float attack = 0.01f;  // seconds
    float decay = 0.3f;    // seconds to within 1 % of the sustain level
    float sustain = 0.7f;  // 0..1
    float release = 0.5f;  // seconds to within 1 % of 0
    float attackStep = 0.0f;
    float decayCoef = 0.0f;
    float releaseCoef = 0.0f;
    float attackCurve = 0.0f;
    float decayCurve = 0.0f;
    float releaseCurve = 0.0f;
    float delay = 0.0f;  // seconds
    float hold = 0.0f;   // seconds
    std::int32_t delaySamples = 0;
    std::int32_t holdSamples = 0;
    std::int32_t counter = 0;      // samples left in the delay or hold stage
    float segmentPos = 0.0f;       // 0..1 through a curved stage
    float segmentStart = 0.0f;     // level at which the current stage began
    float attackRate = 0.0f;       // segmentPos per sample in the attack
    float decayRate = 0.0f;
    float releaseRate = 0.0f;
    // level - sustain in a decay at curve 0. (Not beside segmentPos: the
    // compiler would pair the two in one register in the decay's loop and
    // put a shuffle on each step's chain.)
    float decayDistance = 0.0f;
    // What the rates were last computed from: setTimes with the same times
    // leaves them as they are.
    struct RatedFor {
        double sampleRate = 0.0;
        float attack = -1.0f, decay = -1.0f, release = -1.0f, delay = -1.0f, hold = -1.0f, segmentStart = -1.0f;
    };
    RatedFor ratedFor;
    // The arguments (as bits) and the rate setCurves and setDelayHold last
    // took: the same ones again leave the fields they set as they are.
    struct Taken {
        std::uint32_t bits[3] = {};
        double sampleRate = 0.0;
        bool known = false;
        // True when the arguments are those last taken; otherwise takes them.
        bool same(float a, float b, float c, double rate);
    };
    Taken curvesTaken;
    Taken delayHoldTaken;

    Envelope() { updateRates(); }

    // Main thread or audio thread: plain stores and a few exp calls.
    void setSampleRate(double rate);
    // Attack, decay and release at least 0.001 s; sustain clamped to 0..1.
    void setTimes(float attackSeconds, float decaySeconds, float sustainLevel, float releaseSeconds);
    // Each clamped to -1..1.
    void setCurves(float attackC, float decayC, float releaseC);
    // Seconds, each at least 0; whole samples below one become 0.
    void setDelayHold(float delaySeconds, float holdSeconds);
    void updateRates();

    void gateOn();
    void gateOff();
    void enterDecay();

    // process() n times, the levels unused: a held sustain or an idle
    // envelope is done in one step. [audio-thread]
    void run(std::int32_t n) {
        while (n > 0) {
            if (stage == Idle) return;
            if (stage == Sustain) {
                level = sustain;
                return;
            }
            if (stage == Decay && decayCurve == 0.0f) {
                n = exponentialDecay<false>(nullptr, n);
                continue;
            }
            if (stage == Attack && attackCurve == 0.0f) {
                n = linearAttack<false>(nullptr, n);
                continue;
            }
            process();
            --n;
        }
    }

    // process() n times, the levels into out. [audio-thread]
    void levels(float* out, std::int32_t n) {
        std::int32_t i = 0;
        while (i < n) {
            if (stage == Decay && decayCurve == 0.0f) {
                i = n - exponentialDecay<true>(out + i, n - i);
                continue;
            }
            if (stage == Attack && attackCurve == 0.0f) {
                i = n - linearAttack<true>(out + i, n - i);
                continue;
            }
            out[i++] = process();
        }
    }

    // Audio thread, once per sample: returns the level after the step.
    float process() {
        switch (stage) {
        case Idle:
            return 0.0f;
        case Delay:
            counter -= 1;
            if (counter < 1) beginAttack();
            return level;
        case Attack:
            segmentPos = segmentPos + attackRate < 1.0f ? segmentPos + attackRate : 1.0f;
            if (attackCurve == 0.0f) {
                level += attackStep;
                // The step is 1 / (rate x time) rounded to a float, and N of them
                // may sum to just below 1; ending within half a step of 1 ends
                // the attack on the sample nearest to its time (48 samples for
                // 1 ms at 48 kHz) instead of one late.
                if (level >= 1.0f - 0.5f * attackStep) endAttack();
            } else if (segmentPos < 1.0f) {
                level = segmentStart + (1.0f - segmentStart) * curveAt(segmentPos, attackCurve * kCurveScale);
            } else {
                endAttack();
            }
            return level;
        case Hold:
            counter -= 1;
            level = 1.0f;
            if (counter < 1) {
                stage = Decay;
                segmentPos = 0.0f;
                segmentStart = 1.0f;
                decayDistance = level - sustain;
            }
            return level;
        case Decay:
            segmentPos = segmentPos + decayRate < 1.0f ? segmentPos + decayRate : 1.0f;
            if (decayCurve == 0.0f) {
                decayDistance = decayStep(decayDistance, decayCoef);
                level = sustain + decayDistance;
                if (decayEnds(decayDistance)) endDecay();
            } else if (segmentPos < 1.0f) {
                level = segmentStart + (sustain - segmentStart) * curveAt(segmentPos, (decayCurve + 1.0f) * kCurveScale);
            } else {
                endDecay();
            }
            return level;
        case Sustain:
            level = sustain;
            return level;
        case Release:
            segmentPos = segmentPos + releaseRate < 1.0f ? segmentPos + releaseRate : 1.0f;
            if (releaseCurve == 0.0f) {
                level *= releaseCoef;
                if (level < kEndDistance) endRelease();
            } else if (segmentPos < 1.0f) {
                level = segmentStart * (1.0f - curveAt(segmentPos, (releaseCurve + 1.0f) * kCurveScale));
            } else {
                endRelease();
            }
            return level;
        default:
            return level;
        }
    }

private:
    // Up to n steps of a stage with its state and position kept in registers,
    // each exactly process()'s: the position steps by `rate` up to 1, the
    // state (the level itself, or what the level is worked out from) by
    // `next`, and the level is levelOf(state); where `ends` says the stage is
    // over, `leave` moves on to the next one. With Store the level after each
    // step goes into out. Returns the steps left.
    //
    // Where `plainHolds`, `plain` is `next` for every state the stage has
    // not ended at, and a stage that has ended stays ended in later steps
    // (its state only moves toward the end). Then the steps go kRun at a
    // time without the test, which only the run's last state takes: a run
    // that ended somewhere is stepped again one by one from its start.
    template <bool Store, class Next, class Plain, class LevelOf, class Ends, class Leave>
    std::int32_t stageSteps(float* out, std::int32_t n, float rate, float& state, Next next, bool plainHolds,
                            Plain plain, LevelOf levelOf, Ends ends, Leave leave) {
        constexpr std::int32_t kRun = 8;
        float pos = segmentPos;
        float s = state;
        float lvl = level;
        if (plainHolds) {
            while (n >= kRun) {
                float p = pos;
                float t = s;
                for (std::int32_t j = 0; j < kRun; ++j) {
                    p = p + rate < 1.0f ? p + rate : 1.0f;
                    t = plain(t);
                    if constexpr (Store) out[j] = levelOf(t);
                }
                if (ends(t)) break;
                pos = p;
                s = t;
                lvl = levelOf(t);
                n -= kRun;
                if constexpr (Store) out += kRun;
            }
        }
        while (n > 0) {
            pos = pos + rate < 1.0f ? pos + rate : 1.0f;
            s = next(s);
            lvl = levelOf(s);
            --n;
            if (ends(s)) {
                segmentPos = pos;
                state = s;
                level = lvl;
                leave();
                if constexpr (Store) *out = level;
                return n;
            }
            if constexpr (Store) *out++ = lvl;
        }
        segmentPos = pos;
        state = s;
        level = lvl;
        return 0;
    }

    // One step of a decay's distance to the sustain level. A coefficient
    // that rounds to 1 (a decay of hours) would leave the distance where it
    // is for ever; then it moves one float step toward 0, so the stage still
    // reaches its end.
    static float decayStep(float distance, float coef) {
        const float next = distance * coef;
        return next != distance ? next : std::nextafter(distance, 0.0f);
    }
    static bool decayEnds(float distance) { return distance < kEndDistance && distance > -kEndDistance; }

    // An exponential decay (curve 0), its distance to the sustain level
    // stepped: stops early where the stage ends. A coefficient in 0 ..
    // 1 - 2^-22 moves a distance not yet within kEndDistance (a normal
    // float) by at least twice its float step, so the product never rounds
    // back to it and decayStep is the plain product; the distance only
    // shrinks, so once within the end it stays within.
    template <bool Store>
    std::int32_t exponentialDecay(float* out, std::int32_t n) {
        const float target = sustain;
        const float coef = decayCoef;
        const bool plainHolds = coef >= 0.0f && coef <= 1.0f - 0x1p-22f;
        return stageSteps<Store>(
            out, n, decayRate, decayDistance, [coef](float distance) { return decayStep(distance, coef); },
            plainHolds, [coef](float distance) { return distance * coef; },
            [target](float distance) { return target + distance; }, decayEnds, [this] { endDecay(); });
    }

    // A straight attack (curve 0): stops where the attack ends. A step of 0
    // or more only raises the level, so an attack that has ended stays ended.
    template <bool Store>
    std::int32_t linearAttack(float* out, std::int32_t n) {
        const float step = attackStep;
        const float end = 1.0f - 0.5f * step;
        const auto rise = [step](float lvl) { return lvl + step; };
        return stageSteps<Store>(
            out, n, attackRate, level, rise, step >= 0.0f, rise, [](float lvl) { return lvl; },
            [end](float lvl) { return lvl >= end; }, [this] { endAttack(); });
    }

    // shapeCurve, out of line: with the curve's arithmetic inlined, process()
    // is too large to inline where it runs every sample, and a 64-bit Windows
    // build then saves and restores six vector registers on each call for the
    // curves alone (the straight and exponential stages need none of them).
    static float curveAt(float pos, float c);

    void beginAttack() {
        segmentStart = level;
        segmentPos = 0.0f;
        stage = Attack;
        updateRates();
    }
    void endAttack() {
        level = 1.0f;
        enterDecay();
    }
    void endDecay() {
        level = sustain;
        stage = Sustain;
    }
    void endRelease() {
        stage = Idle;
        level = 0.0f;
    }
};

} // namespace lumo::dsp
