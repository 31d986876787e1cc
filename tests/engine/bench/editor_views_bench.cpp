// Cost of what the editor computes per frame at 60 frames a second: one
// 240-point response curve of each kind, the spectrum of the last 2048 output
// samples, and one note trace of the preview engine (asked for when the patch
// changes, not every frame).
#include "engine/dsp/views/note_trace.h"
#include "engine/dsp/views/response_curves.h"
#include "engine/dsp/views/spectrum.h"
#include "engine/dsp/synth/synth_engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace lumo::dsp;

// Called before the timed loops, so building the frequency points is not part of any result. The
// filter and effect benchmarks pass a literal 240 that must match the default n, as their output
// buffers are sized from it.
std::vector<float> grid(std::uint32_t n = 240) {
    std::vector<float> f(n);
    logFrequencies(20.0f, 20000.0f, n, f.data());
    return f;
}

void BM_FilterResponse(benchmark::State& state) {
    const auto f = grid();
    std::vector<float> out(f.size());
    const FilterSetting s{static_cast<std::uint32_t>(state.range(0)), 1200.0f, 0.5f, 0.3f, 48000.0};
    for (auto _ : state) {
        filterResponse(s, f.data(), 240, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
// Each argument goes into the first field of FilterSetting and gets its own result line.
BENCHMARK(BM_FilterResponse)->Arg(2)->Arg(7)->Arg(8)->Arg(9);

void BM_EffectResponses(benchmark::State& state) {
    const auto f = grid();
    std::vector<float> out(f.size());
    for (auto _ : state) {
        // All three curves are written to the same buffer, one over the other, so the time
        // reported is their sum.
        autoFilterResponse(0.5f, 0.3f, 48000.0, f.data(), 240, out.data());
        flangerResponse(1.5f, 0.5f, 0.5f, 48000.0, f.data(), 240, out.data());
        phaserResponse(1000.0f, 0.3f, 6, 0.5f, 48000.0, f.data(), 240, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EffectResponses);

void BM_Spectrum2048(benchmark::State& state) {
    // The argument is the number of points on the curve; the input stays at 2048 samples.
    const auto f = grid(static_cast<std::uint32_t>(state.range(0)));
    std::vector<float> x(2048), out(f.size());
    // A steady sine of 0.037 radians per sample, about 283 Hz at 48 kHz.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.037f * static_cast<float>(i));
    for (auto _ : state) {
        magnitudeSpectrum(x.data(), 2048, 48000.0, f.data(), static_cast<std::int32_t>(f.size()), out.data(), false);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Spectrum2048)->Arg(200)->Arg(240);

void BM_NoteTrace(benchmark::State& state) {
    // The engine and the trace are built once and used again by each iteration, so the time covers
    // renderNoteTrace and not the setup.
    auto engine = std::make_unique<SynthEngine>();
    engine->prepare(48000.0, 512);
    engine->addRouting(4, lumo::instrument::ParamRow::osc2_level, 0.3f, 1, false, 0.0f);
    NoteTrace trace;
    for (auto _ : state) {
        engine->renderNoteTrace(trace, 60, 0.8f);
        benchmark::DoNotOptimize(trace.frames.data());
    }
}
BENCHMARK(BM_NoteTrace)->Unit(benchmark::kMillisecond);

} // namespace
