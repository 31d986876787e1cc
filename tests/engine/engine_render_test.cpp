#include "engine/dsp/common/denormal_guard.h"
#include "engine/dsp/voice/factory_wavetables.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/audition_motif.h"
#include "engine_fixture.h"
#include "float_bits.h"
#include "recording_script_runtime.h"
#include "tests/support/alloc_counter.h"
#include "engine/dsp/voice/voice.h"
#include "engine/dsp/sequencing/note_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {
namespace engine_render_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;
using orvanta::test::makeEngine;
using orvanta::test::renderFrames;

TEST(EngineRender, SilenceWithoutNotesAndLiveValuesFollowGlobalModulation) {
    auto engine = makeEngine();
    engine->setParameter(ParamRow::macro1, 0.5f);
    engine->addRouting(static_cast<std::uint32_t>(ModSource::Macro1), ParamRow::filt_cutoff, 1.0f, 0, false, 0.0f);
    const auto out = renderFrames(*engine, 256);
    // Silence: at most the delay and reverb lines' anti-denormal offset.
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_LT(std::fabs(out.left[i]), 1e-20f);
        ASSERT_LT(std::fabs(out.right[i]), 1e-20f);
    }
    // 5000 + 0.5 x max(0.02 x 19980, 5000).
    EXPECT_EQ(engine->liveParamValue(ParamRow::filt_cutoff), 7500.0f);
    EXPECT_EQ(engine->liveParamValue(ParamRow::osc1_level),
              SynthEngineTestAccess::working(*engine, ParamRow::osc1_level));
    EXPECT_EQ(SynthEngineTestAccess::sampleClock(*engine), 256u);
}

TEST(EngineRender, OneVoiceAtMasterVolumeEightTenthsPlaysAtFourTenths) {
    // A sine at key 69, unison 1, level 0.8, centred (cos(pi/4) per side), at
    // the sustain level 0.7 and velocity 1: the voice's amplitude is
    // 0.8 x 0.7071068 x 0.7; the master stage multiplies it by 1 x 0.8 x 0.5.
    auto engine = makeEngine();
    orvanta::test::dryVoices(*engine);
    engine->setWavetable(0, makeSineTable());
    engine->setParameter(ParamRow::osc1_unison, 1.0f);
    engine->setParameter(ParamRow::osc1_drift_amt, 0.0f);
    engine->setParameter(ParamRow::note_bloom_rate, 30.0f);  // keep any bloom colour out of the way
    engine->hostNoteOn(1, 69, 1.0f);
    renderFrames(*engine, 48000);
    EXPECT_NEAR(SynthEngineTestAccess::smoothedMasterGain(*engine), 1.0f, 1e-6f);
    const auto out = renderFrames(*engine, 4800);
    float peak = 0.0f;
    for (float v : out.left) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.8f * 0.70710678f * 0.7f * 0.4f, 0.002f);
}

TEST(EngineRender, MasterGainFollowsTheVoiceCountWithAFiveMillisecondConstant) {
    auto engine = makeEngine();
    engine->hostNoteOn(1, 60, 1.0f);
    renderFrames(*engine, 4800);
    EXPECT_NEAR(SynthEngineTestAccess::smoothedMasterGain(*engine), 1.0f, 1e-6f);
    engine->hostNoteOn(1, 64, 1.0f);
    renderFrames(*engine, 240);  // one time constant at 48 kHz
    const float target = 1.0f / std::sqrt(2.0f);
    EXPECT_NEAR(SynthEngineTestAccess::smoothedMasterGain(*engine), target + (1.0f - target) * std::exp(-1.0f), 1e-4f);
}

TEST(EngineRender, AVoiceThatEndsInACallIsReportedInThatCall) {
    auto engine = makeEngine(48000.0, 512, orvanta::test::makeRecordingRuntime);
    auto& rec = orvanta::test::recorder(*engine);
    engine->setParameter(ParamRow::amp_release, 0.01f);
    engine->hostNoteOn(1, 60, 1.0f);
    renderFrames(*engine, 4800);
    engine->hostNoteOff(1, 60);
    int calls = 0;
    while (!engine->voicePool()[0].isFree() && calls < 1000) {
        renderFrames(*engine, 64);
        ++calls;
        if (engine->voicePool()[0].isFree()) {
            ASSERT_EQ(rec.count("voice-end"), 1u);
            EXPECT_EQ(rec.calls.back().a, 0);
        } else {
            ASSERT_EQ(rec.count("voice-end"), 0u);
        }
    }
    EXPECT_TRUE(engine->voicePool()[0].isFree());
    EXPECT_EQ(rec.blocks, static_cast<int>(4800 / 64 + calls));  // processBlock once per render call
}

