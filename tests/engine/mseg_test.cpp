#include "engine/dsp/modulation/mseg.h"

#include "engine/dsp/common/curve.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace mseg_test {

using namespace lumo::dsp;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 48;  // 1 ms

Mseg shapeOf(std::initializer_list<MsegPoint> points, int sustain = -1, int loopStart = -1, int loopEnd = -1) {
    Mseg m;
    m.points = points;
    m.sustain = sustain;
    m.loopStart = loopStart;
    m.loopEnd = loopEnd;
    return m;
}

MsegState started() {
    MsegState s;
    s.sampleRate = kRate;
    s.start();
    return s;
}

// Advances in 1 ms blocks for `ms` milliseconds and returns the last value.
float runMs(MsegState& s, const Mseg& m, int ms, float rate = 1.0f) {
    float v = 0.0f;
    for (int i = 0; i < ms; ++i) v = s.advance(m, kBlock, rate);
    return v;
}

} // namespace

TEST(Mseg, DefaultShape) {
    const Mseg m;
    ASSERT_EQ(m.points.size(), 3u);
    EXPECT_EQ(m.points[1].time, 0.4f);
    EXPECT_EQ(m.points[2].value, -1.0f);
    EXPECT_EQ(m.points[0].curve, 0.3f);
    EXPECT_EQ(m.sustain, 1);
    EXPECT_EQ(m.loopStart, -1);
    EXPECT_EQ(m.loopEnd, -1);
    EXPECT_EQ(m.length(), 1.5f);
    EXPECT_TRUE(Mseg::isDefault(m));
}

