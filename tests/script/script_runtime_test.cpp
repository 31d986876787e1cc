// The script runtime inside a real engine: the key hook, clocks and events,
// modulation and ramps, set, notes and their timers, after blocks, the budget,
// the hand-over of programs, the log ring and the host's queries.
#include "script_engine_fixture.h"

#include "engine/param_table.h"
#include "engine/dsp/voice/voice.h"
#include "engine/dsp/sequencing/note_context.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace script_runtime_test {

using lumo::dsp::SynthEngineTestAccess;
using orvanta::test::ScriptEngine;
using lumo::instrument::ParamRow;

namespace {

constexpr float kVel100 = 100.0f / 127.0f;

std::vector<std::string> lines(std::initializer_list<const char*> texts) {
    return std::vector<std::string>(texts.begin(), texts.end());
}

} // namespace

TEST(ScriptRuntime, WithoutAScriptKeysPassAndNothingRuns) {
    ScriptEngine s;
    std::uint32_t key = 0;
    float velocity = 0.0f;
    EXPECT_TRUE(s.runtime->onKey(61, 0.5f, 1, 0, key, velocity));
    EXPECT_EQ(key, 61u);
    EXPECT_EQ(velocity, 0.5f);
    s.render(3);
    EXPECT_FALSE(s.runtime->running());
    EXPECT_EQ(s.runtime->logSequence(), 0u);
    s.engine->hostNoteOn(1, 60, 0.8f);
    EXPECT_EQ(s.sounding(60), 1);
}