TEST(EngineRender, DisplayRangesJumpOutAndCreepBack) {
    auto engine = makeEngine();
    engine->setParameter(ParamRow::macro1, 1.0f);
    engine->addRouting(6, ParamRow::osc1_level, -0.5f, 0, false, 0.0f);
    renderFrames(*engine, 64);
    // The first span closes the range at the value.
    EXPECT_FLOAT_EQ(engine->liveParamValue(ParamRow::osc1_level), 0.3f);
    EXPECT_EQ(engine->liveParamRange(ParamRow::osc1_level), std::make_pair(0.3f, 0.3f));
    engine->setParameter(ParamRow::macro1, 0.5f);
    renderFrames(*engine, 64);
    const auto [low, high] = engine->liveParamRange(ParamRow::osc1_level);
    EXPECT_FLOAT_EQ(engine->liveParamValue(ParamRow::osc1_level), 0.55f);
    EXPECT_FLOAT_EQ(low, 0.3f + (0.55f - 0.3f) * 0.050000012f);  // below the value: creeps up 5 %
    EXPECT_FLOAT_EQ(high, 0.55f);                                 // jumps out at once
    renderFrames(*engine, 64);
    EXPECT_FLOAT_EQ(engine->liveParamRange(ParamRow::osc1_level).first, low + (0.55f - low) * 0.050000012f);
}

// Every row at once, call by call: the ranges closed at the first call's
// values, then every row moved elsewhere in its range (some negative, each
// creeping from where it was), then a few rows moved while the rest have
// settled. Each row must follow the rule on its own.
TEST(EngineRender, DisplayRangesOfEveryRowFollowTheRuleCallByCall) {
    using lumo::instrument::kParamCount;
    using lumo::instrument::paramDefs;
    auto engine = makeEngine();
    std::vector<float> low(kParamCount, 0.0f), high(kParamCount, 0.0f);
    const auto setRow = [&](int row, float fraction) {
        const auto& d = paramDefs[static_cast<std::size_t>(row)];
        engine->setParameter(static_cast<std::uint32_t>(row), d.min + (d.max - d.min) * fraction);
    };
    bool closing = true;
    const auto callAndCompare = [&](int calls) {
        for (int c = 0; c < calls; ++c) {
            renderFrames(*engine, 64);
            for (int row = 0; row < kParamCount; ++row) {
                const auto r = static_cast<std::size_t>(row);
                const float m = lumo::dsp::SynthEngineTestAccess::working(*engine, row);
                low[r] = closing ? m : low[r] > m ? m : low[r] + (m - low[r]) * 0.050000012f;
                high[r] = closing ? m : m > high[r] ? m : high[r] + (m - high[r]) * 0.050000012f;
                using float_bits::bitsOf;
                const auto [shownLow, shownHigh] = engine->liveParamRange(row);
                ASSERT_EQ(bitsOf(engine->liveParamValue(row)), bitsOf(m)) << "row " << row << " call " << c;
                ASSERT_EQ(bitsOf(shownLow), bitsOf(low[r])) << "row " << row << " call " << c;
                ASSERT_EQ(bitsOf(shownHigh), bitsOf(high[r])) << "row " << row << " call " << c;
            }
            closing = false;
        }
    };
    for (int row = 0; row < kParamCount; ++row) setRow(row, std::fmod(static_cast<float>(row) * 0.61f, 1.0f));
    callAndCompare(1);
    for (int row = 0; row < kParamCount; ++row) setRow(row, std::fmod(static_cast<float>(row) * 0.37f, 1.0f));
    callAndCompare(400);
    for (const int row : {3, 64, 65, 66, 200, 383}) setRow(row, 0.9f);
    callAndCompare(20);
}

TEST(EngineRender, LongCallsAreRenderedInSpansOfSixtyFour) {
    auto a = makeEngine();
    auto b = makeEngine();
    a->hostNoteOn(1, 60, 1.0f);
    b->hostNoteOn(1, 60, 1.0f);
    std::vector<float> l(300), r(300);
    float* outs[2] = {l.data(), r.data()};
    a->render(outs, 2, 300);
    const auto ref = renderFrames(*b, 300, 64);
    EXPECT_EQ(l, ref.left);
    EXPECT_EQ(r, ref.right);
}

