#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"
#include "tests/support/alloc_counter.h"
#include "engine/dsp/voice/voice.h"
#include "engine/dsp/voice/sample_buffer.h"
#include "engine/dsp/effects/reverb.h"
#include "engine/dsp/voice/wavetable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {
namespace synth_engine_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;
using orvanta::test::makeEngine;

TEST(SynthEngine, FreshEngineHasDefaultsAndBothTables) {
    SynthEngine engine;
    EXPECT_EQ(engine.sampleRate(), 44100.0);
    EXPECT_EQ(SynthEngineTestAccess::maxBlockSize(engine), 512u);
    EXPECT_EQ(engine.randomSeed(), kDefaultRandomSeed);
    ASSERT_TRUE(engine.wavetable(0));
    ASSERT_TRUE(engine.wavetable(1));
    EXPECT_EQ(engine.wavetable(0)->frameCount, 16);  // analog stack
    EXPECT_EQ(engine.wavetable(1)->frameCount, 1);   // saw
    for (int k = 0; k < 128; ++k) ASSERT_EQ(SynthEngineTestAccess::voiceOfKey(engine, k), 255);
    EXPECT_EQ(engine.paramValue(ParamRow::filt_cutoff), 5000.0f);
    EXPECT_EQ(engine.liveParamValue(ParamRow::filt_cutoff), 5000.0f);
    EXPECT_EQ(engine.scaleState().mask, 4095);
    EXPECT_NE(engine.script(), nullptr);
    EXPECT_FALSE(engine.scriptUsesLiveSeed());
}

// Each span's scale is the one the scale rows give, also when the rows come
// back to values an earlier span saw after a note rebuilt the scale from
// others in between.
TEST(SynthEngine, SpansFollowTheScaleRows) {
    auto engine = makeEngine(48000.0, 512);
    // What a note takes at once from the rows: the scale a span must show.
    const auto expectScaleOf = [&](float root, float type, float tuning, const char* when) {
        auto reference = makeEngine(48000.0, 512);
        reference->setParameter(ParamRow::scale_root, root);
        reference->setParameter(ParamRow::scale_type, type);
        reference->setParameter(ParamRow::tuning_type, tuning);
        reference->hostNoteOn(1, 60, 1.0f);
        const ScaleState& want = reference->scaleState();
        const ScaleState& got = engine->scaleState();
        EXPECT_EQ(got.root, want.root) << when;
        EXPECT_EQ(got.scale, want.scale) << when;
        EXPECT_EQ(got.tuning, want.tuning) << when;
        EXPECT_EQ(got.mask, want.mask) << when;
        for (int pc = 0; pc < 12; ++pc) EXPECT_EQ(got.cents[pc], want.cents[pc]) << when << " " << pc;
    };
    orvanta::test::renderFrames(*engine, 64);
    expectScaleOf(0.0f, 0.0f, 0.0f, "defaults");
    engine->setParameter(ParamRow::scale_root, 2.0f);
    engine->setParameter(ParamRow::scale_type, 1.0f);
    engine->setParameter(ParamRow::tuning_type, 1.0f);
    orvanta::test::renderFrames(*engine, 64);
    expectScaleOf(2.0f, 1.0f, 1.0f, "rows set");
    EXPECT_EQ(engine->scaleState().root, 2);
    orvanta::test::renderFrames(*engine, 128);
    expectScaleOf(2.0f, 1.0f, 1.0f, "rows standing");
    engine->setParameter(ParamRow::scale_root, 5.0f);
    engine->hostNoteOn(1, 60, 1.0f);  // the note takes the scale of root 5
    EXPECT_EQ(engine->scaleState().root, 5);
    engine->setParameter(ParamRow::scale_root, 2.0f);
    orvanta::test::renderFrames(*engine, 64);
    expectScaleOf(2.0f, 1.0f, 1.0f, "rows as two spans before");
    engine->setParameter(ParamRow::scale_root, 14.5f);  // clamped to the row's 11
    orvanta::test::renderFrames(*engine, 64);
    expectScaleOf(11.0f, 1.0f, 1.0f, "clamped");
    EXPECT_EQ(engine->scaleState().root, 11);
}

TEST(SynthEngine, DefaultTailIsTheReverbTerm) {
    // amp 2 x 0.5 = 1.0; delay -3 / log10(0.4) x 0.4 = 3.0155; reverb 0.5 x 5.5 + 0.5 = 3.25.
    SynthEngine engine;
    EXPECT_FLOAT_EQ(engine.tailSeconds(), 3.25f);
}

