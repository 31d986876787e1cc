/*
 * Checks knob motion at three levels: the curve's value at an age, the offset it gives a parameter
 * slot, and the motion an engine plays and stores. An age in seconds is divided by the track's
 * length and held to 0..1, the curve is read there, and the offset is that value times the amount
 * times half the parameter's range. Ages count from each voice's own note start, so a motion is
 * set on the engine before the notes that replay it. The expected numbers come from this
 * arithmetic or from a plain scan of the points.
 */
#include "engine/dsp/common/random.h"
#include "engine/dsp/modulation/knob_motion.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {
namespace knob_motion_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;

namespace {

// Applies one track to a slot resting at 0.5 and returns how far it moved. The slot is clamped to
// its range, so on a 0..1 parameter the result stays within -0.5..0.5 however large the amount.
float offsetAt(const KnobMotionTrack& track, float age) {
    std::array<ParamSlot, lumo::instrument::kParamCount> slots{};
    fillDefaultSlots(slots.data());
    const int row = static_cast<int>(track.param);
    slots[track.param] = {0.5f, 0.5f};
    applyKnobMotionTracks({track}, slots.data(), age);
    return slots[static_cast<std::size_t>(row)].working - 0.5f;
}

} // namespace

TEST(KnobMotion, OffsetsOverTheNote) {
    // On osc1_level (range 0..1): -1 to +1 over 2 s at amount 1.
    KnobMotionTrack t{ParamRow::osc1_level, 2.0f, 1.0f, {{0.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}}};
    struct Case {
        float age, offset;
    };
    // At 0.5 s of 2 s the curve is a quarter through, at -0.5, and half the range scales that to
    // -0.25. At 9 s the last point's value holds.
    for (const Case c : {Case{0.0f, -0.5f}, Case{1.0f, 0.0f}, Case{2.0f, 0.5f}, Case{9.0f, 0.5f}, Case{0.5f, -0.25f}})
        EXPECT_NEAR(offsetAt(t, c.age), c.offset, 1e-6f) << c.age;
}

TEST(KnobMotion, CurvesFirstPointsAndEdges) {
    struct Case {
        const char* what;
        KnobMotionTrack track;
        float age;
        float value;  // curve value (-1..1)
    };
    // A point's third field bends the segment that starts at it. In the third case 0.9 s of 2 s is
    // 0.45, still before the first point at 0.5. In the last case two points share time 0.5, and
    // the later one's 0.9 wins over 0.2.
    const Case cases[] = {
        {"curve 1 halfway covers 0.8", {0, 1.0f, 1.0f, {{0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}}}, 0.5f, 0.8f},
        {"curve -1 halfway covers 0.2", {0, 1.0f, 1.0f, {{0.0f, 0.0f, -1.0f}, {1.0f, 1.0f, 0.0f}}}, 0.5f, 0.2f},
        {"first point at 0.5 holds before it", {0, 2.0f, 1.0f, {{0.5f, 0.3f, 0.0f}, {1.0f, 1.0f, 0.0f}}}, 0.9f, 0.3f},
        {"length 0 holds the first point", {0, 0.0f, 1.0f, {{0.0f, -0.4f, 0.0f}, {1.0f, 1.0f, 0.0f}}}, 5.0f, -0.4f},
        {"no points", {0, 1.0f, 1.0f, {}}, 0.5f, 0.0f},
        {"at the last point's time", {0, 1.0f, 1.0f, {{0.0f, 0.0f, 0.0f}, {0.5f, 0.2f, 0.0f}, {0.5f, 0.9f, 0.0f}}}, 0.5f, 0.9f},
    };
    for (const Case& c : cases) EXPECT_NEAR(knobMotionValue(c.track, c.age), c.value, 1e-5f) << c.what;
}

TEST(KnobMotion, ClampedAndUnknownRowsSkipped) {
    KnobMotionTrack t{ParamRow::osc1_level, 1.0f, 4.0f, {{0.0f, 1.0f, 0.0f}}};
    EXPECT_NEAR(offsetAt(t, 0.0f), 0.5f, 1e-6f);  // 0.5 + 2 clamps to 1
    std::array<ParamSlot, lumo::instrument::kParamCount> slots{};
    applyKnobMotionTracks({KnobMotionTrack{900, 1.0f, 1.0f, {{0.0f, 1.0f, 0.0f}}}}, slots.data(), 0.0f);
}

