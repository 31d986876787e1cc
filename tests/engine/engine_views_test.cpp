#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"
#include "engine/dsp/voice/voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

namespace {
namespace engine_views_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;
using orvanta::test::makeEngine;
using orvanta::test::renderFrames;

// Shapes leave the engine read-only.
static_assert(std::is_same_v<decltype(std::declval<const SynthEngine&>().lfoShapeTable(0)), const float*>);
static_assert(std::is_same_v<decltype(std::declval<const SynthEngine&>().volumeShape()), const float*>);
static_assert(std::is_same_v<decltype(std::declval<const SynthEngine&>().mseg(0)), const Mseg*>);
static_assert(std::is_same_v<decltype(std::declval<const SynthEngine&>().stepSequence(0)), const StepSequencer*>);
static_assert(std::is_same_v<decltype(std::declval<const SynthEngine&>().modMatrix()), const ModMatrix&>);

namespace {

const Voice* firstSounding(const SynthEngine& engine) {
    for (const Voice& v : engine.voicePool())
        if (!v.isFree()) return &v;
    return nullptr;
}

} // namespace

TEST(EngineViews, IndicesOutsideTheirRangesAreHarmless) {
    auto engine = makeEngine();
    SynthEngineTestAccess::setMacroName(*engine, 1, "Grit");
    EXPECT_EQ(engine->lfoPhase(4), 0.0f);
    EXPECT_EQ(engine->lfoPhase(-1), 0.0f);
    EXPECT_EQ(engine->liveLfoValue(7), 0.0f);
    EXPECT_EQ(engine->liveMsegValue(2), 0.0f);
    EXPECT_EQ(engine->lfoShapeTable(9), engine->lfoShapeTable(3));
    EXPECT_EQ(engine->lfoShapeTable(-2), engine->lfoShapeTable(0));
    EXPECT_EQ(engine->macroName(5), "");
    EXPECT_EQ(engine->macroName(1), "Grit");
    EXPECT_EQ(engine->mseg(-3), engine->mseg(0));
    EXPECT_EQ(engine->mseg(7), engine->mseg(1));
    EXPECT_EQ(engine->stepSequence(-1), engine->stepSequence(0));
    EXPECT_EQ(engine->stepSequence(2), engine->stepSequence(1));
    EXPECT_EQ(engine->liveParamRange(-1), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(engine->liveParamRange(lumo::instrument::kNoParam), std::make_pair(0.0f, 0.0f));
}

TEST(EngineViews, PerVoiceViewsAreZeroWithoutAVoice) {
    auto engine = makeEngine();
    renderFrames(*engine, 256);
    EXPECT_EQ(engine->activeVoiceCount(), 0);
    EXPECT_EQ(engine->liveAmpLevel(), 0.0f);
    EXPECT_EQ(engine->liveModEnvValue(0), 0.0f);
    EXPECT_EQ(engine->liveModEnvValue(1), 0.0f);
    EXPECT_EQ(engine->liveMsegPosition(0), 0.0f);
    EXPECT_EQ(engine->liveNoteBloom(), 0.0f);
    EXPECT_EQ(engine->liveRepetitionBloom(), 0.0f);
}

TEST(EngineViews, PerVoiceViewsFollowTheFirstSoundingVoice) {
    auto engine = makeEngine();
    engine->setParameter(ParamRow::note_bloom_rate, 0.5f);
    // The same pitch class three times: repetition bloom log2(3) / 4.
    for (std::uint32_t key : {48u, 60u, 72u}) engine->hostNoteOn(1, key, 0.8f);
    renderFrames(*engine, 4096);
    const Voice* v = firstSounding(*engine);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(engine->activeVoiceCount(), 3);
    EXPECT_GT(engine->liveAmpLevel(), 0.0f);
    EXPECT_EQ(engine->liveAmpLevel(), v->ampLevel());
    EXPECT_EQ(engine->liveModEnvValue(0), v->modEnv1Value);
    EXPECT_EQ(engine->liveModEnvValue(1), v->modEnv2Value);
    EXPECT_EQ(engine->liveModEnvValue(-4), v->modEnv2Value);  // any other than 0 is envelope 2
    EXPECT_GT(engine->liveMsegPosition(0), 0.0f);
    EXPECT_EQ(engine->liveMsegPosition(0), v->msegPosition(0));
    EXPECT_EQ(engine->liveMsegPosition(9), v->msegPosition(1));
    // 4096 samples of a 0.5 s bloom at 48 kHz.
    EXPECT_NEAR(engine->liveNoteBloom(), 4096.0f / 24000.0f, 1e-5f);
    EXPECT_NEAR(engine->liveRepetitionBloom(), std::log2(3.0f) * 0.25f, 1e-6f);
}

TEST(EngineViews, GlobalViewsReadTheMatrix) {
    auto engine = makeEngine();
    engine->setParameter(ParamRow::lfo1_rate, 3.0f);
    engine->setParameter(ParamRow::lfo1_depth, 1.0f);
    engine->setParameter(static_cast<std::uint32_t>(lumo::instrument::paramIndexForId("lfo1_phase")), 0.75f);
    engine->addRouting(0, ParamRow::filt_cutoff, 1.0f, 0, false, 0.0f);
    engine->hostNoteOn(1, 64, 1.0f);
    renderFrames(*engine, 8000);

    const ModMatrix& m = engine->modMatrix();
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(engine->liveLfoValue(i), m.sourceValues[i]);
    EXPECT_NE(engine->liveLfoValue(0), 0.0f);
    EXPECT_EQ(engine->liveMsegValue(0), m.sourceValues[21]);
    EXPECT_EQ(engine->liveMsegValue(1), m.sourceValues[22]);
    EXPECT_EQ(engine->liveChordValue(), m.chordValue);
    const double phase = m.lfos[0].phase + 0.75;
    EXPECT_FLOAT_EQ(engine->lfoPhase(0), static_cast<float>(phase - std::floor(phase)));

    // The swept cutoff leaves a display range around its value.
    const auto [low, high] = engine->liveParamRange(ParamRow::filt_cutoff);
    EXPECT_LT(low, high);
    EXPECT_EQ(engine->liveParamValue(ParamRow::filt_cutoff), engine->liveParamValue(ParamRow::filt_cutoff));
    EXPECT_EQ(engine->paramValue(ParamRow::filt_cutoff), 5000.0f);
}

// While voices sound the rows show the first voice's values: a row only that
// voice modulates shows its value, and follows when another voice becomes the
// first or the voices end; every other row shows its working value, a value
// set meanwhile included.
TEST(EngineViews, ShownValuesFollowTheFirstVoiceAsItChanges) {
    constexpr int kVelocity = 9;
    constexpr int kPerVoice = 1;
    const int row = ParamRow::osc2_level;
    auto routed = [&](SynthEngine& e) {
        e.setParameter(ParamRow::amp_release, 0.01f);
        e.addRouting(kVelocity, static_cast<std::uint32_t>(row), 0.5f, kPerVoice, false, 0.0f);
    };
    // What a lone soft voice shows.
    auto lone = makeEngine();
    routed(*lone);
    lone->hostNoteOn(1, 64, 0.2f);
    renderFrames(*lone, 128);
    const float soft = lone->liveParamValue(row);

    auto engine = makeEngine();
    routed(*engine);
    // Long enough for every display range to settle: from then on a row is
    // passed over only when its shown value changes.
    renderFrames(*engine, 64 * 1000);
    engine->hostNoteOn(1, 60, 1.0f);
    engine->hostNoteOn(1, 64, 0.2f);
    auto othersShowWorking = [&](int span) {
        for (int r = 0; r < lumo::instrument::kParamCount; ++r) {
            if (r == row) continue;
            ASSERT_EQ(engine->liveParamValue(r), SynthEngineTestAccess::working(*engine, r))
                << "span " << span << " row " << r;
        }
    };
    float loud = 0.0f;
    for (int span = 0; span < 640; ++span) {
        if (span == 600) engine->setParameter(ParamRow::filt_cutoff, 900.0f);
        if (span == 610) engine->hostNoteOff(1, 60);
        renderFrames(*engine, 64);
        othersShowWorking(span);
        if (span == 5) loud = engine->liveParamValue(row);
    }
    EXPECT_EQ(engine->liveParamValue(ParamRow::filt_cutoff), 900.0f);
    EXPECT_NE(loud, soft);
    EXPECT_NE(loud, SynthEngineTestAccess::working(*engine, row));
    // The loud voice has ended: the soft one is the first now.
    ASSERT_EQ(engine->activeVoiceCount(), 1);
    EXPECT_EQ(engine->liveParamValue(row), soft);
    engine->hostNoteOff(1, 64);
    for (int span = 0; span < 20; ++span) renderFrames(*engine, 64);
    ASSERT_EQ(engine->activeVoiceCount(), 0);
    EXPECT_EQ(engine->liveParamValue(row), SynthEngineTestAccess::working(*engine, row));
    othersShowWorking(-1);
}

TEST(EngineViews, DefaultVolumeShapeIsTheFallingRamp) {
    auto engine = makeEngine();
    EXPECT_TRUE(engine->isDefaultVolumeShape());
    const float flat[1] = {0.25f};
    engine->setVolumeShape(flat, 1);
    EXPECT_FALSE(engine->isDefaultVolumeShape());
    engine->resetVolumeShape();
    EXPECT_TRUE(engine->isDefaultVolumeShape());

    // Within 1e-6 of every entry still counts; a step further does not.
    float shape[256];
    for (int i = 0; i < 256; ++i) shape[i] = 1.0f - 2.0f * (static_cast<float>(i) * 0.00390625f);
    shape[100] += 5e-7f;
    engine->setVolumeShape(shape, 256);
    EXPECT_TRUE(engine->isDefaultVolumeShape());
    shape[100] += 1e-5f;
    engine->setVolumeShape(shape, 256);
    EXPECT_FALSE(engine->isDefaultVolumeShape());
}

TEST(EngineViews, ScriptSourceIsTheLastLoadedText) {
    auto engine = makeEngine();
    EXPECT_EQ(engine->scriptSource(), "");
    engine->setScript("on note { play(60) }");
    EXPECT_EQ(engine->scriptSource(), "on note { play(60) }");
}

// The display ranges are kept up to date only on rows that may have moved;
// every row must still read as if each span had passed over all of them: a
// row shows its working value (the first voice's value while voices sound),
// its range follows outward at once and creeps back 5 % per span, closed at
// the shown value in the first span after a prepare or reset.
TEST(EngineViews, DisplayRangesOfEveryRowFollowEverySpan) {
    auto engine = makeEngine();
    engine->setParameter(ParamRow::lfo1_rate, 7.0f);
    engine->setParameter(ParamRow::lfo1_depth, 1.0f);
    engine->addRouting(0, ParamRow::osc1_wt_pos, 0.5f, 0, false, 0.0f);  // global: moves every span
    engine->addRouting(1, ParamRow::reverb_size, 0.3f, 0, false, 0.0f);  // LFO 2, switched on later

    struct Shown {
        float value, low, high;
    };
    std::vector<Shown> model(lumo::instrument::kParamCount);
    for (int r = 0; r < lumo::instrument::kParamCount; ++r) {
        const auto [low, high] = engine->liveParamRange(r);
        model[static_cast<std::size_t>(r)] = {engine->liveParamValue(r), low, high};
    }
    float l[64], rr[64];
    float* outs[2] = {l, rr};
    bool closing = true;
    for (int span = 0; span < 3000; ++span) {
        if (span == 200) engine->hostNoteOn(1, 60, 0.9f);
        if (span == 230) engine->hostNoteOff(1, 60);
        if (span == 900) engine->setParameter(ParamRow::filt_cutoff, 900.0f);
        if (span == 1400) engine->setParameter(ParamRow::lfo2_depth, 1.0f);
        if (span == 1700) engine->setParameter(ParamRow::lfo2_depth, 0.0f);
        if (span == 2100) engine->setParameter(ParamRow::osc1_level, 0.25f);
        if (span == 2400 || span == 2600) {
            if (span == 2600) engine->hostNoteOn(1, 64, 0.9f);
            engine->reset();
            engine->setParameter(ParamRow::filt_cutoff, 1200.0f);
            closing = true;
        }
        // A voice sounding when the span starts is rendered in it.
        const bool voices = engine->activeVoiceCount() > 0;
        engine->render(outs, 2, span % 7 == 0 ? 37 : 64);
        for (int r = 0; r < lumo::instrument::kParamCount; ++r) {
            Shown& s = model[static_cast<std::size_t>(r)];
            // While voices sound the shown value is theirs; it is checked
            // through the range rule alone.
            const float m = voices ? engine->liveParamValue(r) : SynthEngineTestAccess::working(*engine, r);
            s.low = closing ? m : s.low > m ? m : s.low + (m - s.low) * 0.050000012f;
            s.high = closing ? m : m > s.high ? m : s.high + (m - s.high) * 0.050000012f;
            s.value = m;
            const auto [low, high] = engine->liveParamRange(r);
            ASSERT_EQ(engine->liveParamValue(r), s.value) << "span " << span << " row " << r;
            ASSERT_EQ(low, s.low) << "span " << span << " row " << r;
            ASSERT_EQ(high, s.high) << "span " << span << " row " << r;
        }
        closing = false;
    }
    // The model saw the rows move.
    EXPECT_LT(model[ParamRow::osc1_wt_pos].low, model[ParamRow::osc1_wt_pos].high);
    EXPECT_EQ(engine->liveParamValue(ParamRow::filt_cutoff), 1200.0f);
}

// A new or reset engine shows each row at its value with the range closed
// there, whatever the rows held before: an instance that has not played
// gives the editor nothing to redraw after its first span.
TEST(EngineViews, RangesStartClosedAfterPrepareAndReset) {
    auto engine = makeEngine();
    float l[64], rr[64];
    float* outs[2] = {l, rr};
    const auto closedAtWorking = [&](const char* when) {
        for (int r = 0; r < lumo::instrument::kParamCount; ++r) {
            const float m = SynthEngineTestAccess::working(*engine, r);
            const auto [low, high] = engine->liveParamRange(r);
            ASSERT_EQ(engine->liveParamValue(r), m) << when << " row " << r;
            ASSERT_EQ(low, m) << when << " row " << r;
            ASSERT_EQ(high, m) << when << " row " << r;
        }
    };
    const auto changedRows = [&] {
        RowMask rows;
        engine->takeLiveRowChanges(rows);
        return rows.count();
    };
    for (const bool reset : {false, true}) {
        const char* when = reset ? "after reset" : "after prepare";
        if (reset) {
            engine->setParameter(ParamRow::osc1_level, 0.1f);
            engine->render(outs, 2, 64);
            engine->reset();
        } else {
            engine->prepare(44100.0, 256);
        }
        engine->setParameter(ParamRow::filt_cutoff, 321.0f);
        engine->setParameter(ParamRow::reverb_size, 0.3f);
        engine->render(outs, 2, 64);
        closedAtWorking(when);
        EXPECT_EQ(changedRows(), lumo::instrument::kParamCount) << when;
        for (int span = 0; span < 5; ++span) engine->render(outs, 2, 64);
        closedAtWorking(when);
        EXPECT_EQ(changedRows(), 0) << when;
    }
}

} // namespace engine_views_test
} // namespace
