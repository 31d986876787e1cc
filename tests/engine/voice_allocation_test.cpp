/*
 * Checks how the synth engine hands notes to its fixed pool of voices: which voice is stolen, when
 * a key is let go, and what scripts, chords and MPE channels change about that. A test builds a
 * fresh engine, sends host or script events, renders frames where a parameter or envelope has to
 * move on, and then reads the pool and counters. SynthEngineTestAccess opens the engine's
 * internals, and the recording runtime logs the hook calls so that they can be counted. Each test
 * and table case has its own engine, so no voice or held key carries over.
 */
#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"
#include "recording_script_runtime.h"
#include "engine/dsp/voice/voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace voice_allocation_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;
using orvanta::test::makeEngine;
using orvanta::test::renderFrames;
using orvanta::test::soundingVoices;

namespace {

// Writes the fields directly instead of starting a note, so a case controls exactly what the voice
// search compares and no envelope has to be rendered first.
void setVoice(Voice& v, VoiceState state, float level, float velocity, std::uint32_t stage) {
    v.state = state;
    v.ampEnv.level = level;
    v.ampEnv.stage = stage;
    v.velocity = velocity;
}

// Pointer subtraction gives the index, so v must point into this engine's pool. Null becomes -1,
// which matches no expected index.
int indexOf(const SynthEngine& e, const Voice* v) { return v == nullptr ? -1 : static_cast<int>(v - e.voicePool().data()); }

} // namespace

// findFreeVoice: free first; then the quietest (level x velocity) released
// voice; then the quietest past its delay stage; then the quietest of all;
// ties go to the lower index.
TEST(VoiceAllocation, StealingOrder) {
    struct Setup {
        int voice;
        VoiceState state;
        float level, velocity;
        std::uint32_t stage;
    };
    struct Case {
        const char* name;
        std::vector<Setup> overrides;  // on top of: all playing, level 0.7, velocity 1, sustain
        // Pool index, or -2 for the case whose voices are set up in the loop; -2 cannot be
        // confused with the -1 that indexOf gives for null.
        int expected;
    };
    const auto P = VoiceState::Sustaining;
    const auto R = VoiceState::Released;
    // Loudness is the product, not the level alone: voice 12 has 0.7 x 0.5 = 0.35 and voice 30 has
    // 0.2 x 1 = 0.2, so 30 goes. In the tie both products are 0.2, and voice 11 is listed before 4
    // to show that pool order decides. In the delay case voice 3 has product 0 yet is passed over
    // for voice 8 at 0.1.
    const std::vector<Case> cases = {
        {"a free voice", {{9, VoiceState::Free, 0.0f, 0.0f, 0}, {20, VoiceState::Free, 0.0f, 0.0f, 0}}, 9},
        {"quietest playing", {{12, P, 0.7f, 0.5f, 3}, {30, P, 0.2f, 1.0f, 3}}, 30},
        {"a released voice before a quieter playing one", {{5, R, 0.9f, 1.0f, 4}, {30, P, 0.01f, 1.0f, 3}}, 5},
        {"the quietest released", {{5, R, 0.9f, 1.0f, 4}, {6, R, 0.3f, 1.0f, 4}, {7, R, 0.6f, 1.0f, 4}}, 6},
        {"equal released: lower index", {{11, R, 0.4f, 0.5f, 4}, {4, R, 0.2f, 1.0f, 4}}, 4},
        {"delay stage is spared", {{3, P, 0.0f, 1.0f, Envelope::Delay}, {8, P, 0.1f, 1.0f, 3}}, 8},
        {"all in delay: quietest of all", {}, -2},  // filled below
    };
    for (const Case& c : cases) {
        auto engine = makeEngine();
        // Gives every voice the same product of 0.7 and leaves none free, so only the overrides
        // decide the result.
        for (Voice& v : SynthEngineTestAccess::voices(*engine)) setVoice(v, P, 0.7f, 1.0f, Envelope::Sustain);
        for (const Setup& s : c.overrides) setVoice(SynthEngineTestAccess::voice(*engine, static_cast<std::size_t>(s.voice)), s.state, s.level, s.velocity, s.stage);
        int expected = c.expected;
        if (expected == -2) {
            // Replaces the baseline, because the last rule applies only when no voice is released
            // or past its delay. Voice 17 at 0.25 is then the quietest among voices at 0.5.
            for (Voice& v : SynthEngineTestAccess::voices(*engine)) setVoice(v, P, 0.5f, 1.0f, Envelope::Delay);
            SynthEngineTestAccess::voice(*engine, 17).ampEnv.level = 0.25f;
            expected = 17;
        }
        EXPECT_EQ(indexOf(*engine, SynthEngineTestAccess::findFreeVoice(*engine)), expected) << c.name;
    }
}