TEST(KnobMotion, VoicesReplayTheMotionFromTheirNoteStart) {
    auto engine = orvanta::test::makeEngine();
    engine->setKnobMotion({ParamRow::filt_cutoff, 1.0f, 0.5f, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}}});
    engine->hostNoteOn(1, 60, 1.0f);
    orvanta::test::renderFrames(*engine, 24000);  // half a second
    engine->hostNoteOn(1, 64, 1.0f);
    orvanta::test::renderFrames(*engine, 64);
    // The first voice in pool order is 0.5 s (plus a block) into its motion:
    // offset 0.5 x 0.5 x 19980 / 2 = 2497.5 Hz.
    const float expected = 5000.0f + (24000.0f / 48000.0f) * 0.5f * 19980.0f * 0.5f;
    // The second note, just started, would read near 5000 Hz, so 7497.5 Hz shows that the older
    // voice is reported. Counting the last 64 frames too would add about 6.7 Hz, more than the
    // tolerance.
    EXPECT_NEAR(engine->liveParamValue(ParamRow::filt_cutoff), expected, 1.0f);
}

// The segment is found by halving: on points in increasing t, repeated times
// and zero-length segments included, the value is the one the reading of the
// points from the second on (the first at or after t) gives.
TEST(KnobMotion, HalvingFindsTheSegmentTheFirstLaterPointBegins) {
    const auto scanned = [](const KnobMotionTrack& track, float age) {
        const auto& pts = track.points;
        const float t = std::clamp(age / track.lengthSeconds, 0.0f, 1.0f);
        if (pts.front().t >= t) return pts.front().value;
        if (t >= pts.back().t) return pts.back().value;
        for (std::size_t i = 1; i < pts.size(); ++i) {
            // Of points sharing a time, the first ends the segment: with times 0.1, 0.3, 0.3, 0.6
            // and t at 0.3, the second point is taken at fraction 1.
            if (pts[i].t < t) continue;
            const float span = pts[i].t - pts[i - 1].t;
            const float f = span > 0.0f ? (t - pts[i - 1].t) / span : 0.0f;
            return pts[i - 1].value + (pts[i].value - pts[i - 1].value) * f;
        }
        return pts.back().value;
    };
    for (const std::size_t count : {std::size_t{2}, std::size_t{3}, std::size_t{17}, kKnobMotionMaxPoints}) {
        KnobMotionTrack track{ParamRow::osc1_level, 1.0f, 1.0f, {}};
        std::uint32_t state = 0x2545F491u;
        float t = 0.0f;
        for (std::size_t i = 0; i < count; ++i) {
            state = XorShift32::step(state);
            // Every fourth point repeats the time before it.
            if (i % 4 != 3) t = std::min(1.0f, t + static_cast<float>(state % 1000) / 20000.0f);
            // Curve 0 keeps each segment straight, as the scan assumes; values fall in -1..1 in
            // steps of 0.001.
            track.points.push_back({t, static_cast<float>(state % 2001) / 1000.0f - 1.0f, 0.0f});
        }
        // Ages run to 1.2 on a track of length 1, so the hold after the end is compared too.
        for (int k = 0; k <= 1200; ++k) {
            const float age = static_cast<float>(k) / 1000.0f;
            // Equality is exact, so both readings must round alike.
            ASSERT_EQ(knobMotionValue(track, age), scanned(track, age)) << count << " points, age " << age;
        }
    }
}

// However many points come in, a track holds at most its limit: the first
// points, in the order given.
TEST(KnobMotion, TheEngineKeepsAtMostTheLimitOfPoints) {
    KnobMotionTrack track{ParamRow::filt_cutoff, 1.0f, 1.0f, {}};
    for (int i = 0; i < 8000; ++i) track.points.push_back({static_cast<float>(i) / 7999.0f, 0.0f, 0.0f});
    auto engine = orvanta::test::makeEngine();
    engine->setKnobMotion(track);
    ASSERT_EQ(engine->knobMotions().size(), 1u);
    EXPECT_EQ(engine->knobMotions()[0].points.size(), kKnobMotionMaxPoints);
    // The times are all different, so this match shows that the points were cut off at the limit
    // and not thinned out.
    EXPECT_EQ(engine->knobMotions()[0].points.back().t, track.points[kKnobMotionMaxPoints - 1].t);
    std::vector<KnobMotionTrack> tracks(3, track);
    engine->swapKnobMotions(tracks);
    for (const KnobMotionTrack& held : engine->knobMotions()) EXPECT_EQ(held.points.size(), kKnobMotionMaxPoints);
}

} // namespace knob_motion_test
} // namespace