TEST(SynthEngine, TailTerms) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> set;
        float expected;
    };
    const std::vector<Case> cases = {
        // Reverb off: the delay term -3 / log10(0.4) x 0.4.
        {"delay", {{ParamRow::reverb_bypass, 1.0f}}, -3.0f / std::log10(0.4f) * 0.4f},
        // Feedback above 0.95 counts as 0.95 (the row stops there anyway).
        {"feedback cap",
         {{ParamRow::reverb_bypass, 1.0f}, {ParamRow::delay_feedback, 0.95f}, {ParamRow::delay_time_r, 0.05f},
          {ParamRow::delay_time_l, 0.1f}},
         -3.0f / std::log10(0.95f) * 0.1f},
        // Long delay with high feedback: limited to 15 s.
        {"limit", {{ParamRow::delay_feedback, 0.95f}, {ParamRow::delay_time_l, 2.0f}}, 15.0f},
        // Both effects off: twice the release.
        {"release", {{ParamRow::reverb_bypass, 1.0f}, {ParamRow::delay_bypass, 1.0f}, {ParamRow::amp_release, 4.0f}}, 8.0f},
        // Delay mix 0 leaves the delay out.
        {"delay mix 0", {{ParamRow::reverb_mix, 0.0f}, {ParamRow::delay_mix, 0.0f}}, 1.0f},
        // A long-mode reverb rings longer than the room-size rule says: the tail
        // follows its real decay so the host does not cut it.
        {"long reverb",
         {{ParamRow::delay_bypass, 1.0f}, {ParamRow::reverb_size, 1.0f}, {ParamRow::reverb_long_mode, 1.0f},
          {ParamRow::reverb_pre_delay, 100.0f}},
         lumo::dsp::reverbDecaySeconds(1.0f, true, 100.0f)},
    };
    ASSERT_GT(cases.back().expected, 1.0f * 5.5f + 0.5f);
    for (const auto& c : cases) {
        SynthEngine engine;
        for (const auto& [row, v] : c.set) engine.setParameter(static_cast<std::uint32_t>(row), v);
        EXPECT_NEAR(engine.tailSeconds(), c.expected, 1e-5f) << c.what;
    }
}

// One engine asked after every change of one of the rows the tail reads, as
// after every block, answers as an engine that never answered before.
TEST(SynthEngine, TailFollowsEachOfItsRows) {
    const std::pair<int, float> steps[] = {
        {ParamRow::reverb_size, 0.3f},     {ParamRow::reverb_long_mode, 1.0f}, {ParamRow::reverb_pre_delay, 100.0f},
        {ParamRow::reverb_mix, 0.0f},      {ParamRow::delay_time_l, 1.0f},     {ParamRow::delay_time_r, 1.5f},
        {ParamRow::delay_feedback, 0.2f},  {ParamRow::delay_mix, 0.0f},        {ParamRow::amp_release, 3.0f},
        {ParamRow::delay_mix, 0.5f},       {ParamRow::delay_bypass, 1.0f},     {ParamRow::reverb_mix, 0.3f},
        {ParamRow::reverb_bypass, 1.0f},
    };
    SynthEngine asked;
    float before = asked.tailSeconds();
    std::vector<std::pair<int, float>> set;
    for (const auto& [row, v] : steps) {
        set.emplace_back(row, v);
        asked.setParameter(static_cast<std::uint32_t>(row), v);
        SynthEngine fresh;
        for (const auto& [r, x] : set) fresh.setParameter(static_cast<std::uint32_t>(r), x);
        const float expected = fresh.tailSeconds();
        SCOPED_TRACE(lumo::instrument::paramDefs[static_cast<std::size_t>(row)].id);
        ASSERT_NE(expected, before);  // every step moves the tail
        EXPECT_EQ(asked.tailSeconds(), expected);
        EXPECT_EQ(asked.tailSeconds(), expected);
        before = expected;
    }
}

TEST(SynthEngine, SecondPrepareWithTheSameSizesAllocatesNothing) {
    SynthEngine engine;
    engine.prepare(48000.0, 512);
    orvanta::test::AllocationCounter counter;
    engine.prepare(48000.0, 512);
    EXPECT_EQ(counter.count(), 0u);
    counter.reset();
    engine.reset();  // the host calls reset on the audio thread; it runs a full prepare
    EXPECT_EQ(counter.count(), 0u);
}