TEST(Mseg, NormalizeMakesShapesPlayable) {
    Mseg many;
    many.points.clear();
    for (int i = 0; i < 100; ++i) many.points.push_back({0.1f * static_cast<float>(i), 0.0f, 0.0f});
    many.normalize();
    EXPECT_EQ(many.points.size(), 64u);
    EXPECT_FLOAT_EQ(many.points[63].time, 6.3f);

    Mseg single = shapeOf({{0.5f, 0.2f, 0.0f}}, 0, 0, 0);
    single.normalize();
    EXPECT_TRUE(Mseg::isDefault(single));

    Mseg stacked = shapeOf({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    stacked.normalize();
    EXPECT_EQ(stacked.points[0].time, 0.0f);
    EXPECT_FLOAT_EQ(stacked.points[1].time, 0.0001f);
    EXPECT_FLOAT_EQ(stacked.points[2].time, 0.0002f);

    Mseg wild = shapeOf({{0.3f, 3.0f, -2.0f}, {0.2f, NAN, NAN}, {NAN, -7.0f, 0.5f}, {INFINITY, 0.0f, 0.0f}}, 7, 2, 2);
    wild.normalize();
    EXPECT_EQ(wild.points[0].time, 0.0f);  // the first time is always 0
    EXPECT_EQ(wild.points[0].value, 1.0f);
    EXPECT_EQ(wild.points[0].curve, -1.0f);
    EXPECT_FLOAT_EQ(wild.points[1].time, 0.2f);
    EXPECT_EQ(wild.points[1].value, 0.0f);
    EXPECT_EQ(wild.points[1].curve, 0.0f);
    EXPECT_FLOAT_EQ(wild.points[2].time, 0.2001f);  // NaN time moved just past its predecessor
    EXPECT_EQ(wild.points[2].value, -1.0f);
    EXPECT_TRUE(std::isfinite(wild.points[3].time));
    EXPECT_EQ(wild.sustain, -1);  // index 7 on a 4-point shape
    EXPECT_EQ(wild.loopStart, -1);  // loopStart == loopEnd
    EXPECT_EQ(wild.loopEnd, -1);

    Mseg looped = shapeOf({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, 1, 0, 2);
    looped.normalize();
    EXPECT_EQ(looped.loopStart, 0);
    EXPECT_EQ(looped.loopEnd, 2);
    EXPECT_EQ(looped.sustain, 1);
}

TEST(Mseg, IsDefaultTolerance) {
    Mseg m;
    m.points[1].value = 1.0f - 0.000005f;
    EXPECT_TRUE(Mseg::isDefault(m));
    m.points[1].value = 1.0f - 0.0001f;
    EXPECT_FALSE(Mseg::isDefault(m));

    // A fourth point lying on the default curve still makes the shape differ.
    Mseg extra;
    extra.points.push_back({2.0f, -1.0f, 0.0f});
    EXPECT_FALSE(Mseg::isDefault(extra));

    Mseg noSustain;
    noSustain.sustain = -1;
    EXPECT_FALSE(Mseg::isDefault(noSustain));
}

TEST(Mseg, DefaultShapeHeldThenReleased) {
    const Mseg m;
    MsegState s = started();
    // First segment, curve 0.3: at 0.2 s, u = 0.5, value = -1 + 2 x shapeCurve(0.5, 0.3).
    EXPECT_NEAR(runMs(s, m, 200), -1.0f + 2.0f * shapeCurve(0.5f, 0.3f), 1e-4f);
    runMs(s, m, 210);
    for (int ms = 410; ms < 10000; ++ms) ASSERT_EQ(s.advance(m, kBlock, 1.0f), 1.0f) << ms;
    EXPECT_EQ(s.phase, MsegState::Running);
    EXPECT_FLOAT_EQ(s.time, 0.4f);

    s.release();
    // The fall from 1 to -1 over 1.1 s bends with point 1's curve, -0.3.
    EXPECT_NEAR(runMs(s, m, 550), 1.0f - 2.0f * shapeCurve(0.5f, -0.3f), 1e-3f);
    EXPECT_NEAR(runMs(s, m, 540), 1.0f - 2.0f * shapeCurve(1090.0f / 1100.0f, -0.3f), 1e-3f);
    EXPECT_EQ(runMs(s, m, 20), -1.0f);
    EXPECT_EQ(s.phase, MsegState::Finished);
    EXPECT_EQ(runMs(s, m, 100), -1.0f);

    s.start();  // a new note runs the shape again from the start
    EXPECT_EQ(s.phase, MsegState::Running);
    EXPECT_LT(runMs(s, m, 10), -0.9f);
}

TEST(Mseg, LoopRepeatsWhileHeldAndPlaysOutAfterRelease) {
    // Loop from point 1 (0.4 s) to point 3 (1.5 s); the sustain point 1 is
    // ignored while a loop is set.
    const Mseg m = shapeOf({{0.0f, -1.0f, 0.0f}, {0.4f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.5f, -1.0f, 0.0f},
                            {2.0f, 0.5f, 0.0f}},
                           1, 1, 3);
    MsegState s = started();
    const float first = runMs(s, m, 700);  // 0.7 s: half-way from 1 to 0
    EXPECT_NEAR(first, 0.5f, 1e-3f);
    const float again = runMs(s, m, 1100);  // one loop length later
    EXPECT_NEAR(again, first, 1e-3f);
    EXPECT_NEAR(runMs(s, m, 11000), first, 1e-3f);  // ten more loops
    EXPECT_GE(s.time, 0.4f);
    EXPECT_LT(s.time, 1.5f);

    s.release();  // at 0.7 s in the shape: plays 1.3 s more to the end
    runMs(s, m, 1250);
    EXPECT_EQ(s.phase, MsegState::Running);
    EXPECT_NEAR(runMs(s, m, 60), 0.5f, 1e-6f);
    EXPECT_EQ(s.phase, MsegState::Finished);
}

TEST(Mseg, RatesAndFreezing) {
    const Mseg m;
    struct Case {
        float rate, sync, division;
        double tempo;
        float expected;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 11.0f, 120.0, 0.75f},  // 1 bar = 2 s at 120 BPM: 1.5 / 2
        {1.0f, 1.0f, 0.0f, 120.0, 3.0f},    // 1/4 = 0.5 s: 1.5 / 0.5
        {1.0f, 1.0f, 99.0f, 120.0, 6.0f},   // unknown division: an eighth, 0.25 s
        {2.5f, 0.0f, 11.0f, 120.0, 2.5f},   // not synced: the rate row
        {2.5f, 1.0f, 11.0f, 0.0f, 2.5f},    // no tempo: the rate row
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(msegRate(m, c.rate, c.sync, c.division, c.tempo), c.expected) << c.division;
    EXPECT_FLOAT_EQ(msegRate(m, 1.0f, 1.0f, 11.0f, 1.0e-9), 0.001f);  // clamped to 0.001..10000
    Mseg flat;
    flat.points.clear();
    EXPECT_FLOAT_EQ(msegRate(flat, 2.0f, 1.0f, 11.0f, 120.0), 2.0f);  // no length: the rate row

    // Double speed reaches the top in 0.2 s; a negative or NaN rate freezes.
    MsegState s = started();
    EXPECT_EQ(runMs(s, m, 210, 2.0f), 1.0f);
    MsegState frozen = started();
    runMs(frozen, m, 100);
    const float t = frozen.time;
    runMs(frozen, m, 100, -1.0f);
    runMs(frozen, m, 100, NAN);
    EXPECT_EQ(frozen.time, t);
}

TEST(Mseg, OffAndDegenerateShapes) {
    const Mseg m;
    MsegState s;
    EXPECT_EQ(s.advance(m, kBlock, 1.0f), 0.0f);  // off until the first note
    s.start();
    Mseg one;
    one.points = {{0.0f, 0.6f, 0.0f}};
    EXPECT_EQ(s.advance(one, kBlock, 1.0f), 0.6f);
    Mseg none;
    none.points.clear();
    EXPECT_EQ(s.advance(none, kBlock, 1.0f), 0.0f);
    s.advance(m, kBlock, 1.0f);
    s.reset();
    EXPECT_EQ(s.phase, MsegState::Off);
    EXPECT_EQ(s.advance(m, kBlock, 1.0f), 0.0f);
}

TEST(Mseg, AdvanceDoesNotAllocate) {
    const Mseg m;
    MsegState s = started();
    orvanta::test::AllocationCounter counter;
    float sum = 0.0f;
    for (int i = 0; i < 3000; ++i) {
        if (i == 2000) s.release();
        sum += s.advance(m, 64, 1.0f);
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_NE(sum, 0.0f);
}

// A frozen shape, or one waiting at its sustain point, reads the same point
// block after block; a point's value or curve edited then, or the position
// moving on, still shows in the next block's value.
TEST(Mseg, HeldPositionFollowsEditsOfItsSegment) {
    struct Edit {
        const char* what;
        void (*apply)(Mseg&);
    };
    const Edit edits[] = {
        {"curve of the segment's start", [](Mseg& m) { m.points[0].curve = -0.6f; }},
        {"curve to straight", [](Mseg& m) { m.points[0].curve = 0.0f; }},
        {"value of the segment's start", [](Mseg& m) { m.points[0].value = 0.25f; }},
        {"value of the segment's end", [](Mseg& m) { m.points[1].value = -0.5f; }},
        {"time of the segment's end", [](Mseg& m) { m.points[1].time = 0.8f; }},
    };
    auto expected = [](const Mseg& m, float time) {
        const MsegPoint& p0 = m.points[0];
        const MsegPoint& p1 = m.points[1];
        const float u = (time - p0.time) / (p1.time - p0.time);
        return p0.value + (p1.value - p0.value) * shapeCurve(u, p0.curve);
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        Mseg m = shapeOf({{0.0f, -1.0f, 0.4f}, {0.5f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
        MsegState s = started();
        runMs(s, m, 200);
        const float time = s.time;
        // Frozen (rate 0) for a few blocks: the same position every block.
        EXPECT_EQ(runMs(s, m, 3, 0.0f), expected(m, time));
        e.apply(m);
        EXPECT_EQ(s.advance(m, kBlock, 0.0f), expected(m, time));
        EXPECT_EQ(s.time, time);
        // Moving on again.
        const float next = s.advance(m, kBlock, 1.0f);
        EXPECT_EQ(next, expected(m, s.time));
        EXPECT_NE(s.time, time);
    }
}

} // namespace mseg_test
} // namespace