TEST(VoiceAllocation, TheThirtyThirdNoteStealsTheQuietest) {
    auto engine = makeEngine();
    // Keys 40 to 71 fill the 32 voices in pool order, so key 40 + i sits in voice i. Voice 13 is
    // the only soft one.
    for (int i = 0; i < 32; ++i) engine->hostNoteOn(1, static_cast<std::uint32_t>(40 + i), i == 13 ? 0.1f : 0.9f);
    // One second brings the envelopes to the same level, which leaves velocity to decide: 0.1
    // against 0.9.
    renderFrames(*engine, 48000);  // every voice in sustain
    engine->hostNoteOn(1, 100, 1.0f);
    EXPECT_EQ(engine->voicePool()[13].key, 100u);
    EXPECT_EQ(engine->activeVoiceCount(), 32);
    // Key 45 is 40 + 5. A released voice goes before any playing one, so the next note must land
    // here.
    engine->hostNoteOff(1, 45);  // voice 5
    renderFrames(*engine, 64);
    engine->hostNoteOn(1, 101, 1.0f);
    EXPECT_EQ(engine->voicePool()[5].key, 101u);
}

TEST(VoiceAllocation, SustainPedalHoldsReleasedKeys) {
    auto engine = makeEngine(48000.0, 512, orvanta::test::makeRecordingRuntime);
    auto& rec = orvanta::test::recorder(*engine);
    engine->hostNoteOn(1, 60, 1.0f);
    // Controller 64 is the sustain pedal. With it down, the note-off below only marks the key as
    // sustained, and the release hook waits for the pedal.
    engine->controlChange(1, 64, 1.0f);
    engine->hostNoteOff(1, 60);
    EXPECT_EQ(soundingVoices(*engine, 60), 1);
    EXPECT_TRUE(SynthEngineTestAccess::keySustained(*engine, 60));
    EXPECT_EQ(rec.count("release"), 0u);
    // Struck again under the pedal and released again: still one held key.
    engine->hostNoteOn(1, 60, 1.0f);
    // A new strike clears the mark, since the key is physically down again; the next note-off sets
    // it anew.
    EXPECT_FALSE(SynthEngineTestAccess::keySustained(*engine, 60));
    engine->hostNoteOff(1, 60);
    // The pedal was pressed on channel 1 and is lifted on channel 3, yet the key is let go: the
    // pedal is not kept per channel.
    engine->controlChange(3, 64, 0.0f);
    EXPECT_EQ(soundingVoices(*engine, 60), 0);
    EXPECT_FALSE(SynthEngineTestAccess::keySustained(*engine, 60));
    // ASSERT rather than EXPECT, so that back() below is not reached with an empty call list.
    ASSERT_EQ(rec.count("release"), 2u);  // both voices of key 60
    EXPECT_EQ(rec.calls.back().c, 3);     // with the pedal's channel
}

