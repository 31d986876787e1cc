#include "engine/dsp/modulation/envelope.h"

#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {
namespace envelope_test {

using lumo::dsp::Envelope;

namespace {

constexpr double kRate = 48000.0;

Envelope makeEnvelope(float a, float d, float s, float r) {
    Envelope env;
    env.setSampleRate(kRate);
    env.setTimes(a, d, s, r);
    return env;
}

// Samples processed while the envelope stays in `stage` (the sample that
// leaves it counts).
int samplesIn(Envelope& env, std::uint32_t stage, int limit = 2000000) {
    int n = 0;
    while (env.stage == stage && n < limit) {
        env.process();
        ++n;
    }
    return n;
}

// Samples for an exponential stage of `seconds` to come within 0.0001 of its
// target from a distance: exp(-4.605 n / N) x distance = 0.0001.
double exponentialEnd(double distance, double seconds) { return std::log(distance / 0.0001) * seconds * kRate / 4.605; }

// One span of 64 samples: process() on the reference sample by sample,
// run() on `spans` and levels() on `levels`; levels() must give process()'s
// every sample.
void stepSpan(Envelope& reference, Envelope& spans, Envelope& levels, int done) {
    float expected[64];
    for (int i = 0; i < 64; ++i) expected[i] = reference.process();
    spans.run(64);
    float got[64];
    levels.levels(got, 64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(got[i], expected[i]) << "at " << done + i;
}

} // namespace

TEST(Envelope, StageLengthsAt48k) {
    struct Case {
        const char* name;
        std::function<void(Envelope&)> setUp;  // leaves the envelope at the start of the measured stage
        std::uint32_t stage;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        // 1 ms = 48 samples of 1/48 each; from 0.5 half of them.
        {"linear attack from 0", [](Envelope& e) { e.gateOn(); }, Envelope::Attack, 48, 0},
        {"linear attack from 0.5", [](Envelope& e) { e.level = 0.5f; e.gateOn(); }, Envelope::Attack, 24, 0},
        // A curved attack from 0.5 covers the remaining half at the same speed.
        {"curved attack from 0.5", [](Envelope& e) { e.setCurves(0.5f, 0, 0); e.level = 0.5f; e.gateOn(); },
         Envelope::Attack, 24, 1},
        {"delay 0.5 s", [](Envelope& e) { e.setDelayHold(0.5f, 0); e.gateOn(); }, Envelope::Delay, 24000, 0},
        {"hold 0.1 s", [](Envelope& e) { e.setDelayHold(0, 0.1f); e.gateOn(); samplesIn(e, Envelope::Attack); },
         Envelope::Hold, 4800, 0},
        // Decay 0.3 s from 1 to 0.7 ends within 0.0001 of 0.7: distance 0.3.
        {"decay end", [](Envelope& e) { e.setTimes(0.001f, 0.3f, 0.7f, 0.5f); e.gateOn(); samplesIn(e, Envelope::Attack); },
         Envelope::Decay, exponentialEnd(0.3, 0.3), 0.02 * exponentialEnd(0.3, 0.3)},
        // Release 0.5 s from 0.7 ends below 0.0001.
        {"release end", [](Envelope& e) { e.stage = Envelope::Sustain; e.level = 0.7f; e.gateOff(); },
         Envelope::Release, exponentialEnd(0.7, 0.5), 0.02 * exponentialEnd(0.7, 0.5)},
    };
    for (const Case& c : cases) {
        Envelope env = makeEnvelope(0.001f, 0.3f, 0.7f, 0.5f);
        c.setUp(env);
        ASSERT_EQ(env.stage, c.stage) << c.name;
        const int n = samplesIn(env, c.stage);
        EXPECT_NEAR(n, c.expected, c.tolerance) << c.name;
    }
}

TEST(Envelope, DecayCoversNinetyNinePercentInItsTime) {
    Envelope env = makeEnvelope(0.001f, 0.3f, 0.7f, 0.5f);
    env.gateOn();
    samplesIn(env, Envelope::Attack);
    for (int i = 0; i < 14400; ++i) env.process();  // 0.3 s
    EXPECT_EQ(env.stage, Envelope::Decay);
    // 1 % of the distance 0.3 is left: 0.3 x exp(-4.605) = 0.0030005.
    EXPECT_NEAR(env.level, 0.7030005f, 0.00001f);
    samplesIn(env, Envelope::Decay);
    EXPECT_EQ(env.stage, Envelope::Sustain);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(env.process(), 0.7f);
}

TEST(Envelope, ExponentialDecayFollowsItsCoefficientClosely) {
    // Every level of a decay at curve 0 against the exact exponential with the
    // same coefficient, sustain + distance x coef^n in doubles, over the whole
    // stage: float roundings must not pile up along the way, however slow the
    // decay (summed on the level, they reached 4e-3 at 10 s and 96 kHz).
    const struct {
        double rate;
        float decay, sustain;
    } cases[] = {{48000.0, 1.0f, 0.85f}, {48000.0, 2.0f, 0.7f}, {96000.0, 10.0f, 0.7f}, {44100.0, 0.3f, 0.5f},
                 {48000.0, 2.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.decay << " s at " << c.rate << " Hz to " << c.sustain);
        Envelope env;
        env.setSampleRate(c.rate);
        env.setTimes(0.01f, c.decay, c.sustain, 0.5f);
        env.level = 1.0f;
        env.enterDecay();
        const double coef = env.decayCoef;
        double exact = 1.0 - c.sustain;
        double worst = 0.0;
        int n = 0;
        while (env.stage == Envelope::Decay && n < 4000000) {
            float levels[64];
            env.levels(levels, 64);
            for (int i = 0; i < 64; ++i, ++n) {
                exact *= coef;
                // Within 1e-4 the stage ends and the level is the sustain level.
                if (std::fabs(exact) >= 2e-4)
                    worst = std::max(worst, std::fabs(static_cast<double>(levels[i]) - (c.sustain + exact)));
            }
        }
        EXPECT_EQ(env.stage, Envelope::Sustain);
        EXPECT_LT(worst, 2e-5);
    }
}

TEST(Envelope, DecayHeadsForASustainLevelThatMoves) {
    // The sustain level set again part-way through a decay: the level goes on
    // from where it is toward the new one, in spans as sample by sample, and
    // settles on it.
    for (const float moved : {0.2f, 0.9f}) {
        Envelope reference = makeEnvelope(0.001f, 0.05f, 0.5f, 0.1f);
        reference.level = 1.0f;
        reference.enterDecay();
        Envelope spans = reference;
        for (int i = 0; i < 640; ++i) reference.process();
        spans.run(640);
        ASSERT_EQ(spans.level, reference.level);
        const float from = reference.level;
        reference.setTimes(0.001f, 0.05f, moved, 0.1f);
        spans.setTimes(0.001f, 0.05f, moved, 0.1f);
        const float first = reference.process();
        // One step covers 1 - coef of the distance to the new level.
        EXPECT_NEAR(first, moved + (from - moved) * reference.decayCoef, 1e-6f);
        spans.run(1);
        for (int done = 0; done < 48000 && reference.stage == Envelope::Decay; done += 64) {
            for (int i = 0; i < 64; ++i) reference.process();
            spans.run(64);
            ASSERT_EQ(spans.level, reference.level) << "at " << done;
            ASSERT_EQ(spans.stage, reference.stage) << "at " << done;
        }
        EXPECT_EQ(reference.stage, Envelope::Sustain);
        EXPECT_EQ(reference.level, moved);
    }
}

TEST(Envelope, LevelsHalfWayThroughCurvedStages) {
    // Each stage lasts 0.1 s = 4800 samples; the level is read after 2400.
    // With K = 1.6609027 (4 K ln 2 = ln 100), b = 2^(-4 c K) = 100^-c:
    //   attack (curve c):   shapeCurve(0.5, cK) = (100^(-c/2) - 1) / (100^-c - 1)
    //     c = -1: 9 / 99 = 0.0909, 0: 0.5, 1: 0.9 / 0.99 = 0.9091
    //   decay and release from 1 to 0 (curve c + 1):
    //     c = -1: straight, 0.5; 0: exponential, exp(-4.605 / 2) = 0.1;
    //     1: 1 - (0.01 - 1) / (0.0001 - 1) = 0.0099
    struct Case {
        std::uint32_t stage;
        float curve;
        float expected;
    };
    const Case cases[] = {
        {Envelope::Attack, -1, 0.0909f}, {Envelope::Attack, 0, 0.5f},   {Envelope::Attack, 1, 0.9091f},
        {Envelope::Decay, -1, 0.5f},     {Envelope::Decay, 0, 0.1f},    {Envelope::Decay, 1, 0.0099f},
        {Envelope::Release, -1, 0.5f},   {Envelope::Release, 0, 0.1f},  {Envelope::Release, 1, 0.0099f},
    };
    for (const Case& c : cases) {
        Envelope env = makeEnvelope(0.1f, 0.1f, 0.0f, 0.1f);
        env.setCurves(c.stage == Envelope::Attack ? c.curve : 0.0f, c.stage == Envelope::Decay ? c.curve : 0.0f,
                      c.stage == Envelope::Release ? c.curve : 0.0f);
        if (c.stage == Envelope::Attack) {
            env.gateOn();
        } else if (c.stage == Envelope::Decay) {
            env.level = 1.0f;
            env.enterDecay();
        } else {
            env.stage = Envelope::Sustain;
            env.level = 1.0f;
            env.gateOff();
        }
        for (int i = 0; i < 2400; ++i) env.process();
        EXPECT_EQ(env.stage, c.stage);
        EXPECT_NEAR(env.level, c.expected, 0.002f) << "stage " << c.stage << " curve " << c.curve;
    }
}

TEST(Envelope, FullCycleAndGateRules) {
    Envelope env = makeEnvelope(0.001f, 0.01f, 0.5f, 0.01f);
    env.gateOff();  // idle: nothing happens
    EXPECT_EQ(env.stage, Envelope::Idle);
    EXPECT_EQ(env.process(), 0.0f);

    env.gateOn();
    float peak = 0.0f;
    for (int i = 0; i < 48; ++i) peak = env.process();
    EXPECT_EQ(peak, 1.0f);
    samplesIn(env, Envelope::Decay);
    EXPECT_EQ(env.process(), 0.5f);
    env.setTimes(0.001f, 0.01f, 0.25f, 0.01f);  // a sustain change is heard at once
    EXPECT_EQ(env.process(), 0.25f);
    env.gateOff();
    float previous = 0.25f;
    while (env.stage == Envelope::Release) {
        const float v = env.process();
        EXPECT_LE(v, previous);
        previous = v;
    }
    EXPECT_EQ(env.stage, Envelope::Idle);
    EXPECT_EQ(env.level, 0.0f);
    EXPECT_EQ(env.process(), 0.0f);
}

TEST(Envelope, GateOffDuringDelayReleasesFromCurrentLevel) {
    Envelope env = makeEnvelope(0.01f, 0.3f, 0.7f, 0.1f);
    env.setDelayHold(0.5f, 0.0f);
    env.stage = Envelope::Sustain;
    env.level = 0.4f;  // a retriggered voice keeps its level
    env.gateOn();
    EXPECT_EQ(env.stage, Envelope::Delay);
    EXPECT_EQ(env.process(), 0.4f);
    env.gateOff();
    EXPECT_EQ(env.stage, Envelope::Release);
    EXPECT_EQ(env.segmentStart, 0.4f);
    const float v = env.process();
    EXPECT_LT(v, 0.4f);
    EXPECT_GT(v, 0.39f);
}

TEST(Envelope, SettersClampTheirInputs) {
    Envelope env = makeEnvelope(0.0f, 0.0f, 1.5f, 0.0f);
    EXPECT_EQ(env.attack, 0.001f);
    EXPECT_EQ(env.decay, 0.001f);
    EXPECT_EQ(env.sustain, 1.0f);
    EXPECT_EQ(env.release, 0.001f);
    env.setTimes(NAN, INFINITY, NAN, -3.0f);
    EXPECT_EQ(env.attack, 0.001f);
    EXPECT_EQ(env.decay, 0.001f);
    EXPECT_EQ(env.sustain, 0.0f);
    EXPECT_EQ(env.release, 0.001f);
    env.setCurves(-4.0f, 4.0f, NAN);
    EXPECT_EQ(env.attackCurve, -1.0f);
    EXPECT_EQ(env.decayCurve, 1.0f);
    EXPECT_EQ(env.releaseCurve, -1.0f);
    env.setDelayHold(-1.0f, 1.0e30f);
    EXPECT_EQ(env.delaySamples, 0);
    EXPECT_EQ(env.holdSamples, 2147483647);
    env.setDelayHold(0.00001f, NAN);  // under one sample at 48 kHz
    EXPECT_EQ(env.delaySamples, 0);
    EXPECT_EQ(env.holdSamples, 0);
}

TEST(Envelope, SettersCalledAgainFollowTheirArgumentsAndTheRate) {
    // The setters run every block, mostly with the arguments of the block
    // before: a change, a change back and a new rate must all come through.
    struct Step {
        float delay, hold;
        double rate;
        std::int32_t delaySamples, holdSamples;
        float curve;
    };
    const Step steps[] = {
        // Times in powers of two: the whole samples are exact (or plainly cut).
        {0.0078125f, 0.0f, kRate, 375, 0, 0.5f},           {0.0078125f, 0.0f, kRate, 375, 0, 0.5f},
        {0.015625f, 0.0f, kRate, 750, 0, -0.25f},          {0.0078125f, 0.0f, kRate, 375, 0, 0.5f},
        {0.0078125f, 0.0f, 96000.0, 750, 0, 0.5f},         {0.0078125f, 0.0009765625f, 96000.0, 750, 93, 0.5f},
        {0.0078125f, 0.0009765625f, kRate, 375, 46, 0.0f},
    };
    Envelope env = makeEnvelope(0.01f, 0.3f, 0.7f, 0.5f);
    for (const Step& s : steps) {
        env.setSampleRate(s.rate);
        env.setDelayHold(s.delay, s.hold);
        env.setCurves(s.curve, -s.curve, s.curve);
        EXPECT_EQ(env.delaySamples, s.delaySamples) << s.delay << " at " << s.rate;
        EXPECT_EQ(env.holdSamples, s.holdSamples) << s.hold << " at " << s.rate;
        EXPECT_EQ(env.attackCurve, s.curve);
        EXPECT_EQ(env.decayCurve, -s.curve);
        EXPECT_EQ(env.releaseCurve, s.curve);
    }
}

TEST(Envelope, SlowDecayReachesItsSustainStage) {
    // 10 s at 96 kHz: each exponential step near 0.7 is smaller than half a
    // float step of the level long before the level is within 0.0001; the
    // stage must still end, and not much later than the exponential says.
    Envelope env;
    env.setSampleRate(96000.0);
    env.setTimes(0.001f, 10.0f, 0.7f, 0.5f);
    env.gateOn();
    samplesIn(env, Envelope::Attack);
    const int n = samplesIn(env, Envelope::Decay, 4000000);
    EXPECT_EQ(env.stage, Envelope::Sustain);
    EXPECT_LT(n, 2 * 960000 * 2);
    EXPECT_EQ(env.level, 0.7f);
}

TEST(Envelope, RunThroughASlowDecayMatchesProcessingEverySample) {
    // The decay's last stretch, where a step moves the level by less than
    // half a float step (the level stays, or moves by one step), run in spans.
    for (const float sustainLevel : {0.7f, 0.0f, 1.0f}) {
        Envelope reference;
        reference.setSampleRate(96000.0);
        reference.setTimes(0.001f, 10.0f, sustainLevel, 0.5f);
        reference.gateOn();
        Envelope spans = reference;
        Envelope levels = reference;
        int done = 0;
        while (reference.stage != Envelope::Sustain && done < 4000000) {
            ASSERT_NO_FATAL_FAILURE(stepSpan(reference, spans, levels, done));
            done += 64;
            ASSERT_EQ(spans.level, reference.level) << "at " << done;
            ASSERT_EQ(spans.stage, reference.stage) << "at " << done;
            ASSERT_EQ(spans.segmentPos, reference.segmentPos) << "at " << done;
        }
        EXPECT_EQ(reference.stage, Envelope::Sustain);
    }
}

TEST(Envelope, ProcessDoesNotAllocate) {
    Envelope env = makeEnvelope(0.01f, 0.1f, 0.5f, 0.1f);
    env.setCurves(0.3f, -0.4f, 0.6f);
    env.setDelayHold(0.001f, 0.002f);
    orvanta::test::AllocationCounter counter;
    env.gateOn();
    float sum = 0.0f;
    for (int i = 0; i < 20000; ++i) sum += env.process();
    env.gateOff();
    for (int i = 0; i < 20000; ++i) sum += env.process();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GT(sum, 0.0f);
}

// run(n) in spans and setTimes repeated every span, as the voices drive their
// mod envelopes, against process() sample by sample with the rates set once:
// the same levels and stages at every span end, through every stage.
TEST(Envelope, RunInSpansMatchesProcessingEverySample) {
    const struct {
        float a, d, s, r, delay, hold, attackCurve, decayCurve, releaseCurve;
    } cases[] = {
        {0.01f, 0.05f, 0.6f, 0.03f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {0.02f, 0.04f, 0.3f, 0.05f, 0.005f, 0.01f, 0.5f, -0.4f, 0.7f},
        {0.001f, 0.001f, 1.0f, 0.001f, 0.0f, 0.0f, -1.0f, 1.0f, -1.0f},
        {0.03f, 0.02f, 0.0f, 0.02f, 0.0f, 0.002f, 0.0f, 0.0f, 0.3f},
    };
    for (const auto& c : cases) {
        for (const int span : {1, 37, 64}) {
            Envelope reference = makeEnvelope(c.a, c.d, c.s, c.r);
            Envelope spans = reference;
            Envelope levels = reference;
            for (Envelope* e : {&reference, &spans, &levels}) {
                e->setDelayHold(c.delay, c.hold);
                e->setCurves(c.attackCurve, c.decayCurve, c.releaseCurve);
                e->gateOn();
            }
            for (int done = 0; done < 9600; done += span) {
                if (done >= 4800 && done < 4800 + span) {
                    reference.gateOff();
                    spans.gateOff();
                    levels.gateOff();
                }
                float expected[64];
                for (int i = 0; i < span; ++i) expected[i] = reference.process();
                spans.setTimes(c.a, c.d, c.s, c.r);
                spans.setDelayHold(c.delay, c.hold);
                spans.run(span);
                ASSERT_EQ(spans.level, reference.level) << "span " << span << " at " << done;
                ASSERT_EQ(spans.stage, reference.stage) << "span " << span << " at " << done;
                // levels(): every sample's level as process() returns it.
                float got[64];
                levels.levels(got, span);
                for (int i = 0; i < span; ++i) ASSERT_EQ(got[i], expected[i]) << "span " << span << " at " << done + i;
                ASSERT_EQ(levels.stage, reference.stage) << "span " << span << " at " << done;
            }
            EXPECT_EQ(reference.stage, Envelope::Idle);
        }
    }
}

// Straight attacks and exponential decays whose ends fall on every sample
// of a span: attack and decay times a sample apart at a low rate, decays
// down and up to their sustain level (a sustain level raised above the
// level part-way), from a distance already within the end (sustain 1), and
// a coefficient just below and at the largest that steps the distance by
// its plain product. run() and levels() in spans of 64 against process().
TEST(Envelope, StageEndsAtEverySampleOfASpanMatchProcessingEverySample) {
    struct Case {
        double rate;
        float attack, decay, sustain, raisedSustain;
    };
    std::vector<Case> cases;
    for (int k = 0; k < 24; ++k) {
        const float t = 0.05f + 0.001f * static_cast<float>(k);
        cases.push_back({1000.0, t, t, 0.4f, -1.0f});
        cases.push_back({1000.0, t, t, 0.2f, 0.9f});
    }
    cases.push_back({1000.0, 0.02f, 0.1f, 1.0f, -1.0f});
    // 4.605 / (rate x decay) = 2^-22 and just past it: the plain product's
    // bound and the coefficient above it.
    cases.push_back({1000.0, 0.01f, 4.605f * 4194304.0f / 1000.0f, 0.5f, -1.0f});
    cases.push_back({1000.0, 0.01f, 4.605f * 4194304.0f / 1000.0f * 1.01f, 0.5f, -1.0f});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "attack " << c.attack << ", decay " << c.decay << " at " << c.rate
                                        << " Hz to " << c.sustain << ", raised to " << c.raisedSustain);
        Envelope reference;
        reference.setSampleRate(c.rate);
        reference.setTimes(c.attack, c.decay, c.sustain, 0.5f);
        reference.gateOn();
        Envelope spans = reference;
        Envelope levels = reference;
        const bool slow = c.decay > 1000.0f;
        const int length = slow ? 64 * 40 : 64 * 6;
        for (int done = 0; done < length; done += 64) {
            if (c.raisedSustain >= 0.0f && done == 64 * 2) {
                for (Envelope* e : {&reference, &spans, &levels}) e->setTimes(c.attack, c.decay, c.raisedSustain, 0.5f);
            }
            ASSERT_NO_FATAL_FAILURE(stepSpan(reference, spans, levels, done));
            for (const Envelope* e : {&spans, &levels}) {
                ASSERT_EQ(e->level, reference.level) << "at " << done;
                ASSERT_EQ(e->decayDistance, reference.decayDistance) << "at " << done;
                ASSERT_EQ(e->segmentPos, reference.segmentPos) << "at " << done;
                ASSERT_EQ(e->stage, reference.stage) << "at " << done;
            }
        }
        if (!slow) {
            EXPECT_EQ(reference.stage, Envelope::Sustain);
        }
    }
}

// A straight attack (curve 0) run in spans, from silence and retriggered
// from part-way up a release (its rate fitted to the distance left), into a
// decay or a hold: level, position and stage as process() leaves them after
// every span, and levels() gives process()'s every sample.
TEST(Envelope, StraightAttackInSpansMatchesProcessingEverySample) {
    const struct {
        float attack, hold;
        int retriggerAt;  // -1: no retrigger
    } cases[] = {
        {0.001f, 0.0f, -1}, {0.02f, 0.0f, -1}, {0.02f, 0.003f, -1}, {0.05f, 0.0f, 3000}, {0.01f, 0.002f, 2100},
    };
    for (const auto& c : cases) {
        for (const int span : {1, 5, 48, 64}) {
            SCOPED_TRACE(testing::Message() << "attack " << c.attack << ", hold " << c.hold << ", retrigger at "
                                            << c.retriggerAt << ", spans of " << span);
            Envelope reference = makeEnvelope(c.attack, 0.03f, 0.5f, 0.04f);
            reference.setDelayHold(0.0f, c.hold);
            Envelope spans = reference;
            Envelope levels = reference;
            for (Envelope* e : {&reference, &spans, &levels}) e->gateOn();
            bool released = false;
            bool retriggered = false;
            for (int done = 0; done < 4800; done += span) {
                if (!released && done >= 1800) {
                    for (Envelope* e : {&reference, &spans, &levels}) e->gateOff();
                    released = true;
                }
                if (c.retriggerAt >= 0 && !retriggered && done >= c.retriggerAt) {
                    ASSERT_EQ(reference.stage, Envelope::Release);
                    for (Envelope* e : {&reference, &spans, &levels}) e->gateOn();
                    ASSERT_GT(reference.segmentStart, 0.0f);
                    retriggered = true;
                }
                float expected[64];
                for (int i = 0; i < span; ++i) expected[i] = reference.process();
                spans.run(span);
                float got[64];
                levels.levels(got, span);
                for (int i = 0; i < span; ++i) ASSERT_EQ(got[i], expected[i]) << "at " << done + i;
                for (const Envelope* e : {&spans, &levels}) {
                    ASSERT_EQ(e->level, reference.level) << "at " << done;
                    ASSERT_EQ(e->segmentPos, reference.segmentPos) << "at " << done;
                    ASSERT_EQ(e->stage, reference.stage) << "at " << done;
                    ASSERT_EQ(e->counter, reference.counter) << "at " << done;
                }
            }
            EXPECT_EQ(retriggered, c.retriggerAt >= 0);
        }
    }
}

} // namespace envelope_test
} // namespace