// Lines and buffers are sized by prepare for its rate and block: an engine
// prepared again at another rate, then reset, renders exactly what a fresh
// engine prepared that way renders, whether the lines grow or shrink. The
// sound reaches their far ends: a two-second echo fed back, plucked strings
// on low notes, combs at their lowest pitch and the texture at its longest
// delay.
TEST(SynthEngine, PreparedAgainAtAnotherRateRendersAsAFreshEngine) {
    const auto play = [](SynthEngine& e, std::int32_t span) {
        const std::pair<int, float> set[] = {
            {ParamRow::delay_time_l, 2.0f},   {ParamRow::delay_time_r, 1.5f},  {ParamRow::delay_mix, 0.5f},
            {ParamRow::delay_feedback, 0.7f}, {ParamRow::osc2_mode, 2.0f},     {ParamRow::osc2_level, 0.8f},
            {ParamRow::filt_type, 7.0f},      {ParamRow::filt_cutoff, 20.0f},  {ParamRow::filt_reso, 0.9f},
            {ParamRow::texture_amount, 0.5f}, {ParamRow::texture_delay, 400.0f}};
        for (const auto& [row, v] : set) e.setParameter(static_cast<std::uint32_t>(row), v);
        for (std::uint32_t key : {24u, 31u, 48u}) e.hostNoteOn(1, key, 0.9f);
        auto out = orvanta::test::renderFrames(e, static_cast<std::size_t>(0.3 * e.sampleRate()), span);
        e.hostNoteOff(1, 24);
        const auto tail = orvanta::test::renderFrames(e, static_cast<std::size_t>(1.9 * e.sampleRate()), span);
        out.left.insert(out.left.end(), tail.left.begin(), tail.left.end());
        out.right.insert(out.right.end(), tail.right.begin(), tail.right.end());
        return out;
    };
    struct Case {
        double firstRate;
        std::uint32_t firstBlock;
        double rate;
        std::uint32_t block;
    };
    for (const Case c : {Case{44100.0, 64, 192000.0, 4096}, Case{192000.0, 4096, 44100.0, 64}}) {
        SynthEngine again;
        again.prepare(c.firstRate, c.firstBlock);
        play(again, static_cast<std::int32_t>(c.firstBlock));
        again.prepare(c.rate, c.block);
        again.reset();
        const auto got = play(again, static_cast<std::int32_t>(c.block));
        auto fresh = makeEngine(c.rate, c.block);
        const auto want = play(*fresh, static_cast<std::int32_t>(c.block));
        // The echo of the first notes is back by the end.
        float late = 0.0f;
        for (std::size_t i = want.left.size() - want.left.size() / 10; i < want.left.size(); ++i)
            late = std::max(late, std::fabs(want.left[i]));
        EXPECT_GT(late, 1e-3f) << c.rate;
        EXPECT_TRUE(got.left == want.left && got.right == want.right) << c.firstRate << " then " << c.rate;
    }
}

TEST(SynthEngine, SetParameterClampsAndIgnoresBadInput) {
    SynthEngine engine;
    engine.setParameter(ParamRow::filt_cutoff, 1e9f);
    EXPECT_EQ(engine.paramValue(ParamRow::filt_cutoff), 20000.0f);
    engine.setParameter(ParamRow::filt_cutoff, std::numeric_limits<float>::quiet_NaN());
    engine.setParameter(ParamRow::filt_cutoff, std::numeric_limits<float>::infinity());
    EXPECT_EQ(engine.paramValue(ParamRow::filt_cutoff), 20000.0f);
    engine.setParameter(ParamRow::osc1_unison, 3.4f);  // no snapping to whole numbers here
    EXPECT_EQ(engine.paramValue(ParamRow::osc1_unison), 3.4f);
    engine.setParameter(lumo::instrument::kNoParam, 1.0f);  // ignored, no crash
}

TEST(SynthEngine, StepSequenceLengthClampsAsASignedNumber) {
    struct Case {
        std::int32_t length;
        std::int32_t stored;
    };
    for (const Case c : {Case{0, 1}, Case{40, 16}, Case{-1, 1}, Case{7, 7}, Case{-2147483647, 1}}) {
        SynthEngine engine;
        StepSequenceRecord seq;
        seq.values[0] = 3.0f;
        seq.values[1] = -0.25f;
        seq.length = c.length;
        engine.setStepSequence(1, seq);
        EXPECT_EQ(engine.modMatrix().steps[1].length, c.stored) << c.length;
        EXPECT_EQ(engine.modMatrix().steps[1].values[0], 1.0f);
        EXPECT_EQ(engine.modMatrix().steps[1].values[1], -0.25f);
    }
    SynthEngine engine;
    StepSequenceRecord seq;
    seq.length = 3;
    engine.setStepSequence(2, seq);  // no such sequence
    EXPECT_EQ(engine.modMatrix().steps[0].length, 16);
    EXPECT_EQ(engine.modMatrix().steps[1].length, 16);
}