TEST(VoiceAllocation, MpeMemberChannelsReachTheirVoice) {
    auto engine = makeEngine();
    // With MPE on, bend, pressure and controller 74 on a member channel go to the voice playing on
    // that channel instead of to the modulation matrix.
    engine->setMpeEnabled(true);
    engine->hostNoteOn(2, 60, 1.0f);
    engine->hostNoteOn(3, 64, 1.0f);
    engine->pitchBend(3, 0.5f);
    engine->channelPressure(2, 0.25f);
    engine->controlChange(3, 74, 0.75f);
    // Both voices were free, so the notes took the pool in order: a is key 60 on channel 2, b is
    // key 64 on channel 3. The references stay live and show the later changes.
    const Voice& a = engine->voicePool()[0];
    const Voice& b = engine->voicePool()[1];
    EXPECT_EQ(b.mpeGlide, 0.5f);
    EXPECT_EQ(a.mpeGlide, 0.0f);
    EXPECT_EQ(a.mpePressure, 0.25f);
    EXPECT_EQ(b.mpeSlide, 0.75f);
    EXPECT_EQ(engine->modMatrix().pitchBend, 0.0f);
    EXPECT_EQ(engine->modMatrix().aftertouch, 0.0f);
    engine->pitchBend(1, -0.25f);  // the master channel bends everyone
    EXPECT_EQ(engine->modMatrix().pitchBend, -0.25f);
    engine->setMpeEnabled(false);
    // With MPE off the same channel bends the whole engine, and the glide already stored in b is
    // left as it was.
    engine->pitchBend(3, 0.75f);
    EXPECT_EQ(engine->modMatrix().pitchBend, 0.75f);
    EXPECT_EQ(b.mpeGlide, 0.5f);
    // Poly pressure finds its voice by key: no note was played on channel 9, but key 64 still
    // receives it.
    engine->polyPressure(9, 64, 0.4f);
    EXPECT_EQ(b.polyPressure, 0.4f);
    engine->controlChange(1, 1, 0.6f);
    EXPECT_EQ(engine->modMatrix().modWheel, 0.6f);
    engine->controlChange(1, 1, std::numeric_limits<float>::quiet_NaN());  // ignored
    EXPECT_EQ(engine->modMatrix().modWheel, 0.6f);
}

// Valid keys are 0 to 127. Each entry point gets a key outside that range, including negative ones
// where the parameter is signed, and must neither start a voice, nor count a held key, nor count a
// started note.
TEST(VoiceAllocation, KeysOutsideTheMidiRangeAreIgnored) {
    auto engine = makeEngine();
    engine->hostNoteOn(1, 128, 1.0f);
    engine->hostNoteOnSeeded(1, 300, 1.0f, 5);
    std::uint32_t randomState = 1;
    SynthEngineTestAccess::noteOn(*engine, 1, -1, 1.0f, true, &randomState);
    SynthEngineTestAccess::noteOn(*engine, 1, 200, 1.0f, false, &randomState);
    engine->scriptPlay(130, 1.0f);
    engine->scriptHold(255, 1.0f);
    engine->hostNoteOff(1, 999);
    engine->polyPressure(1, -4, 1.0f);
    EXPECT_EQ(engine->activeVoiceCount(), 0);
    EXPECT_EQ(engine->heldKeyCount(), 0u);
    EXPECT_EQ(engine->notesStarted(), 0u);
}

TEST(VoiceAllocation, KeyHookSwallowsAndRemaps) {
    auto engine = makeEngine(48000.0, 512, orvanta::test::makeRecordingRuntime);
    auto& rec = orvanta::test::recorder(*engine);
    // Returning false swallows the key; returning true lets the note start with whatever outKey
    // and outVelocity now hold.
    rec.keyHook = [](std::uint32_t key, std::uint32_t& outKey, float& outVelocity) {
        if (key == 61) return false;
        if (key == 62) {
            outKey = 74;
            outVelocity = 0.5f;
        }
        return true;
    };
    engine->hostNoteOn(1, 61, 1.0f);
    // 255 means that the key has no note.
    EXPECT_EQ(SynthEngineTestAccess::voiceOfKey(*engine, 61), 255);
    EXPECT_EQ(engine->activeVoiceCount(), 0);
    EXPECT_EQ(engine->heldKeyCount(), 1u);  // the key is down even though it was swallowed
    engine->hostNoteOff(1, 61);
    EXPECT_EQ(engine->heldKeyCount(), 0u);

    engine->hostNoteOn(1, 62, 1.0f);
    // The table maps a pressed key to the key it sounds, not to a pool index. The note-off for 62
    // below depends on it to find the voice playing 74.
    EXPECT_EQ(SynthEngineTestAccess::voiceOfKey(*engine, 62), 74);
    EXPECT_EQ(soundingVoices(*engine, 74), 1);
    EXPECT_EQ(engine->voicePool()[0].velocity, 0.5f);
    ASSERT_EQ(rec.count("note"), 1u);
    engine->hostNoteOff(1, 62);
    EXPECT_EQ(soundingVoices(*engine, 74), 0);
    // Still one in total: the swallowed key 61 had no note, so its note-off reached no release
    // hook.
    EXPECT_EQ(rec.count("release"), 1u);
}

