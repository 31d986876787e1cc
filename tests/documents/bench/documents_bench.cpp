// Reader and writer cost against document size. Each benchmark reports its
// complexity fit: every one of them must come out linear in the input, also
// for objects with many members (duplicate checks, kept-member overlays and
// number-text matching go through a hash index above a few dozen members).
// Where page faults are costly (virtual machines), glibc's trimming of freed
// memory dominates large sizes; raise MALLOC_TRIM_THRESHOLD_ and
// MALLOC_MMAP_THRESHOLD_ to keep that out of the fit.
#include "documents/instance.h"
#include "documents/json_reader.h"
#include "documents/json_writer.h"
#include "tests/documents/document_texts.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// One object of n members "pI": I.5, in the writer's layout.
std::string wideObject(std::int64_t n) {
    std::string text = "{\n";
    for (std::int64_t i = 0; i < n; ++i) {
        text += "  \"p";
        text += std::to_string(i);
        text += "\": ";
        text += std::to_string(i);
        text += i + 1 < n ? ".5,\n" : ".5\n";
    }
    return text + "}\n";
}

std::string instanceWithParams(std::int64_t n) {
    std::string text = R"({"kind":"instance","spec":"1.0","plugin":"orvanta","params":)";
    text += wideObject(n);
    text += R"(,"unknown":[1.50],"seed":12})";
    return text;
}

void parseWideObject(benchmark::State& state) {
    const std::string text = wideObject(state.range(0));
    lumo::doc::Diagnostics diags;
    for (auto _ : state) benchmark::DoNotOptimize(lumo::json::parse(text, "", diags));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Reading speed on the shapes the memory goal is set for.
void parsePresetLike(benchmark::State& state) {
    const std::string text = lumo::doc::test::presetLikeText(static_cast<int>(state.range(0)));
    lumo::doc::Diagnostics diags;
    for (auto _ : state) benchmark::DoNotOptimize(lumo::json::parse(text, "", diags));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parseZeros(benchmark::State& state) {
    const std::string text = lumo::doc::test::repeatedArray(static_cast<std::size_t>(state.range(0)), "0");
    lumo::doc::Diagnostics diags;
    for (auto _ : state) benchmark::DoNotOptimize(lumo::json::parse(text, "", diags));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void dumpWideObject(benchmark::State& state) {
    lumo::doc::Diagnostics diags;
    const auto value = lumo::json::parse(wideObject(state.range(0)), "", diags);
    for (auto _ : state) benchmark::DoNotOptimize(lumo::json::dump(*value));
    state.SetComplexityN(state.range(0));
}

void instanceRoundTrip(benchmark::State& state) {
    lumo::doc::Diagnostics diags;
    const auto value = lumo::json::parse(instanceWithParams(state.range(0)), "", diags);
    for (auto _ : state) {
        diags.clear();
        const auto doc = lumo::doc::readInstance(*value, diags);
        benchmark::DoNotOptimize(lumo::json::dump(lumo::doc::writeInstance(*doc)));
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(parseWideObject)->RangeMultiplier(8)->Range(8, 1 << 15)->Complexity(benchmark::oN);
BENCHMARK(parsePresetLike)->Arg(16)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(parseZeros)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(dumpWideObject)->RangeMultiplier(8)->Range(8, 1 << 15)->Complexity(benchmark::oN);
BENCHMARK(instanceRoundTrip)->RangeMultiplier(8)->Range(8, 1 << 15)->Complexity(benchmark::oN);
