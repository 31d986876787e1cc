// The interpreter: expression values and faults, statements, budgets, seeds,
// and what the built-ins hand the host.
#include "script/interpreter.h"

#include "engine/dsp/common/random.h"
#include "engine/param_table.h"
#include "fake_host.h"
#include "script/compiler.h"
#include "script/script_param_resolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {
namespace interpreter_test {

using namespace lumoscript;
using lumoscript::test::FakeHost;
using lumoscript::test::HostCall;

namespace {

// The engine's default seed: "Orvantax" read as a big-endian number.
constexpr std::uint64_t kEngineSeed = 0x4F7276616E746178ull;

struct Rig {
    Program program;
    FakeHost host;
    Interpreter interpreter;

    explicit Rig(const std::string& source, std::uint64_t engineSeed = kEngineSeed, std::uint64_t liveSeed = 0) {
        compile(source, lumoscript::ScriptParamResolver(), program);
        EXPECT_TRUE(program.ok) << (program.errors.empty() ? "" : program.errors[0].message) << "\n" << source;
        interpreter.start(&program, &host, liveSeed, engineSeed);
    }

    std::int32_t run(EventKind kind, std::int32_t voice = -1) {
        EventContext c;
        c.kind = static_cast<std::int32_t>(kind);
        c.voice = voice;
        return interpreter.runEvent(c, &host);
    }
};

// The one log line an init handler that logs the expression produces: the
// value as log formats it, or the fault line.
std::string logOf(const std::string& expression) {
    Rig rig("on init\n  log(" + expression + ")\nend\n");
    rig.run(EventKind::Init);
    EXPECT_EQ(rig.host.logLines.size(), 1u) << expression;
    return rig.host.lastLog();
}

// A script string literal of the text (built by appending, which keeps g++ 12's
// string-concatenation false positives quiet).
std::string literal(const std::string& text) {
    std::string s;
    s.reserve(text.size() + 2);
    s += '"';
    s += text;
    s += '"';
    return s;
}

std::string sumOfOnes(int terms) {
    std::string s = "1";
    for (int i = 1; i < terms; ++i) s += "+1";
    return s;
}

} // namespace

TEST(ScriptInterpreter, ExpressionValuesAndFaults) {
    struct Case {
        const char* expression;
        const char* logged;
    };
    const Case cases[] = {
        // Division and modulo by zero give 0; modulo keeps the sign of the dividend.
        {"1 / 0", "0"},
        {"5 % 0", "0"},
        {"0 / 0", "0"},
        {"-7 % 3", "-1"},
        {"7.5 % 2", "1.5"},
        {"10 - 2 * 3", "4"},
        // Booleans compare as 1 and 0 but never take part in arithmetic.
        {"true == 1", "true"},
        {"false != 0", "false"},
        {"true + 1", "script fault (line 2): cannot use a boolean in arithmetic"},
        {"2 * (1 < 2)", "script fault (line 2): cannot use a boolean in arithmetic"},
        {"-true", "script fault (line 2): cannot negate a boolean"},
        {"-(1 == 1)", "script fault (line 2): cannot negate a boolean"},
        {"in_scale(60) + 1", "script fault (line 2): cannot use a boolean in arithmetic"},
        {"not 5", "false"},
        {"not 0", "true"},
        {"not pow(-1, 0.5)", "false"},  // NaN is true
        {"1 < 2 < 3", "true"},          // (1 < 2) is true, and 1 < 3
        {"3 > 2 > 1", "false"},         // (3 > 2) is true, and 1 > 1 is not
        {"pow(-1, 0.5) == pow(-1, 0.5)", "false"},
        {"pow(-1, 0.5) != pow(-1, 0.5)", "true"},
        {"pow(-1, 0.5) < 1 or pow(-1, 0.5) >= 1", "false"},
        {"1 / pow(-1, 0.5) == 0", "false"},  // a NaN divisor is not 0 and divides
        // and/or give booleans and skip the right side when the left decides.
        {"1 and 2", "true"},
        {"2 and 0", "false"},
        {"0 or 2", "true"},
        {"0 or 0", "false"},
        {"0 and (true + 1)", "false"},
        {"1 or -true", "true"},
        {"1 and -true", "script fault (line 2): cannot negate a boolean"},
        // Built-ins, including what they give for a NaN argument, reversed clamp
        // bounds and the root of a negative number.
        {"min(1, pow(-1, 0.5))", "1"},
        {"max(pow(-1, 0.5), 1) == 1", "false"},
        {"clamp(5, 10, 0)", "5"},
        {"clamp(-1, 0, 1)", "0"},
        {"clamp(2, 0, 1)", "1"},
        {"clamp(20, 10, 0)", "10"},
        {"sqrt(-4)", "0"},
        {"sqrt(16)", "4"},
        {"round(2.5)", "3"},
        {"round(-2.5)", "-3"},
        {"floor(-1.5)", "-2"},
        {"ceil(1.2)", "2"},
        {"abs(-3)", "3"},
        {"pow(2, 10)", "1024"},
        {"sin(0) + cos(0)", "1"},
        {"random_int(2, 2)", "2"},
        {"random_int(pow(10, 400), 1)", "0"},  // a bound that is not finite
        // "%g" formatting.
        {"1 / 3", "0.333333"},
        {"1000000", "1e+06"},
        {"100000", "100000"},
        {"0.0001", "0.0001"},
        {"0.00001", "1e-05"},
        {"-0", "-0"},
        {"123456789", "1.23457e+08"},
        {"pow(10, 400)", "inf"},
        {"-pow(10, 400)", "-inf"},
        {"1 == 1", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(logOf(c.expression), c.logged) << c.expression;
}

TEST(ScriptInterpreter, VariablesHoldNumbersAndConditionsUseTruth) {
    Rig rig(
        "var x\nvar y\nvar z\nvar w = 2\n"
        "on init\n"
        "  x = true\n"
        "  y = x + 1\n"
        "  if 0\n    z = 1\n  elif pow(-1, 0.5)\n    z = 2\n  else\n    z = 3\n  end\n"
        "  if w == 1\n    w = 10\n  elif w == 2\n    w = 20\n  end\n"
        "end\n");
    EXPECT_EQ(rig.interpreter.global(3), 2.0);  // initializer
    rig.run(EventKind::Init);
    EXPECT_FALSE(rig.interpreter.faulted());
    EXPECT_EQ(rig.interpreter.global(0), 1.0);
    EXPECT_EQ(rig.interpreter.global(1), 2.0);
    EXPECT_EQ(rig.interpreter.global(2), 2.0);  // a NaN condition runs its block
    EXPECT_EQ(rig.interpreter.global(3), 20.0);
}

TEST(ScriptInterpreter, RepeatCounts) {
    struct Case {
        const char* count;
        double iterations;
    };
    const Case cases[] = {
        {"3", 3},   {"2.9", 2},   {"0.5", 0},     {"1000", 256}, {"256", 256}, {"-1", 0},
        {"0", 0},   {"1", 1},     {"pow(-1, 0.5)", 0}, {"pow(10, 400)", 0}, {"true", 1}, {"1 < 0", 0},
    };
    for (const Case& c : cases) {
        Rig rig(std::string("var n\non init\n  repeat ") + c.count + "\n    n = n + 1\n  end\nend\n");
        rig.run(EventKind::Init);
        EXPECT_EQ(rig.interpreter.global(0), c.iterations) << c.count;
        EXPECT_FALSE(rig.interpreter.faulted()) << c.count;
    }
}

TEST(ScriptInterpreter, StatementBudgetFaultsAtTheTenThousandAndFirst) {
    Rig rig(
        "var x = 0\n"
        "on init\n"
        "  repeat 256\n"
        "    repeat 256\n"
        "      x = x + 1\n"
        "    end\n"
        "  end\n"
        "end\n"
        "on tick\n"
        "  x = x + 1\n"
        "end\n");
    // Step 1 is the outer repeat; each outer pass is one inner repeat plus 256
    // assignments, so after 38 passes 1 + 38 x 257 = 9,767 steps are done; the
    // 39th pass's inner repeat is step 9,768 and its 233rd assignment step
    // 10,001, which faults: 38 x 256 + 232 = 9,960 assignments took effect.
    EXPECT_EQ(rig.run(EventKind::Init), 10001);
    EXPECT_TRUE(rig.interpreter.faulted());
    EXPECT_EQ(rig.interpreter.faultLine(), 5);
    ASSERT_EQ(rig.host.logLines.size(), 1u);
    EXPECT_EQ(rig.host.line(0), "script fault (line 5): statement budget exceeded");
    EXPECT_EQ(rig.interpreter.global(0), 9960.0);

    // The next event runs normally.
    EXPECT_EQ(rig.run(EventKind::Tick), 1);
    EXPECT_FALSE(rig.interpreter.faulted());
    EXPECT_EQ(rig.interpreter.global(0), 9961.0);
    EXPECT_EQ(rig.host.logLines.size(), 1u);
}

TEST(ScriptInterpreter, WorkBudgetBoundsOneRun) {
    // Each assignment evaluates 1,999 nodes: far fewer than 10,000 statements
    // fit in the per-run work budget.
    Rig rig("var x\nvar n\non init\n  repeat 256\n    repeat 256\n      n = n + 1\n      x = " + sumOfOnes(1000) +
            "\n    end\n  end\nend\non tick\n  x = 1\nend\n");
    const std::int32_t steps = rig.run(EventKind::Init);
    EXPECT_LT(steps, 1000);
    EXPECT_TRUE(rig.interpreter.faulted());
    EXPECT_EQ(rig.host.lastLog(), "script fault (line 7): statement budget exceeded");
    EXPECT_EQ(rig.interpreter.runWork(), kRunWorkBudget + 1);
    // About 250,000 / 2,003 units per pass of the inner body.
    EXPECT_NEAR(rig.interpreter.global(1), 125.0, 2.0);

    rig.interpreter.resetBlockWork();
    EXPECT_EQ(rig.run(EventKind::Tick), 1);
    EXPECT_FALSE(rig.interpreter.faulted());
}

TEST(ScriptInterpreter, WorkBudgetBoundsOneRenderCall) {
    // One run costs 100 x (1 iteration + 1 statement + 999 nodes) + 2 =
    // 100,102 units: under the per-run budget, but the fifth run of one render
    // call crosses the per-call budget of 500,000.
    Rig rig("var x\non tick\n  repeat 100\n    x = " + sumOfOnes(500) + "\n  end\nend\n");
    int clean = 0;
    for (int i = 0; i < 12; ++i) {
        rig.run(EventKind::Tick);
        if (rig.interpreter.faulted()) break;
        ++clean;
    }
    EXPECT_EQ(clean, 4);
    EXPECT_EQ(rig.host.lastLog(), "script fault (line 4): statement budget exceeded");
    // The next render call starts with a fresh budget.
    rig.interpreter.resetBlockWork();
    rig.run(EventKind::Tick);
    EXPECT_FALSE(rig.interpreter.faulted());
    EXPECT_EQ(rig.interpreter.blockWork(), 100102);
}

TEST(ScriptInterpreter, OrdinaryScriptsStayFarBelowTheWorkBudget) {
    // A busy but ordinary tick handler: one run uses well under 1 % of a run's work.
    Rig rig(
        "var ph\nvar acc\n"
        "on tick\n"
        "  repeat 16\n"
        "    ph = ph + 0.01\n"
        "    if ph > 1\n      ph = ph - 1\n    end\n"
        "    acc = acc * 0.9 + sin(ph * 6.28318) * 0.1\n"
        "    modulate(\"filt_cutoff\", clamp(acc, -1, 1))\n"
        "  end\n"
        "end\n");
    rig.run(EventKind::Tick);
    EXPECT_FALSE(rig.interpreter.faulted());
    EXPECT_LT(rig.interpreter.runWork(), kRunWorkBudget / 100);
}

TEST(ScriptInterpreter, SeedsAndRandomStreams) {
    const std::string script = "seed 42\non init\n  log(random(), random(), random())\nend\n";
    // Golden values: base = mix(42 x golden + engine seed) = 0x7BC272BF78962FE2;
    // each draw adds golden to the stream and takes the top 53 bits of mix().
    {
        Rig rig(script);
        EXPECT_EQ(rig.interpreter.baseSeed(), 0x7BC272BF78962FE2ull);
        rig.run(EventKind::Init);
        EXPECT_EQ(rig.host.lastLog(), "0.586704 0.0807922 0.153568");
        // Every start gives the same sequence.
        rig.interpreter.start(&rig.program, &rig.host, 0, kEngineSeed);
        rig.run(EventKind::Init);
        EXPECT_EQ(rig.host.lastLog(), "0.586704 0.0807922 0.153568");
        // reseed re-derives the global stream from the start.
        rig.run(EventKind::Init);
        EXPECT_NE(rig.host.lastLog(), "0.586704 0.0807922 0.153568");
        rig.interpreter.reseed(0, kEngineSeed);
        rig.run(EventKind::Init);
        EXPECT_EQ(rig.host.lastLog(), "0.586704 0.0807922 0.153568");
    }
    {
        // Another engine seed gives another sequence for the same fixed seed.
        Rig other(script, kEngineSeed + 1);
        other.run(EventKind::Init);
        EXPECT_NE(other.host.lastLog(), "0.586704 0.0807922 0.153568");
    }
    {
        // seed live takes the live seed when there is one, else the engine seed.
        const std::string live = "seed live\non init\n  log(random())\nend\n";
        Rig a(live, kEngineSeed, 111);
        Rig b(live, kEngineSeed, 222);
        Rig c(live, kEngineSeed, 0);
        Rig none("on init\n  log(random())\nend\n", kEngineSeed, 111);
        for (Rig* r : {&a, &b, &c, &none}) r->run(EventKind::Init);
        EXPECT_EQ(a.interpreter.baseSeed(), 111u);
        EXPECT_NE(a.host.lastLog(), b.host.lastLog());
        EXPECT_EQ(c.interpreter.baseSeed(), kEngineSeed);
        EXPECT_EQ(none.interpreter.baseSeed(), kEngineSeed);
        EXPECT_EQ(c.host.lastLog(), none.host.lastLog());
    }
    {
        // random_int draws from the same stream: floor(u x 6) + 1 for the
        // first five golden draws of the seed-42 stream.
        Rig dice("seed 42\non init\n  log(random_int(1, 6), random_int(6, 1), random_int(1.7, 6.2), "
                 "random_int(1, 6), random_int(1, 6))\nend\n");
        dice.run(EventKind::Init);
        EXPECT_EQ(dice.host.lastLog(), "4 1 1 6 4");
    }
}

TEST(ScriptInterpreter, NoteSeedsDecideVoiceStreams) {
    Rig rig("seed 42\nvoice var v = pitch * 2\nvar g\non note\n  log(random(), v)\n  g = random()\nend\n");
    const auto note = [&](std::int32_t voice, std::uint64_t seed, double pitch) {
        EventContext c;
        c.kind = static_cast<std::int32_t>(EventKind::Note);
        c.voice = voice;
        c.noteSeed = seed;
        c.pitch = pitch;
        rig.interpreter.runEvent(c, &rig.host);
        return rig.host.lastLog();
    };
    // Voice stream = mix(7 x golden + base); its first draw is 0.9591518...
    EXPECT_EQ(note(3, 7, 60), "0.959152 120");
    EXPECT_EQ(rig.interpreter.voiceVariable(3, 0), 120.0);
    // The same note seed on another voice, after other draws, repeats the sequence.
    EXPECT_EQ(note(17, 7, 61), "0.959152 122");
    EXPECT_NE(note(17, 8, 61), "0.959152 122");
    // The global stream is untouched by note runs.
    Rig fresh("seed 42\non init\n  log(random())\nend\n");
    fresh.run(EventKind::Init);
    EXPECT_EQ(fresh.host.lastLog(), "0.586704");
    // clearVoice zeroes one voice's variables and ignores voices out of range.
    rig.interpreter.clearVoice(3);
    rig.interpreter.clearVoice(-1);
    rig.interpreter.clearVoice(32);
    EXPECT_EQ(rig.interpreter.voiceVariable(3, 0), 0.0);
    EXPECT_EQ(rig.interpreter.voiceVariable(17, 0), 122.0);
}

TEST(ScriptInterpreter, RandomIntStaysWithinItsBounds) {
    Rig rig(
        "var a\nvar b\nvar c\nvar d\n"
        "on tick\n"
        "  a = random_int(3, 1)\n"
        "  b = random_int(1.7, 3.2)\n"
        "  c = random_int(-pow(10, 308), pow(10, 308))\n"
        "  d = random_int(pow(2, 60), pow(2, 61))\n"
        "end\n");
    std::set<double> as;
    std::set<double> bs;
    for (int i = 0; i < 400; ++i) {
        rig.run(EventKind::Tick);
        as.insert(rig.interpreter.global(0));
        bs.insert(rig.interpreter.global(1));
        const double c = rig.interpreter.global(2);
        ASSERT_TRUE(std::isfinite(c));
        ASSERT_LE(std::fabs(c), 1e308);
        ASSERT_EQ(c, std::floor(c));
        const double d = rig.interpreter.global(3);
        ASSERT_GE(d, std::pow(2.0, 60));
        ASSERT_LE(d, std::pow(2.0, 61));
    }
    EXPECT_EQ(as, (std::set<double>{1, 2, 3}));
    EXPECT_EQ(bs, (std::set<double>{1, 2, 3}));
}

TEST(ScriptInterpreter, BuiltinsReachTheHost) {
    using lumo::instrument::ParamRow;
    Rig rig(
        "var r\n"
        "on note\n"
        "  modulate(\"filt_cutoff\", 1 / 0 + pow(10, 400))\n"
        "  ramp(\"filt_cutoff\", pow(-1, 0.5), -5)\n"
        "  ramp(\"filt_reso\", 0.5, 80)\n"
        "  set(\"filt_type\", 3)\n"
        "  r = get(\"filt_type\")\n"
        "  play(60.4, 100, 250)\n"
        "  stop(60)\n"
        "  hold(200, -3, pow(-1, 0.5))\n"
        "  release(61)\n"
        "  r = r + held_pitch(1.5) + held_pitch(pow(10, 9)) + held_pitch(pow(-1, 0.5))\n"
        "  r = r + scale_quantize(-2.5) + degree(2.5) + chord_tone(0)\n"
        "  r = r + held_count() + chord_size() + bar() + beat_in_bar()\n"
        "  skip()\n"
        "end\n");
    rig.host.held = 3;
    rig.host.chord = 2;
    rig.host.barNumber = 5;
    rig.host.beatPosition = 1.5;
    EventContext c;
    c.kind = static_cast<std::int32_t>(EventKind::Note);
    c.voice = 9;
    rig.interpreter.runEvent(c, &rig.host);
    ASSERT_FALSE(rig.interpreter.faulted()) << rig.host.lastLog();
    using Op = HostCall::Op;
    const auto& k = rig.host.calls;
    ASSERT_EQ(k.size(), 16u);
    // Non-finite amounts and targets become 0, and so does a negative time.
    EXPECT_EQ(k[0].op, Op::SetModulation);
    EXPECT_EQ(k[0].voice, 9);
    EXPECT_EQ(k[0].row, ParamRow::filt_cutoff);
    EXPECT_EQ(k[0].a, 0.0);
    EXPECT_EQ(k[1].op, Op::RampModulation);
    EXPECT_EQ(k[1].a, 0.0);
    EXPECT_EQ(k[1].b, 0.0);
    EXPECT_EQ(k[2].row, ParamRow::filt_reso);
    EXPECT_EQ(k[2].a, 0.5);
    EXPECT_EQ(k[2].b, 80.0);
    EXPECT_EQ(k[3].op, Op::SetParameter);
    EXPECT_EQ(k[3].row, ParamRow::filt_type);
    EXPECT_EQ(k[3].a, 3.0);
    EXPECT_EQ(k[4].op, Op::GetParameter);
    // Notes pass as written; the host rounds and clamps.
    EXPECT_EQ(k[5].op, Op::Play);
    EXPECT_EQ(k[5].a, 60.4);
    EXPECT_EQ(k[5].b, 100.0);
    EXPECT_EQ(k[5].c, 250.0);
    EXPECT_EQ(k[6].op, Op::Stop);
    EXPECT_EQ(k[7].op, Op::Hold);
    EXPECT_EQ(k[7].a, 200.0);
    EXPECT_EQ(k[7].b, -3.0);
    EXPECT_TRUE(std::isnan(k[7].c));
    EXPECT_EQ(k[8].op, Op::Release);
    // Integer arguments go through toInt: halves away from zero, +-1e6, NaN 0.
    EXPECT_EQ(k[9].a, 2.0);
    EXPECT_EQ(k[10].a, 1000000.0);
    EXPECT_EQ(k[11].a, 0.0);
    EXPECT_EQ(k[12].op, Op::ScaleQuantize);
    EXPECT_EQ(k[12].a, -3.0);
    EXPECT_EQ(k[13].op, Op::Degree);
    EXPECT_EQ(k[13].a, 3.0);
    EXPECT_EQ(k[14].op, Op::ChordTone);
    EXPECT_EQ(k[15].op, Op::Skip);
    // r = get (0.25) + held pitches (62 - 1 + 60) + (quantized -2 + degree 63
    // + chord tone 48) + (3 held + 2 chord notes + bar 5 + beat 1.5)
    EXPECT_DOUBLE_EQ(rig.interpreter.global(0), 0.25 + 121 + 109 + 11.5);
}

TEST(ScriptInterpreter, InScaleIsABooleanStoredAsANumber) {
    Rig rig("var x\nvar y\non init\n  x = in_scale(60)\n  y = x + 1\n  log(in_scale(61), x)\nend\n");
    rig.run(EventKind::Init);
    EXPECT_EQ(rig.interpreter.global(1), 2.0);
    EXPECT_EQ(rig.host.lastLog(), "true 1");
}

TEST(ScriptInterpreter, LogLines) {
    EXPECT_EQ(logOf("1, true, \"x\", 0.5"), "1 true x 0.5");
    EXPECT_EQ(logOf("\"\", \"\""), " ");
    EXPECT_EQ(logOf("\"a\\b\", 1 > 2, -1.5"), "a\\b false -1.5");
    // Cut at 255 bytes.
    const std::string a(200, 'a');
    const std::string b(100, 'b');
    const std::string line = logOf(literal(a) + ", " + literal(b));
    EXPECT_EQ(line.size(), 255u);
    EXPECT_EQ(line, a + " " + std::string(54, 'b'));
    EXPECT_EQ(logOf(literal(std::string(300, 'c'))), std::string(255, 'c'));
    EXPECT_EQ(logOf(literal(std::string(250, 'c')) + ", 123456"), std::string(250, 'c') + " 1234");
    // A faulting argument stops the call before anything is logged.
    Rig rig("on init\n  log(\"before\", true + 1)\nend\n");
    rig.run(EventKind::Init);
    ASSERT_EQ(rig.host.logLines.size(), 1u);
    EXPECT_EQ(rig.host.line(0), "script fault (line 2): cannot use a boolean in arithmetic");
}

TEST(ScriptInterpreter, InitializersEventFieldsAndRuns) {
    {
        // A fault in a global initializer is logged at start and stops the
        // initializers after it.
        Rig rig("var a = 1\nvar x = true + 1\nvar y = 3\n");
        EXPECT_EQ(rig.interpreter.global(0), 1.0);
        EXPECT_EQ(rig.interpreter.global(2), 0.0);
        ASSERT_EQ(rig.host.logLines.size(), 1u);
        EXPECT_EQ(rig.host.line(0), "script fault (line 2): cannot use a boolean in arithmetic");
    }
    {
        // 'on key' may rewrite pitch and velocity, which the runtime reads back.
        Rig rig("on key\n  pitch = pitch + 12\n  velocity = velocity / 2\n  log(playing, channel, length, bpm)\nend\n");
        EventContext c;
        c.kind = static_cast<std::int32_t>(EventKind::Key);
        c.pitch = 60;
        c.velocity = 100;
        c.channel = 2;
        c.length = 250;
        c.bpm = 128;
        c.playing = true;
        EXPECT_EQ(rig.interpreter.runEvent(c, &rig.host), 3);
        EXPECT_EQ(c.pitch, 72.0);
        EXPECT_EQ(c.velocity, 50.0);
        EXPECT_EQ(rig.host.lastLog(), "true 2 250 128");
    }
    {
        // cc runs find their handler by number; none means no run and no log.
        Rig rig("on cc(7)\n  log(value)\nend\n");
        EventContext c;
        c.kind = static_cast<std::int32_t>(EventKind::Tick);
        c.value = 63.5;
        EXPECT_EQ(rig.interpreter.runControlChange(8, c, &rig.host), 0);
        EXPECT_TRUE(rig.host.logLines.empty());
        EXPECT_EQ(rig.interpreter.runControlChange(7, c, &rig.host), 1);
        EXPECT_EQ(rig.host.lastLog(), "63.5");
    }
    {
        // A program that did not compile is never run.
        Program broken;
        compile("on init\n  log(x)\nend\n", lumoscript::ScriptParamResolver(), broken);
        ASSERT_FALSE(broken.ok);
        FakeHost host;
        Interpreter interpreter;
        interpreter.start(&broken, &host, 0, 1);
        EventContext c;
        EXPECT_EQ(interpreter.runEvent(c, &host), 0);
        EXPECT_TRUE(host.logLines.empty());
        // Nor is anything before the first start.
        Interpreter unbound;
        EXPECT_EQ(unbound.runEvent(c, &host), 0);
        EXPECT_EQ(unbound.runAfter(0, -1, SavedContext{}, 0, 120, false, &host), 0);
    }
    {
        // Without its stacks an interpreter faults at the first expression
        // (the runtime reserves them before it hands over such a program);
        // once reserved, the same program runs.
        Program program;
        compile("on init\n  log(1 + 2)\nend\n", lumoscript::ScriptParamResolver(), program);
        ASSERT_TRUE(program.ok);
        FakeHost host;
        Interpreter interpreter(Interpreter::Stacks::Later);
        interpreter.start(&program, &host, 0, 1);
        EventContext c;
        c.kind = static_cast<std::int32_t>(EventKind::Init);
        interpreter.runEvent(c, &host);
        EXPECT_TRUE(interpreter.faulted());
        interpreter.reserveStacks();
        interpreter.start(&program, &host, 0, 1);
        interpreter.runEvent(c, &host);
        EXPECT_FALSE(interpreter.faulted());
        EXPECT_EQ(host.lastLog(), "3");
    }
}

TEST(ScriptInterpreter, AfterBlocksKeepTheirEventValues) {
    Rig rig(
        "voice var v = 7\n"
        "on note\n"
        "  after velocity * 2\n"
        "    v = v + 1\n"
        "    log(pitch, velocity, v, time)\n"
        "  end\n"
        "  after -5\n"
        "  end\n"
        "  after pow(-1, 0.5)\n"
        "  end\n"
        "end\n");
    EventContext c;
    c.kind = static_cast<std::int32_t>(EventKind::Note);
    c.voice = 4;
    c.pitch = 64;
    c.velocity = 90;
    c.length = 500;
    rig.interpreter.runEvent(c, &rig.host);
    ASSERT_EQ(rig.host.calls.size(), 3u);
    const HostCall& after = rig.host.calls[0];
    EXPECT_EQ(after.op, HostCall::Op::ScheduleAfter);
    EXPECT_EQ(after.voice, 4);
    EXPECT_EQ(after.a, 180.0);
    EXPECT_EQ(after.saved.pitch, 64.0);
    EXPECT_EQ(after.saved.velocity, 90.0);
    EXPECT_EQ(after.saved.length, 500.0);
    EXPECT_EQ(rig.host.calls[1].a, 0.0);  // a negative delay is 0
    EXPECT_EQ(rig.host.calls[2].a, 0.0);  // and so is NaN

    // Later the block runs with the saved values and the voice's variables.
    const auto block = static_cast<std::int32_t>(after.block);
    EXPECT_EQ(rig.interpreter.runAfter(block, 4, after.saved, 1.5, 120, true, &rig.host), 2);
    EXPECT_EQ(rig.host.lastLog(), "64 90 8 1.5");
    // Once its voice has ended (voice -1) voice variables read 0 and writes go nowhere.
    rig.interpreter.runAfter(block, -1, after.saved, 2, 120, true, &rig.host);
    EXPECT_EQ(rig.host.lastLog(), "64 90 0 2");
    EXPECT_EQ(rig.interpreter.voiceVariable(4, 0), 8.0);
}

TEST(ScriptInterpreter, ToIntConversion) {
    struct Case {
        double in;
        std::int32_t out;
    };
    const Case cases[] = {
        {2.5, 3},          {-2.5, -3},         {2.4999, 2},      {1e6, 1000000},   {1e6 + 0.5, 1000000},
        {1e300, 1000000},  {-1e300, -1000000}, {NAN, 0},         {INFINITY, 0},    {-INFINITY, 0},
        {-0.4, 0},         {999999.5, 1000000},
    };
    for (const Case& c : cases) EXPECT_EQ(Interpreter::toInt(c.in), c.out) << c.in;
}

// Built-ins that cost far more than a node are charged what they cost, and a
// render call starts at most 64 voices and logs at most 64 lines however its
// runs loop: the nested loops below once ran 10,000 voice starts in one call.
TEST(ScriptInterpreter, CostlyBuiltinsAreWeightedAndCappedPerCall) {
    const auto count = [](const FakeHost& host, HostCall::Op op) {
        return std::count_if(host.calls.begin(), host.calls.end(), [op](const HostCall& c) { return c.op == op; });
    };
    const struct {
        const char* what;
        std::string body;       // the tick handler's
        std::size_t holds;      // host calls seen after two runs in one call
        std::size_t plays;
        std::size_t logs;
        bool faults;            // the first run ends on the work budget
    } cases[] = {
        // Each run ends on the work budget: its fault line is the only log.
        {"holds", "  repeat 256\n    repeat 256\n      hold(60, 100, 0)\n    end\n  end\n", 64, 0, 2, true},
        {"plays", "  repeat 40\n    play(60, 100, 10)\n  end\n", 0, 64, 0, false},
        {"both share the cap", "  repeat 40\n    play(60, 100, 10)\n    hold(61, 100, 0)\n  end\n", 32, 32, 0, false},
        {"logs", "  repeat 256\n    log(\"x\", index)\n  end\n", 0, 0, 64, false},
    };
    for (const auto& c : cases) {
        Rig rig("on tick\n" + c.body + "end\n");
        rig.interpreter.resetBlockWork();
        rig.run(EventKind::Tick);
        EXPECT_EQ(rig.interpreter.faulted(), c.faults) << c.what;
        rig.run(EventKind::Tick);
        EXPECT_EQ(static_cast<std::size_t>(count(rig.host, HostCall::Op::Hold)), c.holds) << c.what;
        EXPECT_EQ(static_cast<std::size_t>(count(rig.host, HostCall::Op::Play)), c.plays) << c.what;
        EXPECT_EQ(rig.host.logLines.size(), c.logs) << c.what;
        // The next render call may start and log again.
        rig.interpreter.resetBlockWork();
        const std::size_t before = rig.host.calls.size() + rig.host.logLines.size();
        rig.run(EventKind::Tick);
        EXPECT_GT(rig.host.calls.size() + rig.host.logLines.size(), before) << c.what;
    }

    // The weights themselves: one statement of eight sines costs 8 x 4 units
    // for the calls plus the other nodes, against 8 for eight additions.
    Rig sines("var x\non tick\n  x = sin(1) + sin(1) + sin(1) + sin(1) + sin(1) + sin(1) + sin(1) + sin(1)\nend\n");
    Rig sums("var x\non tick\n  x = abs(1) + abs(1) + abs(1) + abs(1) + abs(1) + abs(1) + abs(1) + abs(1)\nend\n");
    sines.run(EventKind::Tick);
    sums.run(EventKind::Tick);
    EXPECT_EQ(sines.interpreter.runWork() - sums.interpreter.runWork(), 8 * (kMathWork - 1));
    Rig holdOnce("on tick\n  hold(60, 100, 0)\nend\n");
    Rig absOnce("var x\non tick\n  x = abs(1)\nend\n");
    holdOnce.run(EventKind::Tick);
    absOnce.run(EventKind::Tick);
    EXPECT_GE(holdOnce.interpreter.runWork(), kVoiceStartWork);
    EXPECT_LT(absOnce.interpreter.runWork(), 10);
}

} // namespace interpreter_test
} // namespace