TEST(VoiceAllocation, NoteSeedFromTwoStepsOfTheNoteState) {
    auto engine = makeEngine(48000.0, 512, orvanta::test::makeRecordingRuntime);
    auto& rec = orvanta::test::recorder(*engine);
    engine->hostNoteOnSeeded(1, 60, 1.0f, 0x0000000100000003ull);  // state 2
    std::uint32_t s = 2;
    // The steps are separate statements because their order matters: the first fills the seed's
    // upper 32 bits, the second the lower.
    const std::uint32_t s1 = xorshift32(s);
    const std::uint32_t s2 = xorshift32(s);
    ASSERT_EQ(rec.count("note"), 1u);
    EXPECT_EQ(rec.calls.back().seed, (static_cast<std::uint64_t>(s1) << 32) | s2);
    EXPECT_EQ(engine->notesStarted(), 1u);
}

TEST(VoiceAllocation, MonoWithGlideRetriggersTheSameVoice) {
    auto engine = makeEngine();
    engine->setParameter(ParamRow::voice_mode, 1.0f);
    engine->setParameter(ParamRow::glide_time, 0.2f);
    engine->hostNoteOn(1, 60, 1.0f);
    renderFrames(*engine, 4800);
    // Another voice sounding (started directly) is cut at once; both sit at
    // the sustain level, so the first in pool order takes the note.
    std::uint32_t randomState = 1;
    // Bypasses the engine, whose mono mode would not leave a second voice sounding.
    SynthEngineTestAccess::voice(*engine, 3).noteOn(40, 1.0f, 1, &randomState, 0.0f, 0.0f);
    renderFrames(*engine, 48000);
    engine->hostNoteOn(1, 67, 1.0f);
    EXPECT_EQ(engine->voicePool()[0].key, 67u);
    EXPECT_TRUE(engine->voicePool()[3].isFree());
    EXPECT_EQ(engine->activeVoiceCount(), 1);
    // The glide starts from the voice's previous key 60, about 261.63 Hz. Had voice 3 taken the
    // note, it would start from key 40.
    EXPECT_FLOAT_EQ(engine->voicePool()[0].glideFromHz, 440.0f * std::exp2((60.0f - 69.0f) / 12.0f));
    EXPECT_EQ(engine->voicePool()[0].glideProgress, 0.0f);
}

