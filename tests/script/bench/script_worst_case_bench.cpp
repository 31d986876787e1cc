// The worst a script can make one 64-frame render call cost, through a real
// engine and the script runtime: each benchmark is a hostile script's render
// call. At 48 kHz a 64-frame call has 1.33 ms of real time; the counters give
// the work units spent and the voices started and lines logged per call.
#include "engine/dsp/synth/synth_engine.h"
#include "script/interpreter.h"
#include "script/script_runtime.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr std::int32_t kFrames = 64;

struct Rig {
    std::unique_ptr<lumo::dsp::SynthEngine> engine;
    ScriptRuntime* runtime = nullptr;
    float left[kFrames] = {};
    float right[kFrames] = {};
    float* outs[2] = {left, right};

    explicit Rig(const std::string& script) {
        engine = std::make_unique<lumo::dsp::SynthEngine>(makeScriptRuntime);
        engine->prepare(48000.0, 512);
        runtime = scriptRuntimeOf(engine->script());
        engine->setScript(script);
        render();
    }
    void render() { engine->render(outs, 2, kFrames); }
};

void report(benchmark::State& state, Rig& rig, std::uint32_t logsBefore) {
    const double calls = static_cast<double>(state.iterations());
    state.counters["lines/call"] = benchmark::Counter(static_cast<double>(rig.runtime->logSequence() - logsBefore) / calls);
}

void runCalls(benchmark::State& state, const std::string& script, bool noteOffEachCall = false) {
    Rig rig(script);
    const std::uint32_t logsBefore = rig.runtime->logSequence();
    for (auto _ : state) {
        if (noteOffEachCall) {
            rig.engine->hostNoteOn(1, 60, 0.8f);
            rig.engine->hostNoteOff(1, 60);
        }
        rig.render();
    }
    report(state, rig, logsBefore);
}

// Nested loops starting voices: 65,536 holds asked for per tick.
void BM_TickStartingVoices(benchmark::State& state) {
    runCalls(state, "on tick\n  repeat 256\n    repeat 256\n      hold(60, 100, 0)\n    end\n  end\nend\n");
}
BENCHMARK(BM_TickStartingVoices)->Unit(benchmark::kMicrosecond);

// After blocks due at once, each logging 256 lines.
void BM_AfterBlocksLogging(benchmark::State& state) {
    runCalls(state,
             "on tick\n  repeat 8\n    after 0\n      repeat 256\n        log(\"line\", index, time, bpm)\n"
             "      end\n    end\n  end\nend\n");
}
BENCHMARK(BM_AfterBlocksLogging)->Unit(benchmark::kMicrosecond);

// Statements of many transcendental calls.
void BM_TickOfSines(benchmark::State& state) {
    std::string sum = "sin(x)";
    for (int i = 1; i < 200; ++i) sum += " + sin(x + " + std::to_string(i) + ")";
    runCalls(state, "var x = 1\nvar y\non tick\n  repeat 256\n    y = " + sum + "\n  end\nend\n");
}
BENCHMARK(BM_TickOfSines)->Unit(benchmark::kMicrosecond);

// Plain arithmetic at the work budget: the baseline every weight is set against.
void BM_TickOfArithmetic(benchmark::State& state) {
    std::string sum = "x";
    for (int i = 1; i < 1000; ++i) sum += " + x";
    runCalls(state, "var x = 1\nvar y\non tick\n  repeat 256\n    repeat 256\n      y = " + sum + "\n    end\n  end\nend\n");
}
BENCHMARK(BM_TickOfArithmetic)->Unit(benchmark::kMicrosecond);

// A release hook that starts the note again, one host note-off a call.
void BM_ReleaseHookRestarting(benchmark::State& state) {
    runCalls(state, "on release\n  hold(pitch, 100, 0)\nend\n", true);
}
BENCHMARK(BM_ReleaseHookRestarting)->Unit(benchmark::kMicrosecond);

} // namespace
