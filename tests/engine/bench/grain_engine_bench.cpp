// The granular oscillators' render budget: 32 voices, each with one or all
// three oscillators in granular mode, one 64-sample block per iteration at
// 48 kHz. A block has 1.333 ms of real time; the "x_realtime" counter is how
// many times faster than real time the grains render (above 1 keeps up, and
// the rest of the voice and the effects need their share too).
#include "engine/dsp/voice/grain_engine.h"
#include "engine/dsp/voice/grain_source.h"
#include "engine/dsp/common/random.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace lumo::dsp;

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kVoices = 32;

// range(0): granular oscillators per voice (1 or 3).
// range(1): 0 the parameter defaults (40 grains/s of 120 ms, about 5 live);
//           1 the densest cloud (200/s of 500 ms: all 64 grains live).
// range(2): 0 the wavetable rendering (mono), 1 a stereo sample at 44.1 kHz.
void BM_GranularVoices(benchmark::State& state) {
    const int oscillators = static_cast<int>(state.range(0));
    const bool dense = state.range(1) != 0;
    const bool stereo = state.range(2) != 0;

    Wavetable table;
    table.buildFromSpectra({{1.0f, 0.5f, 0.33f, 0.25f}, {0.2f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.7f}});
    WavetableGrainSource rendering;
    rendering.build(table, kRate);
    SampleBuffer sample;
    std::uint32_t noise = 12345;
    sample.length = 88200;
    sample.sampleRate = 44100.0;
    for (int i = 0; i < sample.length; ++i) {
        sample.left.push_back(2.0f * xorshiftUniform(noise) - 1.0f);
        sample.right.push_back(2.0f * xorshiftUniform(noise) - 1.0f);
    }
    const GrainSourceView source = chooseGrainSource(stereo ? 1.0f : 0.0f, &sample, rendering);

    GrainSettings settings;  // the parameter defaults
    if (dense) {
        settings.density = 200.0f;
        settings.size = 500.0f;
        settings.pitchJitter = 100.0f;
        settings.spray = 1.0f;
    }
    std::vector<GrainEngine> engines(static_cast<std::size_t>(kVoices * oscillators));
    std::vector<std::uint32_t> seeds(engines.size());
    std::vector<float> frequency(engines.size());
    for (std::size_t v = 0; v < engines.size(); ++v) {
        engines[v].prepare(kRate);
        seeds[v] = 0x6817A2D5u - static_cast<std::uint32_t>(v) * 1640531527u;
        frequency[v] = 110.0f * std::exp2(static_cast<float>(v % 36) / 12.0f);
    }
    std::array<float, kBlock> left{}, right{}, mixLeft{}, mixRight{};
    auto renderBlock = [&] {
        for (std::size_t v = 0; v < engines.size(); ++v) {
            engines[v].render(left.data(), right.data(), kBlock, source.left, source.right, source.length,
                              source.rate, frequency[v], settings, seeds[v], source.coefficients);
            for (int i = 0; i < kBlock; ++i) {
                mixLeft[i] += left[i];
                mixRight[i] += right[i];
            }
        }
    };
    for (int block = 0; block < 750; ++block) renderBlock();  // one second: the clouds fill up

    int live = 0;
    for (const GrainEngine& e : engines) live += e.activeCount();
    for (auto _ : state) {
        renderBlock();
        benchmark::DoNotOptimize(mixLeft.data());
        benchmark::ClobberMemory();
    }
    state.counters["grains"] = static_cast<double>(live);
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GranularVoices)
    ->ArgsProduct({{1, 3}, {0, 1}, {0, 1}})
    ->ArgNames({"oscs", "dense", "stereo"})
    ->Unit(benchmark::kMicrosecond);

// Building one table's grain source (16384 table reads), which happens when a
// table is installed or the rate changes, off the audio thread.
void BM_BuildGrainSource(benchmark::State& state) {
    Wavetable table;
    std::vector<std::vector<float>> spectra(64);
    for (std::size_t f = 0; f < spectra.size(); ++f)
        for (int h = 1; h <= 64; ++h) spectra[f].push_back(1.0f / static_cast<float>(h + static_cast<int>(f)));
    table.buildFromSpectra(spectra);
    WavetableGrainSource source;
    for (auto _ : state) {
        source.build(table, kRate);
        benchmark::DoNotOptimize(source.samples.data());
    }
}
BENCHMARK(BM_BuildGrainSource)->Unit(benchmark::kMicrosecond);

} // namespace