TEST(ScriptRuntime, KeyHookTransposesSkipsAndRescalesVelocity) {
    struct Case {
        const char* body;
        bool plays;
        std::uint32_t key;
        float velocity;
    };
    // The incoming key is 60 at velocity 100/127 every time.
    const Case cases[] = {
        {"pitch = pitch + 12", true, 72, kVel100},
        {"skip()", false, 0, 0.0f},
        {"pitch = 128", false, 0, 0.0f},
        {"pitch = -1", false, 0, 0.0f},
        {"pitch = -0.5", false, 0, 0.0f},          // rounds away from zero to -1
        {"pitch = pow(-1, 0.5)", false, 0, 0.0f},  // NaN
        {"pitch = 60.5", true, 61, kVel100},       // halves away from zero
        {"pitch = 127.4", true, 127, kVel100},
        {"velocity = 254", true, 60, 1.0f},
        {"velocity = -5", true, 60, 0.0f},
        {"velocity = velocity / 2", true, 60, 50.0f / 127.0f},
        {"velocity = pow(-1, 0.5)", true, 60, kVel100},  // not finite: the incoming one stays
        // The script reads the MIDI scale exactly: 100/127 reads as 100.
        {"if velocity == 100\n    pitch = 70\n  end", true, 70, kVel100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ScriptEngine s;
        s.start(std::string("on key\n  ") + c.body + "\nend\n");
        std::uint32_t key = 0;
        float velocity = 0.0f;
        EXPECT_EQ(s.runtime->onKey(60, kVel100, 1, 0, key, velocity), c.plays);
        if (c.plays) {
            EXPECT_EQ(key, c.key);
            EXPECT_FLOAT_EQ(velocity, c.velocity);
        }
        // The same through the engine's note path.
        s.engine->hostNoteOn(1, 60, kVel100);
        EXPECT_EQ(s.active(), c.plays ? 1 : 0);
        if (c.plays) {
            EXPECT_EQ(s.sounding(c.key), 1);
            EXPECT_FLOAT_EQ(s.engine->voicePool()[0].velocity, c.velocity);
        }
    }
}

TEST(ScriptRuntime, KeyHookKeepsAnUntouchedVelocityExactly) {
    ScriptEngine s;
    s.start("on key\n  pitch = pitch + 1\nend\n");
    // 0.200181 would come back one rounding step away through the MIDI scale.
    for (const float v : {0.200181f, 0.3f, 1.0f / 3.0f}) {
        std::uint32_t key = 0;
        float velocity = 0.0f;
        EXPECT_TRUE(s.runtime->onKey(60, v, 1, 0, key, velocity));
        EXPECT_EQ(key, 61u);
        EXPECT_EQ(velocity, v);
    }
}

TEST(ScriptRuntime, SkippedKeysStillCountAsHeld) {
    ScriptEngine s;
    s.start("on key\n  skip()\nend\non tick\n  log(held_count(), held_pitch(0))\nend\n");
    s.newLog();
    s.engine->hostNoteOn(1, 64, 0.5f);
    s.render();
    EXPECT_EQ(s.newLog(), lines({"1 64"}));
    EXPECT_EQ(s.active(), 0);
    s.engine->hostNoteOff(1, 64);
    s.render();
    EXPECT_EQ(s.newLog(), lines({"0 -1"}));
}

TEST(ScriptRuntime, TickIndexAndTimeCountFromAdoption) {
    ScriptEngine s;
    s.start("on init\n  log(\"init\")\nend\non tick\n  log(index, time)\nend\n");
    s.render(2);
    // 64 frames at 48 kHz: 1.33 ms per call.
    EXPECT_EQ(s.newLog(), lines({"init", "0 0", "1 0.00133333", "2 0.00266667"}));

    // A new program starts its clocks afresh.
    s.load("on tick\n  log(\"b\", index)\nend\n");
    s.render(2);
    EXPECT_EQ(s.newLog(), lines({"b 0", "b 1"}));

    // So does reset, which also runs init again.
    s.load("on init\n  log(\"c init\")\nend\non tick\n  log(\"c\", index)\nend\n");
    s.render(3);
    s.newLog();
    s.engine->reset();
    s.render();
    EXPECT_EQ(s.newLog(), lines({"c init", "c 0"}));
}

TEST(ScriptRuntime, BeatsAdvanceAtTheTempoWithoutAHostPosition) {
    ScriptEngine s;
    s.start(
        "var ticks = 0\n"
        "on tick\n  ticks = ticks + 1\nend\n"
        "on beat\n  log(\"beat\", index, ticks)\nend\n");
    // The expected calls follow the beat as it accumulates per call: 120 bpm,
    // 64 frames at 48 kHz, so 1/375 of a beat a call. No event at beat 0.
    std::vector<std::string> expected;
    double beat = 120.0 / 60.0 * (64.0 / 48000.0);
    for (int call = 2; call <= 1200; ++call) {
        const double next = beat + 120.0 / 60.0 * (64.0 / 48000.0);
        if (std::floor(next) != std::floor(beat))
            expected.push_back("beat " + std::to_string(static_cast<int>(std::floor(next))) + " " +
                               std::to_string(call));
        beat = next;
    }
    s.render(1199);
    EXPECT_EQ(s.newLog(), expected);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_TRUE(expected[0] == "beat 1 375" || expected[0] == "beat 1 376") << expected[0];

    // A host position is taken as given.
    s.engine->setTransport(0.0, SynthEngineTestAccess::transportPlaying(*s.engine), 7.5);
    s.render();
    s.engine->setTransport(0.0, SynthEngineTestAccess::transportPlaying(*s.engine), 7.75);
    s.render();
    s.engine->setTransport(0.0, SynthEngineTestAccess::transportPlaying(*s.engine), 8.0);
    s.render();
    EXPECT_EQ(s.newLog(), lines({"beat 7 1201", "beat 8 1203"}));
}

TEST(ScriptRuntime, TransportEventsFollowPlayStateChanges) {
    ScriptEngine s;
    // The host already plays at the very first call: no transport event then.
    s.engine->setTransport(0.0, true, SynthEngineTestAccess::transportBeat(*s.engine));
    s.start("var ticks = 0\non tick\n  ticks = ticks + 1\nend\non transport\n  log(\"transport\", playing, ticks)\nend\n");
    s.render(4);
    EXPECT_TRUE(s.newLog().empty());
    s.engine->setTransport(0.0, false, SynthEngineTestAccess::transportBeat(*s.engine));
    s.render();
    s.engine->setTransport(0.0, true, SynthEngineTestAccess::transportBeat(*s.engine));
    s.render();
    // The transport event follows the call's tick.
    EXPECT_EQ(s.newLog(), lines({"transport false 6", "transport true 7"}));
}

// A program with only one of the call's own handlers still hears its event:
// the beat and the play state are followed without a tick handler.
TEST(ScriptRuntime, EachCallHandlerRunsWithoutTheOthers) {
    const struct {
        const char* script;
        std::vector<std::string> expected;
    } cases[] = {
        {"on init\n  log(\"init\")\nend\n", {"init"}},
        {"on tick\n  if index == 2\n    log(\"tick\", index)\n  end\nend\n", {"tick 2"}},
        // 120 bpm, 64 frames at 48 kHz: beat 1 falls in call 375 or 376.
        {"on beat\n  log(\"beat\", index)\nend\n", {"beat 1"}},
        {"on transport\n  log(\"transport\", playing)\nend\n", {"transport true", "transport false"}},
    };
    for (const auto& c : cases) {
        ScriptEngine s;
        s.start(c.script);
        s.render(400);
        s.engine->setTransport(0.0, true, -1.0);
        s.render();
        s.engine->setTransport(0.0, false, -1.0);
        s.render();
        EXPECT_EQ(s.newLog(), c.expected) << c.script;
    }
}

TEST(ScriptRuntime, RampReachesItsTargetThroughTheSmoothing) {
    for (const float depth : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(depth);
        ScriptEngine s;
        s.set("script_depth", depth);
        s.start("on init\n  ramp(\"filt_cutoff\", 4000, 80)\nend\n");
        // 80 ms at 48 kHz = 3,840 samples = 60 calls of 64 frames. The target
        // moves from 0 to 4,000 in the ramp's steps; the applied offset follows
        // with the 3 ms one-pole (144 samples) and is scaled by script_depth.
        const float coeff = 1.0f - std::exp(-64.0f / 144.0f);
        float current = 0.0f;
        for (int call = 1; call <= 200; ++call) {
            if (call > 1) s.render();
            const float target = call >= 60 ? 4000.0f : 4000.0f * static_cast<float>(64.0 * call / 3840.0);
            current += (target - current) * coeff;
            const float expected = 5000.0f + current * depth;
            ASSERT_FLOAT_EQ(s.param("filt_cutoff").working, expected) << "call " << call;
        }
        EXPECT_NEAR(s.param("filt_cutoff").working, 5000.0f + 4000.0f * depth, 0.01f);
        EXPECT_EQ(s.param("filt_cutoff").value, 5000.0f);  // the base value is untouched
    }
}

TEST(ScriptRuntime, ModulateMovesTheOffsetAndSetTheBaseValue) {
    ScriptEngine s;
    s.start("on init\n  modulate(\"filt_reso\", 0.25)\n  set(\"filt_type\", 3)\nend\n");
    s.render(100);
    EXPECT_EQ(s.param("filt_reso").value, 0.0f);
    EXPECT_NEAR(s.param("filt_reso").working, 0.25f, 1e-6);
    EXPECT_EQ(s.param("filt_type").value, 3.0f);
    EXPECT_EQ(s.param("filt_type").working, 3.0f);

    // Offsets and values are clamped to the row's range, however wild.
    s.load("on init\n  modulate(\"filt_cutoff\", pow(10, 300))\n  set(\"filt_type\", -pow(10, 300))\nend\n");
    s.render(100);
    EXPECT_EQ(s.param("filt_cutoff").working, 20000.0f);
    EXPECT_EQ(s.param("filt_type").value, 0.0f);
    s.load("on init\n  modulate(\"filt_cutoff\", -pow(10, 300))\nend\n");
    s.render(100);
    EXPECT_EQ(s.param("filt_cutoff").working, 20.0f);
    // And back to an ordinary offset: nothing infinite was left behind.
    s.load("on init\n  modulate(\"filt_cutoff\", pow(10, 300))\nend\non tick\n  if index == 10\n"
           "    modulate(\"filt_cutoff\", 100)\n  end\nend\n");
    s.render(200);
    EXPECT_NEAR(s.param("filt_cutoff").working, 5100.0f, 0.01f);
}

TEST(ScriptRuntime, SetOfTheSameValueWritesOnlyOnce) {
    ScriptEngine s;
    s.start("on tick\n  set(\"filt_type\", 5)\nend\n");
    EXPECT_EQ(s.param("filt_type").value, 5.0f);
    // The user turns the knob: the script's repeated set does not snap it back.
    s.set("filt_type", 1.0f);
    s.render(10);
    EXPECT_EQ(s.param("filt_type").value, 1.0f);
    // Reset clears the memory, so the next set writes again.
    s.engine->reset();
    s.render();
    EXPECT_EQ(s.param("filt_type").value, 5.0f);
}

TEST(ScriptRuntime, NoteModulationActsOnItsVoiceOnly) {
    ScriptEngine s;
    s.start("on note\n  modulate(\"filt_cutoff\", 500)\nend\n");
    s.engine->hostNoteOn(1, 60, 0.8f);
    s.render(100);
    EXPECT_NEAR(s.engine->liveParamValue(ParamRow::filt_cutoff), 5500.0f, 0.01f);
    EXPECT_EQ(s.param("filt_cutoff").working, 5000.0f);
}

// A voice on which the running script set no offsets plays on the engine's
// own values; one with offsets on a copy. With offsets of 0 the two must
// sound the same, bit for bit, and a script that modulates only globally
// reaches the voices through the engine's values.
TEST(ScriptRuntime, VoicesWithoutScriptOffsetsPlayOnTheEngineValues) {
    ScriptEngine empty, zero, global;
    empty.start("");
    zero.start("on note\n  modulate(\"filt_cutoff\", 0)\nend\n");
    global.start("on tick\n  modulate(\"filt_reso\", 0.1)\nend\n");
    global.set("filt_reso", 0.2f);
    for (ScriptEngine* s : {&empty, &zero, &global}) {
        s->engine->addRouting(static_cast<std::uint32_t>(lumo::dsp::ModSource::Velocity), ParamRow::filt_cutoff,
                              0.5f, 1, false, 0.0f);
        s->engine->hostNoteOn(1, 48, 0.4f);
        s->engine->hostNoteOn(1, 55, 0.9f);
    }
    float left[3][64], right[3][64];
    for (int call = 0; call < 200; ++call) {
        int i = 0;
        for (ScriptEngine* s : {&empty, &zero, &global}) {
            float* outs[2] = {left[i], right[i]};
            s->engine->render(outs, 2, 64);
            ++i;
        }
        for (int f = 0; f < 64; ++f) {
            ASSERT_EQ(left[0][f], left[1][f]) << "call " << call;
            ASSERT_EQ(right[0][f], right[1][f]) << "call " << call;
        }
        ASSERT_EQ(empty.engine->liveParamValue(ParamRow::filt_cutoff), zero.engine->liveParamValue(ParamRow::filt_cutoff));
        ASSERT_EQ(empty.param("filt_cutoff").working, zero.param("filt_cutoff").working);
    }
    EXPECT_NEAR(global.param("filt_reso").working, 0.3f, 1e-5f);
    EXPECT_EQ(global.engine->liveParamValue(ParamRow::filt_reso), global.param("filt_reso").working);
}

TEST(ScriptRuntime, NoteTimersEndPlayedAndHeldNotes) {
    ScriptEngine s;
    s.start(
        "on init\n"
        "  play(60, 100, 0)\n"
        "  play(64, 100, 200)\n"
        "  hold(67, 100, 100)\n"
        "end\n"
        "on tick\n"
        "  if index == 20\n"
        "    stop(60)\n"
        "  end\n"
        "end\n");
    // Timers count from the call that made them: 100 ms = 75 calls, 200 ms = 150.
    EXPECT_EQ(s.sounding(60) + s.sounding(64) + s.sounding(67), 3);
    EXPECT_EQ(s.engine->heldKeyCount(), 1u);  // the held note counts as a key down
    s.render(19);
    EXPECT_EQ(s.sounding(60), 1);
    s.render();
    EXPECT_EQ(s.sounding(60), 0);
    s.render(53);
    EXPECT_EQ(s.sounding(67), 1);
    s.render();
    EXPECT_EQ(s.sounding(67), 0);
    EXPECT_EQ(s.engine->heldKeyCount(), 0u);
    s.render(74);
    EXPECT_EQ(s.sounding(64), 1);
    s.render();
    EXPECT_EQ(s.sounding(64), 0);
}

TEST(ScriptRuntime, PlayingAKeyAgainReplacesItsTimer) {
    ScriptEngine s;
    s.start("on tick\n  if index == 0 or index == 100\n    play(60, 100, 200)\n  end\nend\n");
    // The first timer (150 calls) is gone; the second ends a note at call 250.
    s.render(149);
    EXPECT_EQ(s.sounding(60), 2);
    s.render(100);
    EXPECT_EQ(s.sounding(60), 1);
}

TEST(ScriptRuntime, TimedNotesOfAReplacedProgramEnd) {
    ScriptEngine s;
    s.start("on init\n  play(60, 100, 1000)\n  hold(62, 100, 1000)\n  play(64, 100, 0)\nend\n");
    EXPECT_EQ(s.sounding(60) + s.sounding(62) + s.sounding(64), 3);
    s.load("");
    s.render();
    EXPECT_EQ(s.sounding(60) + s.sounding(62), 0);
    EXPECT_EQ(s.engine->heldKeyCount(), 0u);
    EXPECT_EQ(s.sounding(64), 1);  // no end was asked for: it is the script's to stop
}

TEST(ScriptRuntime, AfterBlocksRunWhenDueWithTheirEventValues) {
    ScriptEngine s;
    s.start(
        "on init\n  after 100\n    log(\"later\", time)\n  end\nend\n"
        "on note\n  after 10\n    log(\"note\", pitch, velocity)\n  end\nend\n");
    s.newLog();
    // 100 ms = 4,800 samples: due in the 75th call, at that call's time.
    s.render(73);
    EXPECT_TRUE(s.newLog().empty());
    s.render();
    EXPECT_EQ(s.newLog(), lines({"later 0.0986667"}));

    s.engine->hostNoteOn(1, 62, kVel100);
    s.render(8);
    EXPECT_EQ(s.newLog(), lines({"note 62 100"}));
}

TEST(ScriptRuntime, AfterBlockOfAnEndedVoiceKeepsOffGlobalModulation) {
    const char* script =
        "on note\n"
        "  after 50\n"
        "    modulate(\"filt_cutoff\", 1000)\n"
        "    ramp(\"filt_drive\", 0.5, 0)\n"
        "    set(\"filt_type\", 5)\n"
        "    play(72, 100, 0)\n"
        "    log(\"after\", pitch)\n"
        "  end\n"
        "end\n";
    ScriptEngine s;
    s.set("amp_attack", 0.001f);
    s.set("amp_release", 0.001f);
    s.start(script);
    s.engine->hostNoteOn(1, 60, 0.8f);
    s.render();
    s.engine->hostNoteOff(1, 60);
    s.render(5);
    ASSERT_EQ(s.active(), 0);  // the voice has ended before its block is due
    s.render(60);
    EXPECT_EQ(s.newLog(), lines({"after 60"}));
    EXPECT_EQ(s.param("filt_type").value, 5.0f);
    EXPECT_EQ(s.sounding(72), 1);
    EXPECT_EQ(s.param("filt_cutoff").working, 5000.0f);
    EXPECT_EQ(s.param("filt_drive").working, 0.0f);

    // While its voice lives, the block modulates that voice, not the patch.
    ScriptEngine alive;
    alive.start(script);
    alive.engine->hostNoteOn(1, 60, 0.8f);
    alive.render(100);
    EXPECT_EQ(alive.param("filt_cutoff").working, 5000.0f);
    EXPECT_NEAR(alive.engine->liveParamValue(ParamRow::filt_cutoff), 6000.0f, 0.01f);

    // A block scheduled outside any voice modulates globally.
    ScriptEngine global;
    global.start("on init\n  after 50\n    modulate(\"filt_cutoff\", 1000)\n  end\nend\n");
    global.render(100);
    EXPECT_NEAR(global.param("filt_cutoff").working, 6000.0f, 0.01f);
}

TEST(ScriptRuntime, HooksReadTheirEventValues) {
    ScriptEngine s;
    s.start(
        "on key\n  log(\"key\", pitch, velocity, channel, length)\nend\n"
        "on note\n  log(\"note\", pitch, velocity, channel, length)\nend\n"
        "on release\n  log(\"release\", pitch, channel)\nend\n"
        "on cc(7)\n  log(\"cc\", value, channel)\nend\n"
        "on pitchbend\n  log(\"bend\", value, channel)\nend\n"
        "on aftertouch\n  log(\"pressure\", value, channel)\nend\n");
    lumo::dsp::NoteOnContext context;
    context.tag = 4800;  // the note's length in samples: 100 ms
    s.engine->hostNoteOnWithContext(3, 60, kVel100, 99, &context);
    s.engine->hostNoteOff(3, 60);
    s.engine->controlChange(2, 7, 0.5f);
    s.engine->controlChange(2, 8, 0.5f);  // no handler
    s.engine->pitchBend(1, -0.5f);
    s.engine->channelPressure(4, 0.25f);
    EXPECT_EQ(s.newLog(), lines({"key 60 100 3 100", "note 60 100 3 100", "release 60 3", "cc 63.5 2",
                                 "bend -0.5 1", "pressure 0.25 4"}));
}

TEST(ScriptRuntime, PerCallBudgetRefusesFurtherRunsOnce) {
    // One cc run executes 1 + 99 x 100 = 9,901 statements, some 49,700 work units.
    const struct {
        double rate;
        std::vector<std::string> refused;
        const char* nextTick;
    } cases[] = {
        // At 8 kHz a call may spend the interpreter's whole 500,000 units, so
        // the statements bind: six runs start below 50,000 steps (the sixth
        // at 49,505); the seventh is refused.
        {8000.0, {"script suspended for this block: per-block budget exceeded"}, "tick 2 58806"},
        // At 48 kHz a call has 100,000 units: the third run crosses them and
        // faults (two runs of 9,801 increments and 276 of the third), the
        // fourth is refused.
        {48000.0,
         {"script fault (line 5): statement budget exceeded", "script suspended for this block: per-block budget exceeded"},
         "tick 2 19878"},
    };
    for (const auto& c : cases) {
        // Without a tick handler the call still reports the spent budget.
        for (const bool ticks : {true, false}) {
            ScriptEngine s(c.rate);
            s.start(std::string("var n = 0\n"
                                "on cc(1)\n  repeat 99\n    repeat 99\n      n = n + 1\n    end\n  end\nend\n") +
                    (ticks ? "on tick\n  log(\"tick\", index, n)\nend\n" : ""));
            s.newLog();
            for (int i = 0; i < 7; ++i) s.engine->controlChange(1, 1, 1.0f);
            s.render();
            EXPECT_EQ(s.newLog(), c.refused) << c.rate << " ticks " << ticks;
            // The next call starts with a fresh budget.
            s.render();
            EXPECT_EQ(s.newLog(), ticks ? lines({c.nextTick}) : lines({})) << c.rate;
        }
    }
}

// The engine tells its global modulation which rows moved since the span
// before, so that the constants of the global LFOs and step sequences are
// worked out again only then. Through every way their rows change (the host,
// a script's set, modulate and ramp in its tick and its set in a hook, a routing into
// them, a reset) an engine doing so renders what one that works them out
// every span renders.
TEST(ScriptRuntime, GlobalSourcesFollowEveryWayTheirRowsChange) {
    struct Event {
        int call;
        void (*apply)(ScriptEngine&);
    };
    // Each change comes while no other row of the LFOs and step sequences
    // moves, up to the script's modulate and ramp, which move theirs on.
    static const Event events[] = {
        {10, [](ScriptEngine& s) { s.set("lfo1_rate", 7.0f); }},
        {20, [](ScriptEngine& s) { s.set("lfo4_division", 3.0f); }},
        {25, [](ScriptEngine& s) { s.set("lfo2_phase", 0.3f); }},
        {40, [](ScriptEngine& s) { s.set("stepseq1_div", 2.0f); }},
        {60, [](ScriptEngine& s) { s.engine->hostNoteOn(1, 60, 0.8f); }},  // the key hook sets lfo3_shape
        {75, [](ScriptEngine& s) { s.engine->setTransport(90.0, false, -1.0); }},
        {80, [](ScriptEngine& s) { s.engine->hostNoteOff(1, 60); }},
        {100, [](ScriptEngine& s) {
             s.engine->addRouting(2, static_cast<std::uint32_t>(lumo::instrument::paramIndexForId("lfo1_rate")), 0.5f,
                                  0, false, 0.0f);
         }},
        {110, [](ScriptEngine& s) { s.engine->removeRouting(4); }},
        {170, [](ScriptEngine& s) { s.engine->reset(); }},
    };
    const char* script =
        "on key\n  set(\"lfo3_shape\", 2)\nend\n"
        "on tick\n"
        "  if index == 30\n    set(\"lfo2_unipolar\", 1)\n  end\n"
        "  if index == 130\n    modulate(\"lfo2_rate\", 1.5)\n  end\n"
        "  if index == 140\n    modulate(\"lfo2_rate\", 0)\n  end\n"
        "  if index == 150\n    ramp(\"lfo1_depth\", -0.5, 20)\n  end\n"
        "end\n";
    ScriptEngine kept;
    ScriptEngine fresh;
    for (ScriptEngine* s : {&kept, &fresh}) {
        s->set("lfo1_depth", 0.5f);
        s->set("lfo2_depth", 1.0f);
        s->set("lfo3_depth", 0.25f);
        s->set("lfo4_depth", 0.75f);
        s->set("lfo4_sync", 1.0f);
        s->set("stepseq1_div", 9.0f);
        const auto row = [](const char* id) { return static_cast<std::uint32_t>(lumo::instrument::paramIndexForId(id)); };
        s->engine->addRouting(0, row("filt_cutoff"), 0.3f, 0, false, 0.0f);
        s->engine->addRouting(1, row("osc1_tune"), 0.2f, 0, false, 0.0f);
        s->engine->addRouting(3, row("osc2_tune"), 0.2f, 0, false, 0.0f);
        s->engine->addRouting(static_cast<std::uint32_t>(lumo::dsp::ModSource::StepSeq1), row("osc1_level"), 0.4f, 0, false,
                              0.0f);
        s->start(script);
    }
    std::size_t next = 0;
    for (int call = 0; call < 190; ++call) {
        for (; next < std::size(events) && events[next].call == call; ++next)
            for (ScriptEngine* s : {&kept, &fresh}) events[next].apply(*s);
        SynthEngineTestAccess::forgetSourceConstants(*fresh.engine);
        float out[2][2][ScriptEngine::kSpan];
        for (int e = 0; e < 2; ++e) {
            float* outs[2] = {out[e][0], out[e][1]};
            (e == 0 ? kept : fresh).engine->render(outs, 2, ScriptEngine::kSpan);
        }
        ASSERT_EQ(std::memcmp(out[0], out[1], sizeof(out[0])), 0) << "call " << call;
        kept.engine->settleLiveSources();
        fresh.engine->settleLiveSources();
        for (std::uint32_t source = 0; source < lumo::dsp::ModMatrix::kSources; ++source)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(kept.engine->modMatrix().sourceValues[source]),
                      std::bit_cast<std::uint32_t>(fresh.engine->modMatrix().sourceValues[source]))
                << "call " << call << " source " << source;
        for (int row = 0; row < lumo::instrument::kParamCount; ++row)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(SynthEngineTestAccess::working(*kept.engine, row)),
                      std::bit_cast<std::uint32_t>(SynthEngineTestAccess::working(*fresh.engine, row)))
                << "call " << call << " row " << row;
    }
}