TEST(SynthEngine, DrawnShapesResample) {
    SynthEngine engine;
    const float one = 2.5f;
    engine.setLfoShape(2, &one, 1);
    for (float v : engine.modMatrix().lfoShapes[2]) ASSERT_EQ(v, 1.0f);

    std::vector<float> many(512);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<float>(i) / 1024.0f;
    engine.setLfoShape(0, many.data(), 512);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(engine.modMatrix().lfoShapes[0][i], many[static_cast<std::size_t>(2 * i)]);

    engine.setLfoShape(2, nullptr, 0);  // the rising ramp again
    EXPECT_EQ(engine.modMatrix().lfoShapes[2][0], -1.0f);
    EXPECT_EQ(engine.modMatrix().lfoShapes[2][255], 0.9921875f);
    // No such LFO: none of the four shapes changes.
    const float* shapes = &engine.modMatrix().lfoShapes[0][0];
    const std::vector<float> before(shapes, shapes + 4 * 256);
    engine.setLfoShape(4, &one, 1);
    engine.setLfoShape(0xFFFFFFFFu, &one, 1);
    EXPECT_EQ(std::vector<float>(shapes, shapes + 4 * 256), before);
}

TEST(SynthEngine, VolumeShapeWithoutPointsIsTheFallingRamp) {
    SynthEngine engine;
    const float half = 0.5f;
    engine.setVolumeShape(&half, 1);
    engine.setVolumeShape(nullptr, 0);
    engine.setVolumeShape(&half, 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(engine.volumeShape()[i], 1.0f - 2.0f * static_cast<float>(i) / 256.0f);
    std::vector<float> ramp(256);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = -static_cast<float>(i) / 256.0f;
    engine.setVolumeShape(ramp.data(), 256);
    EXPECT_EQ(engine.volumeShape()[255], ramp[255]);
}

TEST(SynthEngine, SetSampleAndWavetableIndices) {
    SynthEngine engine;
    auto sample = std::make_shared<SampleBuffer>();
    engine.setSample(3, sample);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_FALSE(engine.sample(i));
    EXPECT_EQ(sample.use_count(), 1);  // the engine kept nothing
    engine.setSample(1, sample);
    EXPECT_EQ(engine.sample(1).get(), sample.get());
    for (const Voice& v : engine.voicePool()) ASSERT_EQ(v.samples[1], sample.get());

    const Wavetable* before = engine.wavetable(0).get();
    engine.setWavetable(0, nullptr);
    EXPECT_EQ(engine.wavetable(0).get(), before);
    engine.setWavetable(2, std::make_shared<Wavetable>());
    EXPECT_EQ(engine.wavetable(0).get(), before);
}

TEST(SynthEngine, AddRoutingRefusesUnknownSourcesAndRows) {
    SynthEngine engine;
    EXPECT_EQ(engine.addRouting(29, ParamRow::filt_cutoff, 0.5f, 0, false, 0.0f), SynthEngine::kNoRouting);
    EXPECT_EQ(engine.addRouting(0, lumo::instrument::kNoParam, 0.5f, 0, false, 0.0f), SynthEngine::kNoRouting);
    EXPECT_TRUE(engine.modMatrix().routings.empty());
    EXPECT_EQ(engine.addRouting(0, ParamRow::filt_cutoff, 0.5f, 0, false, 0.0f), 0u);
    EXPECT_EQ(engine.addRouting(9, ParamRow::filt_cutoff, 0.5f, 1, false, 0.0f), 1u);
    EXPECT_EQ(engine.voicePool()[7].routingSlew.size(), 2u);
}

TEST(SynthEngine, MacroNamesAndMsegs) {
    SynthEngine engine;
    SynthEngineTestAccess::setMacroName(engine, 2, "Brightness");
    SynthEngineTestAccess::setMacroName(engine, 4, "ignored");
    EXPECT_EQ(engine.macroName(2), "Brightness");
    Mseg one;
    one.points = {{0.0f, 0.5f, 0.0f}};
    engine.setMseg(1, one);  // normalised: fewer than two points become the default
    EXPECT_TRUE(Mseg::isDefault(engine.modMatrix().msegs[1]));
}

TEST(SynthEngine, ResetSilencesAndRestartsTheStreams) {
    auto engine = makeEngine();
    const std::uint32_t liveAtPrepare = SynthEngineTestAccess::liveNotesRandomState(*engine);
    engine->hostNoteOn(1, 60, 1.0f);
    engine->hostNoteOn(1, 64, 1.0f);
    orvanta::test::renderFrames(*engine, 1000);
    EXPECT_GT(engine->activeVoiceCount(), 0);
    EXPECT_NE(SynthEngineTestAccess::liveNotesRandomState(*engine), liveAtPrepare);
    engine->reset();
    EXPECT_EQ(engine->activeVoiceCount(), 0);
    EXPECT_EQ(SynthEngineTestAccess::sampleClock(*engine), 0u);
    EXPECT_EQ(SynthEngineTestAccess::liveNotesRandomState(*engine), liveAtPrepare);
    EXPECT_EQ(engine->heldKeyCount(), 0u);
    for (int k = 0; k < 128; ++k) ASSERT_EQ(SynthEngineTestAccess::voiceOfKey(*engine, k), 255);
}

} // namespace synth_engine_test
} // namespace
