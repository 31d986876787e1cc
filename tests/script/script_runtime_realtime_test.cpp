// The runtime on the audio thread allocates nothing, also when a script fills
// every list to its limit, faults, logs without end and exhausts the per-call
// budget: adoption, render calls and the note and controller hooks included.
#include "script_engine_fixture.h"
#include "tests/support/alloc_counter.h"

#include "engine/dsp/modulation/mod_matrix.h"
#include "engine/param_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace script_runtime_realtime_test {

using orvanta::test::ScriptEngine;

namespace {

// One ramp statement for each of the first `count` rows a script may ramp
// (continuous and modulatable), to a small target over a second: with 33
// slots of 48 rows the ramp list overflows its 1,536 entries.
std::string rampEveryRow(int count) {
    std::string text;
    int made = 0;
    ScriptRuntime resolver;
    for (int r = 0; r < lumo::instrument::kParamCount && made < count; ++r) {
        const char* id = lumo::instrument::paramDefs[static_cast<std::size_t>(r)].id;
        std::uint32_t row = 0;
        bool stepped = false;
        if (!resolver.resolve(id, row, stepped) || stepped) continue;
        text += "  ramp(\"";
        text += id;
        text += "\", 0.001, 1000)\n";
        ++made;
    }
    return text;
}

std::string stressScript() {
    const std::string ramps = rampEveryRow(48);
    std::string s;
    s += "var n = 0\nvar x = 0\n";
    s += "on init\n" + ramps + "  log(\"start\")\nend\n";
    s += "on tick\n"
         "  n = n + 1\n"
         "  modulate(\"filt_cutoff\", random() * 100)\n"
         "  ramp(\"filt_reso\", random(), 30)\n"
         "  log(\"tick\", n, held_count(), chord_size(), bar(), beat_in_bar())\n"
         // Far more after blocks than the queue holds, many due in one call.
         "  repeat 200\n"
         "    after 5\n"
         "      log(\"after\", n)\n"
         // Timers for more keys than the timer list holds.
         "      play(random_int(0, 127), 100, 1 + random() * 40)\n"
         "      hold(random_int(0, 127), 90, 1 + random() * 40)\n"
         "    end\n"
         "  end\n"
         "  if n % 7 == 0\n"
         "    x = true + 1\n"  // a fault every seventh call
         "  end\n"
         "  if n % 13 == 0\n"
         "    repeat 256\n"  // a run that exceeds the statement budget
         "      repeat 256\n"
         "        x = x + 1\n"
         "      end\n"
         "    end\n"
         "  end\n"
         "end\n";
    s += "on note\n" + ramps +
         "  modulate(\"filt_cutoff\", 200)\n"
         "  set(\"filt_type\", random_int(0, 9))\n"
         "  after 20\n"
         "    modulate(\"filt_drive\", 0.3)\n"
         "    ramp(\"osc1_wt_pos\", 1, 10)\n"
         "    play(pitch + 12, 90, 30)\n"
         "    log(\"voice after\", pitch)\n"
         "  end\n"
         "end\n";
    s += "on key\n  pitch = scale_quantize(pitch + random_int(-2, 2))\n  if random() < 0.1\n    skip()\n  end\nend\n";
    s += "on release\n  ramp(\"filt_cutoff\", 0, 10)\nend\n";
    s += "on cc(1)\n  repeat 99\n    repeat 99\n      x = x + 0\n    end\n  end\nend\n";
    s += "on pitchbend\n  modulate(\"osc1_tune\", value * 50)\nend\n";
    return s;
}

} // namespace

