// Interpreter speed: statements per second for an ordinary handler, expression
// nodes per second, and the time a run or a render call takes when a script
// spends its whole work budget (the figures the work budget was tuned by).
#include "script/compiler.h"
#include "script/interpreter.h"
#include "script/script_param_resolver.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace lumoscript;

// Answers every query and keeps nothing, so only the interpreter is timed.
class NullHost final : public ScriptHost {
public:
    void setModulation(std::int32_t, std::int32_t, double) override {}
    void rampModulation(std::int32_t, std::int32_t, double, double) override {}
    void setParameter(std::int32_t, std::int32_t, double) override {}
    double getParameter(std::int32_t) override { return 0.5; }
    void playNote(double, double, double) override {}
    void stopNote(double) override {}
    void scheduleAfter(std::int32_t, std::uint32_t, double, const SavedContext&) override {}
    std::uint32_t log(const char*) override { return ++lines; }
    void holdNote(double, double, double) override {}
    void releaseNote(double) override {}
    std::int32_t heldCount() override { return 3; }
    std::int32_t heldPitch(std::int32_t i) override { return 60 + i; }
    std::int32_t scaleQuantize(std::int32_t p) override { return p; }
    bool inScale(std::int32_t) override { return true; }
    std::int32_t degree(std::int32_t n) override { return 60 + n; }
    std::int32_t chordSize() override { return 0; }
    std::int32_t chordTone(std::int32_t) override { return -1; }
    std::int32_t bar() override { return 0; }
    double beatInBar() override { return 0.0; }
    void skip() override {}
    std::uint32_t lines = 0;
};

struct Bench {
    Program program;
    NullHost host;
    Interpreter interpreter;

    explicit Bench(const std::string& source) {
        compile(source, lumoscript::ScriptParamResolver(), program);
        interpreter.start(&program, &host, 0, 1);
    }
    std::int32_t tick() {
        EventContext c;
        c.kind = static_cast<std::int32_t>(EventKind::Tick);
        c.bpm = 120;
        return interpreter.runEvent(c, &host);
    }
};

std::string chain(int terms) {
    std::string s = "x";
    for (int i = 1; i < terms; ++i) s += " + x";
    return s;
}

// An LFO-like tick handler: arithmetic, a condition, math built-ins and a
// host call per pass; 64 passes are 321 statements.
void BM_OrdinaryStatements(benchmark::State& state) {
    Bench b(
        "var ph\nvar acc\nvar n\n"
        "on tick\n"
        "  repeat 64\n"
        "    ph = ph + 0.01\n"
        "    if ph > 1\n      ph = ph - 1\n    end\n"
        "    acc = acc * 0.9 + sin(ph * 6.28318) * 0.1\n"
        "    n = n + random_int(0, 3)\n"
        "    modulate(\"filt_cutoff\", clamp(acc, -1, 1))\n"
        "  end\n"
        "end\n");
    std::int64_t steps = 0;
    std::int64_t work = 0;
    for (auto _ : state) {
        b.interpreter.resetBlockWork();
        steps += b.tick();
        work += b.interpreter.runWork();
    }
    state.SetItemsProcessed(steps);
    state.counters["work/run"] = benchmark::Counter(static_cast<double>(work) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_OrdinaryStatements);

// Expression nodes per second: one statement of a 4,000-term chain.
void BM_ExpressionNodes(benchmark::State& state) {
    Bench b("var x = 1\nvar y\non tick\n  y = " + chain(4000) + "\nend\n");
    std::int64_t work = 0;
    for (auto _ : state) {
        b.interpreter.resetBlockWork();
        b.tick();
        work += b.interpreter.runWork();
    }
    state.SetItemsProcessed(work);
}
BENCHMARK(BM_ExpressionNodes);

// A run that spends its whole work budget in nested repeats around a heavy
// statement: the longest a single run can take.
void BM_RunAtWorkBudget(benchmark::State& state) {
    Bench b("var x = 1\nvar y\non tick\n  repeat 256\n    repeat 256\n      y = " + chain(1000) + "\n    end\n  end\nend\n");
    for (auto _ : state) {
        b.interpreter.resetBlockWork();
        b.tick();
    }
    state.counters["work/run"] = benchmark::Counter(static_cast<double>(b.interpreter.runWork()));
}
BENCHMARK(BM_RunAtWorkBudget)->Unit(benchmark::kMillisecond);

// A render call whose runs together spend the per-call work budget.
void BM_RenderCallAtWorkBudget(benchmark::State& state) {
    Bench b("var x = 1\nvar y\non tick\n  repeat 100\n    y = " + chain(1000) + "\n  end\nend\n");
    for (auto _ : state) {
        b.interpreter.resetBlockWork();
        while (b.interpreter.blockWork() < kBlockWorkBudget) b.tick();
    }
}
BENCHMARK(BM_RenderCallAtWorkBudget)->Unit(benchmark::kMillisecond);

} // namespace