// A render call's work budget is half its real time at the measured cost of
// a unit: 75 million units a second over the engine's 64-frame call.
TEST(ScriptRuntime, CallWorkBudgetFollowsTheSampleRate) {
    const struct { double rate; std::int64_t units; } cases[] = {
        {48000.0, 100000}, {44100.0, 108843}, {96000.0, 50000}, {192000.0, 25000},
        {8000.0, lumoscript::kBlockWorkBudget},  // 600,000 capped
        {0.0, lumoscript::kBlockWorkBudget},
    };
    for (const auto& c : cases) EXPECT_EQ(ScriptRuntime::callWorkBudget(c.rate), c.units) << c.rate;
}

TEST(ScriptRuntime, LoadingKeepsOrReplacesTheRunningProgram) {
    ScriptEngine s;
    s.start("on tick\n  log(\"a\", index)\nend\n");
    s.newLog();

    // A text that does not compile: the editor sees it and its errors, A runs on.
    s.engine->setScript("on tick\n  log(nonsense)\nend\n");
    EXPECT_EQ(s.runtime->source(), "on tick\n  log(nonsense)\nend\n");
    ASSERT_EQ(s.runtime->errors().size(), 1u);
    EXPECT_EQ(s.runtime->errors()[0].line, 2);
    s.render();
    EXPECT_EQ(s.newLog(), lines({"a 1"}));

    // Two loads within one call: only the second is adopted.
    s.engine->setScript("on tick\n  log(\"b\", index)\nend\n");
    s.engine->setScript("seed live\non tick\n  log(\"c\", index)\nend\n");
    EXPECT_TRUE(s.runtime->errors().empty());
    EXPECT_TRUE(s.engine->scriptUsesLiveSeed());
    s.render();
    EXPECT_EQ(s.newLog(), lines({"c 0"}));

    // A whole patch whose script does not compile runs no script at all.
    SynthEngineTestAccess::setPatchScript(*s.engine, "on tick\n  log(\"d\", index\nend\n");
    EXPECT_FALSE(s.runtime->errors().empty());
    EXPECT_EQ(s.runtime->source(), "on tick\n  log(\"d\", index\nend\n");
    EXPECT_FALSE(s.engine->scriptUsesLiveSeed());
    s.render(3);
    EXPECT_TRUE(s.newLog().empty());
    EXPECT_FALSE(s.runtime->running());
    std::uint32_t key = 0;
    float velocity = 0.0f;
    EXPECT_TRUE(s.runtime->onKey(50, 0.5f, 1, 0, key, velocity));

    // A whole patch that compiles runs as any load does; so does an empty one.
    SynthEngineTestAccess::setPatchScript(*s.engine, "on tick\n  log(\"e\", index)\nend\n");
    s.render();
    EXPECT_EQ(s.newLog(), lines({"e 0"}));
    SynthEngineTestAccess::setPatchScript(*s.engine, "");
    s.render();
    EXPECT_TRUE(s.runtime->running());
    EXPECT_TRUE(s.newLog().empty());
}