TEST(EngineRender, ArpeggiatedKeysAboveTheMidiRangeNeverReachAVoice) {
    auto engine = makeEngine();
    engine->setParameter(ParamRow::arp_enabled, 1.0f);
    engine->setParameter(ParamRow::arp_octaves, 2.0f);
    engine->setParameter(ParamRow::midi_out, 1.0f);
    engine->hostNoteOn(1, 120, 1.0f);
    std::vector<std::uint32_t> started;
    for (int call = 0; call < 600; ++call) {
        renderFrames(*engine, 64);
        for (const MidiOutNote& n : SynthEngineTestAccess::midiOutNotes(*engine))
            if (n.on) started.push_back(n.key);
    }
    EXPECT_EQ(started, (std::vector<std::uint32_t>{120, 120}));  // 132 is dropped on the way out too
    for (const Voice& v : engine->voicePool()) EXPECT_TRUE(v.isFree() || v.key == 120u);
}

TEST(EngineRender, ChordComplexityComesFromTheSoundingVoices) {
    auto engine = makeEngine();
    for (std::uint32_t k : {60u, 64u, 67u}) engine->hostNoteOn(1, k, 1.0f);
    renderFrames(*engine, 64);
    renderFrames(*engine, 64);
    EXPECT_FLOAT_EQ(engine->modMatrix().chordValue, 0.23f);
}

TEST(EngineRender, TheDenormalGuardIsScopedToTheCall) {
#if defined(LUMO_HAVE_MXCSR)
    // The control bits; the low six are sticky exception flags any float
    // operation may set.
    auto control = [] { return _mm_getcsr() & ~0x3Fu; };
    const unsigned before = control();
    {
        ScopedFlushDenormals guard;
        EXPECT_EQ(control() & ScopedFlushDenormals::kFlags, ScopedFlushDenormals::kFlags);
        volatile float tiny = 1e-38f;
        volatile float smaller = tiny * 1e-3f;  // a denormal result flushes to 0
        EXPECT_EQ(smaller, 0.0f);
    }
    EXPECT_EQ(control(), before);
    auto engine = makeEngine();
    engine->hostNoteOn(1, 60, 1.0f);
    renderFrames(*engine, 128);
    EXPECT_EQ(control(), before);
#endif
}

// Everything on at once: arpeggiator, chords, clip player, knob motions,
// phase FM, SuperSaw, audio-rate and per-voice routings, MIDI out, 32 voices
// stolen over and over. After prepare, not one allocation.
TEST(EngineRender, RenderingAllocatesNothingAfterPrepare) {
    auto engine = makeEngine();
    engine->setParameter(ParamRow::osc1_unison, 16.0f);
    engine->setParameter(ParamRow::osc2_level, 0.5f);
    engine->setParameter(ParamRow::osc2_mode, 1.0f);
    engine->setParameter(ParamRow::osc3_level, 0.4f);
    engine->setParameter(ParamRow::fm_mode, 1.0f);
    engine->setParameter(ParamRow::fm_algorithm, 3.0f);
    engine->setParameter(ParamRow::chord_enabled, 1.0f);
    engine->setParameter(ParamRow::chord_type, 4.0f);
    engine->setParameter(ParamRow::midi_out, 1.0f);
    engine->setParameter(ParamRow::lfo2_mode, 1.0f);
    engine->addRouting(0, ParamRow::osc1_tune, 0.3f, 0, true, 0.0f);
    engine->addRouting(1, ParamRow::osc2_tune, 0.3f, 1, true, 0.0f);
    engine->addRouting(4, ParamRow::filt_cutoff, 0.5f, 1, false, 20.0f);
    engine->addRouting(21, ParamRow::osc1_wt_pos, 0.5f, 2, false, 0.0f);
    engine->addRouting(8, ParamRow::fm_depth, 0.2f, 0, false, 0.0f);
    engine->setKnobMotion({ParamRow::osc1_level, 0.5f, 0.5f, {{0.0f, -1.0f, 0.5f}, {1.0f, 1.0f, 0.0f}}});
    auto motif = std::make_shared<lumo::instrument::AuditionMotif>();
    motif->loopBeats = 1.0;
    for (int i = 0; i < 8; ++i) motif->notes.push_back({i * 0.125, 0.1, 40 + i, 0.7f});
    engine->clipPlayer().setMotif(motif);
    engine->clipPlayer().setPlaying(true);
    NoteOnContext ctx;
    ctx.pan = 0.3f;
    ctx.count = 1;
    ctx.offsets[0] = {static_cast<std::uint32_t>(ParamRow::filt_cutoff), -500.0f};
    ctx.tag = 24000;
    renderFrames(*engine, 64);

    std::vector<float> l(64), r(64);
    float* outs[2] = {l.data(), r.data()};
    XorShift32 rng{7};
    orvanta::test::AllocationCounter counter;
    for (int call = 0; call < 3000; ++call) {
        const std::uint32_t key = 30 + rng.next() % 60;
        switch (rng.next() % 8) {
        case 0: engine->hostNoteOnWithContext(1, key, 0.8f, rng.next(), &ctx); break;
        case 1: engine->hostNoteOn(1, key, 0.5f); break;
        case 2: engine->hostNoteOff(1, key); break;
        case 3: engine->controlChange(1, 64, (rng.next() & 1) ? 1.0f : 0.0f); break;
        case 4: engine->setParameter(ParamRow::arp_enabled, (rng.next() & 1) ? 1.0f : 0.0f); break;
        case 5: engine->setParameter(ParamRow::chord_latch, (rng.next() & 1) ? 1.0f : 0.0f); break;
        case 6: engine->pitchBend(1, rng.bipolar()); break;
        default: engine->setParameter(ParamRow::fm_algorithm, static_cast<float>(rng.next() % 5)); break;
        }
        engine->render(outs, 2, 64);
    }
    EXPECT_EQ(counter.count(), 0u);
    for (float v : l) EXPECT_TRUE(std::isfinite(v));
}

