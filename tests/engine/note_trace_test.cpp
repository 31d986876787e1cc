#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"
#include "engine/dsp/voice/voice.h"
#include "engine/dsp/views/note_trace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace note_trace_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;
using orvanta::test::makeEngine;

namespace {

constexpr double kRate = 48000.0;

void setEnvelope(SynthEngine& engine, float attack, float decay, float release) {
    engine.setParameter(ParamRow::amp_attack, attack);
    engine.setParameter(ParamRow::amp_decay, decay);
    engine.setParameter(ParamRow::amp_release, release);
}

bool sameTrace(const NoteTrace& a, const NoteTrace& b) {
    if (a.frames.size() != b.frames.size() || a.series.size() != b.series.size()) return false;
    for (std::size_t i = 0; i < a.frames.size(); ++i)
        if (a.frames[i].time != b.frames[i].time || a.frames[i].values != b.frames[i].values) return false;
    for (std::size_t i = 0; i < a.series.size(); ++i)
        if (a.series[i].row != b.series[i].row || a.series[i].values != b.series[i].values) return false;
    return true;
}

} // namespace

TEST(NoteTrace, HoldsTheNoteThenLetsItRingOut) {
    auto engine = makeEngine(kRate);
    setEnvelope(*engine, 0.01f, 0.3f, 0.5f);
    NoteTrace trace;
    engine->renderNoteTrace(trace, 69, 0.9f);
    EXPECT_EQ(trace.sampleRate, kRate);
    EXPECT_EQ(trace.key, 69u);
    EXPECT_FLOAT_EQ(trace.heldSeconds, 2.0f);  // max(0.01 + 0.3 + 0.5, 2)
    EXPECT_FLOAT_EQ(trace.totalSeconds, 2.6f);
    ASSERT_FALSE(trace.frames.empty());
    // Blocks of 128 samples from the note's start; past the release point,
    // ending by the total time at the latest.
    for (std::size_t i = 0; i < trace.frames.size(); ++i)
        ASSERT_FLOAT_EQ(trace.frames[i].time, static_cast<float>(static_cast<double>(i) * 128.0 / kRate)) << i;
    EXPECT_GT(trace.frames.back().time, 2.0f);
    EXPECT_LT(trace.frames.back().time, 2.6f);
    // Oscillator 1 plays the key: A4.
    EXPECT_NEAR(trace.frames.front().values[0], 440.0f, 0.01f);

    // Longer envelopes hold longer.
    setEnvelope(*engine, 2.0f, 1.0f, 1.5f);
    engine->renderNoteTrace(trace, 60, 1.0f);
    EXPECT_FLOAT_EQ(trace.heldSeconds, 3.5f);
    EXPECT_FLOAT_EQ(trace.totalSeconds, 5.1f);
}

TEST(NoteTrace, PlainPatchHasFramesButNoSeries) {
    auto engine = makeEngine(kRate);
    // A global routing moves every voice alike: nothing per note to draw.
    engine->addRouting(0, ParamRow::osc3_level, 0.5f, 0, false, 0.0f);
    NoteTrace trace;
    engine->renderNoteTrace(trace, 60, 0.8f);
    EXPECT_FALSE(trace.frames.empty());
    EXPECT_TRUE(trace.series.empty());
}

TEST(NoteTrace, SeriesFollowWhatMovesPerNoteMostVariedFirst) {
    auto engine = makeEngine(kRate);
    // A knob motion sweeping osc2_wt_pos over its whole range (from its value
    // 0.5, -0.5 to +0.5), and a small per-voice envelope on osc2_level.
    engine->setParameter(ParamRow::osc2_wt_pos, 0.5f);
    engine->setKnobMotion({ParamRow::osc2_wt_pos, 1.0f, 1.0f, {{0.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}}});
    engine->addRouting(4, ParamRow::osc2_level, 0.2f, 1, false, 0.0f);
    engine->addRouting(4, ParamRow::osc2_wt_pos, 0.0f, 2, false, 0.0f);  // the same row again: one series
    engine->addRouting(4, ParamRow::filt_type, 1.0f, 1, false, 0.0f);    // a choice row: not drawn
    engine->addRouting(9, ParamRow::osc3_level, 1.0f, 1, false, 0.0f);   // velocity is fixed per note: flat
    NoteTrace trace;
    engine->renderNoteTrace(trace, 60, 0.8f);
    ASSERT_EQ(trace.series.size(), 2u);
    EXPECT_EQ(trace.series[0].row, static_cast<std::uint32_t>(ParamRow::osc2_wt_pos));
    EXPECT_EQ(trace.series[1].row, static_cast<std::uint32_t>(ParamRow::osc2_level));
    for (const auto& s : trace.series) {
        EXPECT_EQ(s.values.size(), trace.frames.size());
        const auto& d = lumo::instrument::paramDefs[s.row];
        EXPECT_EQ(s.min, d.min);
        EXPECT_EQ(s.max, d.max);
    }
    // The motion starts at the bottom and is at the top after its second.
    EXPECT_EQ(trace.series[0].values.front(), 0.0f);
    EXPECT_EQ(trace.series[0].values.back(), 1.0f);
}

TEST(NoteTrace, RepeatsExactlyAndLeavesThePoolAlone) {
    auto engine = makeEngine(kRate);
    engine->setParameter(ParamRow::osc1_unison, 5.0f);
    engine->addRouting(4, ParamRow::osc1_level, 0.5f, 1, false, 0.0f);
    NoteTrace first, second;
    engine->renderNoteTrace(first, 200, 3.0f);  // key and velocity held in range
    EXPECT_EQ(first.key, 127u);
    engine->renderNoteTrace(second, 200, 1.0f);
    EXPECT_TRUE(sameTrace(first, second));
    EXPECT_EQ(engine->activeVoiceCount(), 0);
    EXPECT_TRUE(SynthEngineTestAccess::noteTraceVoice(*engine).isFree());
}

TEST(NoteTrace, BlockSizeZeroStillEnds) {
    auto engine = makeEngine(8000.0, 0);
    NoteTrace trace;
    engine->renderNoteTrace(trace, 60, 0.5f);
    ASSERT_FALSE(trace.frames.empty());
    EXPECT_FLOAT_EQ(trace.frames[1].time, 1.0f / 8000.0f);  // one sample a block
    EXPECT_LT(trace.frames.back().time, trace.totalSeconds);
}

} // namespace note_trace_test
} // namespace