TEST(ScriptRuntime, LogRingKeepsTheNewestSixtyFourLines) {
    ScriptEngine s;
    s.start("on tick\n  log(\"line\", index)\nend\n");
    s.render(69);
    EXPECT_EQ(s.runtime->logSequence(), 70u);
    EXPECT_EQ(s.runtime->logMessage(69), "line 69");
    EXPECT_EQ(s.runtime->logMessage(6), "line 6");  // the oldest kept
    EXPECT_EQ(s.runtime->logMessage(5), "");        // overwritten by line 69
    EXPECT_EQ(s.runtime->logMessage(70), "");       // not written yet

    // Lines are cut at 159 bytes.
    const std::string text(200, 'x');
    s.load("on init\n  log(\"" + text + "\")\nend\n");
    s.render();
    EXPECT_EQ(s.runtime->logMessage(s.runtime->logSequence() - 1), text.substr(0, 159));
}

TEST(ScriptRuntime, FaultsAreLoggedAndEndOnlyTheirRun) {
    ScriptEngine s;
    s.start("var x = 0\non tick\n  log(\"tick\", index)\n  x = true + 1\n  log(\"not reached\")\nend\n");
    s.render();
    EXPECT_EQ(s.newLog(), lines({"tick 0", "script fault (line 4): cannot use a boolean in arithmetic", "tick 1",
                                 "script fault (line 4): cannot use a boolean in arithmetic"}));
}