// The master gain goes on as each span is written out: every channel layout a
// host may give (one channel, a missing side, extra channels, none) gets the
// two-channel render's samples on the sides it has and silence on the rest,
// while the gain still moves (a note starting) and once it has settled; the
// gain moves on alike without outputs, so the next two-channel span matches.
TEST(EngineRender, EveryChannelLayoutGetsTheSameGainedSamples) {
    constexpr std::size_t kFrames = 256 * 94;  // half a second: the gain settles within it
    constexpr std::size_t kBlockFrames = 256;
    // Four notes: the gain moves from 1 towards 1 / sqrt(4) and settles.
    auto play = [](SynthEngine& e) {
        for (const std::int32_t key : {60, 64, 67, 72}) e.hostNoteOn(1, key, 1.0f);
    };
    auto reference = makeEngine();
    play(*reference);
    const auto expected = renderFrames(*reference, kFrames + kBlockFrames, 64);
    auto part = [](const std::vector<float>& v, std::size_t from, std::size_t count) {
        return std::vector<float>(v.begin() + static_cast<std::ptrdiff_t>(from),
                                  v.begin() + static_cast<std::ptrdiff_t>(from + count));
    };
    enum Side { Left, Right, Extra, Missing };
    const std::vector<std::vector<Side>> layouts = {
        {Left, Right}, {Left}, {Left, Missing}, {Missing, Right}, {Left, Right, Extra, Extra}, {Missing, Missing, Extra}, {},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(testing::Message() << layout.size() << " channels");
        auto engine = makeEngine();
        play(*engine);
        std::vector<std::vector<float>> channels(layout.size(), std::vector<float>(kFrames, 7.0f));
        for (std::size_t done = 0; done < kFrames; done += kBlockFrames) {
            std::vector<float*> outs;
            for (std::size_t c = 0; c < layout.size(); ++c)
                outs.push_back(layout[c] == Missing ? nullptr : channels[c].data() + done);
            engine->render(outs.empty() ? nullptr : outs.data(), static_cast<std::int32_t>(outs.size()),
                           static_cast<std::int32_t>(kBlockFrames));
        }
        for (std::size_t c = 0; c < layout.size(); ++c) {
            const std::vector<float> wanted = layout[c] == Left    ? part(expected.left, 0, kFrames)
                                              : layout[c] == Right ? part(expected.right, 0, kFrames)
                                              : layout[c] == Extra ? std::vector<float>(kFrames, 0.0f)
                                                                   : std::vector<float>(kFrames, 7.0f);
            EXPECT_EQ(channels[c], wanted) << "channel " << c;
        }
        const auto next = renderFrames(*engine, kBlockFrames);
        EXPECT_EQ(next.left, part(expected.left, kFrames, kBlockFrames));
        EXPECT_EQ(next.right, part(expected.right, kFrames, kBlockFrames));
    }
}