TEST(ScriptRuntimeRealtime, StressScriptAllocatesNothingOnTheAudioThread) {
    ScriptEngine s;
    s.set("chord_enabled", 1.0f);
    s.set("amp_release", 0.01f);
    s.load(stressScript());
    s.engine->setScript(stressScript());  // an unadopted program waits in the hand-over too

    orvanta::test::AllocationCounter counter;
    for (int call = 0; call < 600; ++call) {
        const auto key = static_cast<std::uint32_t>(36 + (call * 7) % 48);
        s.engine->hostNoteOn(1 + static_cast<std::uint32_t>(call % 3), key, 0.7f);
        if (call % 3 == 0) s.engine->hostNoteOff(1, static_cast<std::uint32_t>(36 + (call * 5) % 48));
        if (call % 50 == 10)
            for (int i = 0; i < 7; ++i) s.engine->controlChange(1, 1, 0.5f);  // spends the call's budget
        s.engine->pitchBend(1, 0.25f);
        s.engine->controlChange(1, 64, call % 40 < 20 ? 1.0f : 0.0f);
        s.render();
    }
    s.engine->reset();
    s.render(20);
    EXPECT_EQ(counter.count(), 0u);

    // The script ran all along: faults, budget refusals and after blocks were logged.
    EXPECT_TRUE(s.runtime->running());
    EXPECT_GT(s.runtime->logSequence(), 600u);
}

TEST(ScriptRuntimeRealtime, FullRampListAllocatesNothing) {
    // 48 ramps globally and 48 on each of 32 voices: 1,584 asked for, 1,536 made.
    const std::string ramps = rampEveryRow(48);
    ScriptEngine s;
    s.load("on init\n" + ramps + "end\non note\n" + ramps + "end\n");
    orvanta::test::AllocationCounter counter;
    s.render();
    for (std::uint32_t key = 40; key < 72; ++key) s.engine->hostNoteOn(1, key, 0.5f);
    s.render(100);
    EXPECT_EQ(s.active(), 32);
    EXPECT_EQ(counter.count(), 0u);
}

TEST(ScriptRuntimeRealtime, ReplacingAProgramAllocatesNothingOnTheAudioThread) {
    ScriptEngine s;
    s.start(stressScript());
    s.render(50);
    s.load("on tick\n  play(60, 100, 10)\nend\n");  // compiled here, on the loading thread
    orvanta::test::AllocationCounter counter;
    s.render(50);
    s.engine->hostNoteOn(1, 60, 0.5f);
    s.render(50);
    EXPECT_EQ(counter.count(), 0u);
}

// A script loaded into an engine that has already played without one (none
// loaded, or an empty script running) finds its storage ready: its global and
// voice modulation, after blocks and note timers work from the first call,
// and the audio thread allocates nothing for them.
TEST(ScriptRuntimeRealtime, ScriptLoadedAfterPlayingWithoutOneAllocatesNothing) {
    for (const bool emptyFirst : {false, true}) {
        SCOPED_TRACE(emptyFirst ? "after an empty script" : "after no script");
        ScriptEngine s;
        s.set("amp_release", 0.01f);
        if (emptyFirst) s.start("");
        s.engine->hostNoteOn(1, 48, 0.6f);
        s.render(20);
        s.engine->hostNoteOff(1, 48);
        s.render(50);
        ASSERT_EQ(s.active(), 0);

        s.load("on init\n  modulate(\"filt_reso\", 0.25)\n  play(72, 100, 100)\n"
               "  after 50\n    log(\"after\")\n  end\nend\n"
               "on note\n  modulate(\"filt_cutoff\", 500)\nend\n");
        orvanta::test::AllocationCounter counter;
        s.render();  // adopts the program and runs init
        EXPECT_EQ(s.sounding(72), 1);
        s.engine->hostNoteOn(1, 60, 0.8f);
        s.render(100);  // 133 ms: the after block has run, the played note has ended
        EXPECT_EQ(counter.count(), 0u);

        EXPECT_NEAR(s.param("filt_reso").working, 0.25f, 1e-6);
        EXPECT_EQ(s.param("filt_cutoff").working, 5000.0f);
        EXPECT_NEAR(s.engine->liveParamValue(lumo::instrument::ParamRow::filt_cutoff), 5500.0f, 0.01f);
        int voicesWithOffsets = 0;
        for (const auto& v : s.engine->voicePool())
            if (!v.isFree() && v.key == 60) voicesWithOffsets += s.runtime->overridesVoice(v.poolIndex()) ? 1 : 0;
        EXPECT_EQ(voicesWithOffsets, 1);
        EXPECT_EQ(s.sounding(72), 0);
        EXPECT_EQ(s.newLog(), std::vector<std::string>{"after"});
    }
}

} // namespace script_runtime_realtime_test
} // namespace