TEST(ScriptRuntime, ResolvesOnlyParametersAScriptMayDrive) {
    ScriptRuntime runtime;
    struct Case {
        const char* path;
        bool ok;
        bool stepped;
    };
    const Case cases[] = {
        {"filt_cutoff", true, false}, {"filt_type", true, true},     {"osc2_degree", true, true},
        {"script_depth", false, false}, {"fx_chain_order", false, false}, {"filt_dist_order", false, false},
        {"osc_warmth", false, false},  {"FILT_CUTOFF", false, false}, {"filt_cutoff ", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::uint32_t row = 999;
        bool stepped = !c.stepped;
        EXPECT_EQ(runtime.resolve(c.path, row, stepped), c.ok);
        if (c.ok) {
            EXPECT_EQ(row, static_cast<std::uint32_t>(lumo::instrument::paramIndexForId(c.path)));
            EXPECT_EQ(stepped, c.stepped);
        }
    }
}

TEST(ScriptRuntime, QueriesReadKeysScaleChordAndBar) {
    ScriptEngine s;
    s.set("scale_type", 1.0f);  // C major
    s.start(
        "on tick\n"
        "  if index == 1\n"
        "    log(held_count(), held_pitch(0), held_pitch(1), held_pitch(2), held_pitch(-1))\n"
        "    log(chord_size(), chord_tone(0))\n"
        "    log(scale_quantize(61), in_scale(61), in_scale(62), degree(0), degree(7), degree(-1), degree(-8))\n"
        "    log(bar(), beat_in_bar())\n"
        "  end\n"
        "  if index == 3\n"
        "    log(chord_size(), chord_tone(0), chord_tone(2), chord_tone(3))\n"
        "  end\n"
        "end\n");
    s.engine->hostNoteOn(1, 64, 0.5f);
    s.engine->hostNoteOn(1, 60, 0.5f);
    s.render();
    // Two calls of 1/375 beat: bar 0, 0.00533 beats into it.
    EXPECT_EQ(s.newLog(), lines({"2 60 64 -1 -1", "0 -1", "60 false true 60 72 59 47", "0 0.00533333"}));

    s.engine->hostNoteOff(1, 64);
    s.engine->hostNoteOff(1, 60);
    s.set("scale_type", 0.0f);
    s.set("chord_enabled", 1.0f);
    s.render();
    s.engine->hostNoteOn(1, 48, 0.5f);  // the default triad: 48, 52, 55
    s.render();
    EXPECT_EQ(s.newLog(), lines({"3 48 55 -1"}));
}

TEST(ScriptRuntime, BarFollowsTheTimeSignature) {
    ScriptEngine s;
    s.engine->setTimeSignature(3, 8);
    s.start("on tick\n  log(bar(), beat_in_bar())\nend\n");
    s.newLog();
    // Beat 7 in quarter notes is 14 eighths: bar 4 of 3/8, 2 eighths into it.
    s.engine->setTransport(0.0, SynthEngineTestAccess::transportPlaying(*s.engine), 7.0);
    s.render();
    EXPECT_EQ(s.newLog(), lines({"4 2"}));
}

TEST(ScriptRuntime, ReseedingChangesTheScriptsNumbers) {
    auto first = [](std::uint64_t seed) {
        ScriptEngine s;
        s.engine->setRandomSeed(seed);
        s.start("on init\n  log(random())\nend\n");
        return s.newLog();
    };
    EXPECT_EQ(first(7), first(7));
    EXPECT_NE(first(7), first(8));
}

// A release hook that starts a note on the key it was told about: the host's
// note-off ends the voices it found, runs the hook once for each, and leaves
// the hook's own notes sounding. The release loop once kept finding the note
// the hook had just started, until the call's budget ran out.
TEST(ScriptRuntime, ReleaseHookNotesOutliveTheirNoteOff) {
    const struct { const char* start; int notesOn; } cases[] = {
        {"hold(pitch, 100, 0)", 1},
        {"play(pitch, 100, 1000)", 1},
        {"hold(pitch, 100, 0)", 2},  // two voices on the key: two hook runs
    };
    for (const auto& c : cases) {
        ScriptEngine s;
        s.start(std::string("on release\n  log(\"release\", pitch)\n  ") + c.start + "\nend\n");
        for (int i = 0; i < c.notesOn; ++i) s.engine->hostNoteOn(1, 60, 0.8f);
        s.render();
        ASSERT_EQ(s.sounding(60), c.notesOn) << c.start;
        s.newLog();
        s.engine->hostNoteOff(1, 60);
        s.render();
        EXPECT_EQ(s.newLog(), std::vector<std::string>(static_cast<std::size_t>(c.notesOn), "release 60")) << c.start;
        EXPECT_EQ(s.sounding(60), c.notesOn) << c.start << ": the hook's notes sound";
    }
}

} // namespace script_runtime_test
} // namespace