// A voice's modulation goes into its own values only. Notes with a note
// offset of 0 on a row (which changes no value) take a copy of the engine's
// values per voice; notes without one work on the engine's values and put
// back what their routings wrote. Both ways must play the same samples and
// leave the same working values and live values, span after span: per-voice
// and per-note routings onto rows that global modulation also moves, voices
// of different velocities, and values the host sets between calls.
TEST(EngineRender, VoiceModulationStaysInTheVoiceWithOrWithoutAPerVoiceCopy) {
    auto setUp = [](SynthEngine& e) {
        e.setParameter(ParamRow::lfo1_mode, 1.0f);  // LFO 1 per voice
        e.setParameter(ParamRow::lfo1_rate, 3.0f);
        e.setParameter(ParamRow::macro1, 0.4f);
        e.addRouting(static_cast<std::uint32_t>(ModSource::Macro1), ParamRow::filt_cutoff, 0.3f, 0, false, 0.0f);
        e.addRouting(static_cast<std::uint32_t>(ModSource::Velocity), ParamRow::filt_cutoff, 0.5f, 1, false, 0.0f);
        e.addRouting(static_cast<std::uint32_t>(ModSource::ModEnv1), ParamRow::osc1_wt_pos, 0.7f, 1, false, 5.0f);
        e.addRouting(static_cast<std::uint32_t>(ModSource::RandomVoice1), ParamRow::filt_reso, 0.4f, 2, false, 0.0f);
        e.addRouting(static_cast<std::uint32_t>(ModSource::Lfo1), ParamRow::osc1_level, -0.6f, 1, false, 0.0f);
        e.addRouting(static_cast<std::uint32_t>(ModSource::Keytrack), ParamRow::filt_cutoff, 0.2f, 1, false, 0.0f);
    };
    NoteOnContext zeroOffset;
    zeroOffset.count = 1;
    zeroOffset.offsets[0] = {static_cast<std::uint32_t>(ParamRow::amp_sustain), 0.0f};
    const NoteOnContext none;
    auto copying = makeEngine();
    auto sharing = makeEngine();
    setUp(*copying);
    setUp(*sharing);
    struct Note {
        std::uint32_t key;
        float velocity;
        std::uint64_t seed;
        int atSpan;
    };
    const Note notes[] = {{48, 0.3f, 11, 0}, {55, 0.9f, 12, 0}, {67, 0.6f, 13, 5}, {72, 1.0f, 14, 12}};
    std::vector<float> l1(64), r1(64), l2(64), r2(64);
    float* outs1[2] = {l1.data(), r1.data()};
    float* outs2[2] = {l2.data(), r2.data()};
    for (int span = 0; span < 40; ++span) {
        SCOPED_TRACE(testing::Message() << "span " << span);
        for (const Note& n : notes) {
            if (n.atSpan != span) continue;
            copying->hostNoteOnWithContext(1, n.key, n.velocity, n.seed, &zeroOffset);
            sharing->hostNoteOnWithContext(1, n.key, n.velocity, n.seed, &none);
        }
        if (span == 20) {
            for (SynthEngine* e : {copying.get(), sharing.get()}) {
                e->setParameter(ParamRow::filt_cutoff, 900.0f);
                e->setParameter(ParamRow::macro1, 0.8f);
            }
        }
        copying->render(outs1, 2, 64);
        sharing->render(outs2, 2, 64);
        for (std::size_t i = 0; i < 64; ++i) {
            ASSERT_EQ(float_bits::bitsOf(l1[i]), float_bits::bitsOf(l2[i])) << "frame " << i;
            ASSERT_EQ(float_bits::bitsOf(r1[i]), float_bits::bitsOf(r2[i])) << "frame " << i;
        }
        for (int row = 0; row < lumo::instrument::kParamCount; ++row) {
            ASSERT_EQ(float_bits::bitsOf(SynthEngineTestAccess::working(*copying, row)),
                      float_bits::bitsOf(SynthEngineTestAccess::working(*sharing, row)))
                << "row " << row;
            ASSERT_EQ(float_bits::bitsOf(copying->liveParamValue(row)), float_bits::bitsOf(sharing->liveParamValue(row)))
                << "row " << row;
        }
    }
    // The voices played with their own cutoffs: the engine's is the host's
    // value with only the macro's global modulation on it, which the first
    // voice's live value is not.
    EXPECT_NE(sharing->liveParamValue(ParamRow::filt_cutoff), SynthEngineTestAccess::working(*sharing, ParamRow::filt_cutoff));
    EXPECT_NE(SynthEngineTestAccess::working(*sharing, ParamRow::filt_cutoff), 900.0f);
}

} // namespace engine_render_test
} // namespace