TEST(VoiceAllocation, ChordBookkeepingThroughTheEngine) {
    struct Step {
        char action;  // 'd' down, 'u' up, 'c' chords on, 'o' chords off, 'l' latch on, 'L' latch off, 'r' render
        int key;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // In ascending order, because it is compared with a list built by scanning the keys from 0
        // to 127.
        std::vector<int> sounding;  // keys with a sounding voice at the end
    };
    // In the third case key 64 sounds as a plain note and is also the middle note of the chord on
    // 60, so its own note-off must not silence it. In the last, five latched triads outlive their
    // keys, and key 70 replaces them all with 70, 74 and 77.
    const std::vector<Case> cases = {
        {"a struck-again chord ends with one note-off", {{'c', 0}, {'d', 60}, {'d', 60}, {'u', 60}}, {}},
        {"started with chords off, released with them on", {{'d', 60}, {'c', 0}, {'u', 60}}, {}},
        {"a chord note keeps a plain voice of its key until the chord lets go",
         {{'d', 64}, {'c', 0}, {'d', 60}, {'u', 64}}, {60, 64, 67}},
        {"switching chords off releases every chord", {{'c', 0}, {'d', 60}, {'d', 62}, {'o', 0}, {'r', 0}}, {}},
        {"latch keeps the chord after the key", {{'c', 0}, {'l', 0}, {'d', 60}, {'u', 60}}, {60, 64, 67}},
        {"latch off releases it", {{'c', 0}, {'l', 0}, {'d', 60}, {'u', 60}, {'L', 0}, {'r', 0}}, {}},
        {"many latched chords are all replaced",
         {{'c', 0}, {'l', 0}, {'d', 30}, {'d', 40}, {'d', 50}, {'d', 52}, {'d', 53}, {'u', 30}, {'u', 40}, {'u', 50},
          {'u', 52}, {'u', 53}, {'d', 70}},
         {70, 74, 77}},
    };
    for (const Case& c : cases) {
        auto engine = makeEngine();
        engine->setParameter(ParamRow::chord_type, 3.0f);  // triad; chromatic scale: 0 4 7
        for (const Step& s : c.steps) {
            switch (s.action) {
            case 'd': engine->hostNoteOn(1, static_cast<std::uint32_t>(s.key), 1.0f); break;
            case 'u': engine->hostNoteOff(1, static_cast<std::uint32_t>(s.key)); break;
            // Renders at once so that the switch has taken effect before the next key. The off
            // actions do not, so their cases add an 'r' step.
            case 'c': engine->setParameter(ParamRow::chord_enabled, 1.0f); renderFrames(*engine, 64); break;
            case 'o': engine->setParameter(ParamRow::chord_enabled, 0.0f); break;
            case 'l': engine->setParameter(ParamRow::chord_latch, 1.0f); renderFrames(*engine, 64); break;
            case 'L': engine->setParameter(ParamRow::chord_latch, 0.0f); break;
            case 'r': renderFrames(*engine, 64); break;
            }
        }
        std::vector<int> sounding;
        for (int k = 0; k < 128; ++k)
            if (soundingVoices(*engine, static_cast<std::uint32_t>(k)) > 0) sounding.push_back(k);
        EXPECT_EQ(sounding, c.sounding) << c.name;
        // While chords are on, the chord state keeps its own count of held keys, which must not
        // drift from the engine's.
        if (engine->paramValue(ParamRow::chord_enabled) > 0.5f) {
            EXPECT_EQ(SynthEngineTestAccess::chordState(*engine).heldCount,
                      static_cast<std::int32_t>(engine->heldKeyCount()))
                << c.name;
        }
    }
}

TEST(VoiceAllocation, MidiOutListIsFixedAndCountsDrops) {
    auto engine = makeEngine();
    engine->setParameter(ParamRow::midi_out, 1.0f);
    renderFrames(*engine, 64);  // midi_out is read at the start of a render call
    // The modulo keeps the last two keys valid, as 0 and 1. Keys 128 and 129 would be ignored and
    // never reach the full list.
    for (std::uint32_t i = 0; i < 130; ++i) engine->scriptPlay(i % 128, 0.5f);
    EXPECT_EQ(SynthEngineTestAccess::midiOutNotes(*engine).size(), 128u);
    EXPECT_EQ(SynthEngineTestAccess::midiOutDroppedCount(*engine), 2u);
    renderFrames(*engine, 64);
    EXPECT_TRUE(SynthEngineTestAccess::midiOutNotes(*engine).empty());
    engine->setParameter(ParamRow::midi_out, 0.0f);
    // Without this render the engine would still use the old midi_out value when the note stops.
    renderFrames(*engine, 64);
    engine->scriptStop(60);
    EXPECT_TRUE(SynthEngineTestAccess::midiOutNotes(*engine).empty());
}

TEST(VoiceAllocation, ScriptNotes) {
    auto engine = makeEngine(48000.0, 512, orvanta::test::makeRecordingRuntime);
    auto& rec = orvanta::test::recorder(*engine);
    engine->scriptPlay(60, 0.7f);  // bypasses hooks
    engine->scriptHold(62, 0.7f);  // through noteOn, without the key and note hooks
    EXPECT_EQ(soundingVoices(*engine, 60), 1);
    EXPECT_EQ(soundingVoices(*engine, 62), 1);
    EXPECT_EQ(rec.count("key"), 0u);
    EXPECT_EQ(rec.count("note"), 0u);
    EXPECT_EQ(engine->notesStarted(), 2u);
    // Each start has its matching end: scriptStop for scriptPlay, scriptRelease for scriptHold.
    // Neither calls the release hook.
    engine->scriptStop(60);
    engine->scriptRelease(62);
    EXPECT_EQ(soundingVoices(*engine, 60), 0);
    EXPECT_EQ(soundingVoices(*engine, 62), 0);
    EXPECT_EQ(rec.count("release"), 0u);
}

} // namespace voice_allocation_test
} // namespace
