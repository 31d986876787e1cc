#include "engine/dsp/modulation/knob_motion.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <array>

using namespace lumo::dsp;
using lumo::instrument::ParamRow;

namespace {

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
    EXPECT_NEAR(engine->liveParamValue(ParamRow::filt_cutoff), expected, 1.0f);
}
