// Building tables happens on the main thread: when a preset's sources are
// resolved, when the editor picks a factory table, and twice in every engine
// constructor. These figures keep those waits short.
#include "engine/dsp/voice/factory_wavetables.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace lumo::dsp;

// All ten factory tables, one after the other.
void BM_BuildAllFactoryTables(benchmark::State& state) {
    for (auto _ : state) {
        for (const FactoryWavetable& entry : factoryWavetables()) benchmark::DoNotOptimize(entry.build());
    }
}
BENCHMARK(BM_BuildAllFactoryTables)->Unit(benchmark::kMillisecond);

// Each table on its own, by its index in the id list.
void BM_BuildFactoryTable(benchmark::State& state) {
    const FactoryWavetable& entry = factoryWavetables()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(entry.id));
    for (auto _ : state) benchmark::DoNotOptimize(entry.build());
}
BENCHMARK(BM_BuildFactoryTable)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

// What a fresh engine builds: the analog stack and the saw.
void BM_BuildEngineDefaultTables(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(makeDefaultWavetables());
}
BENCHMARK(BM_BuildEngineDefaultTables)->Unit(benchmark::kMillisecond);

// One user wavetable of 64 frames imported from audio (the direct analysis).
void BM_BuildFromFrames64(benchmark::State& state) {
    std::vector<std::vector<float>> frames(64, std::vector<float>(2048));
    std::uint32_t x = 12345;
    for (auto& frame : frames)
        for (float& s : frame) {
            x = x * 1664525u + 1013904223u;
            s = static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
        }
    for (auto _ : state) {
        Wavetable table;
        table.buildFromFrames(frames);
        benchmark::DoNotOptimize(table.levels.data());
    }
}
BENCHMARK(BM_BuildFromFrames64)->Unit(benchmark::kMillisecond);

// The audio-thread read: a cross-fade of two Catmull-Rom frame reads.
void BM_WavetableRead(benchmark::State& state) {
    const auto table = makeAnalogStackTable();
    float phase = 0.0f;
    float position = 0.0f;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < 64; ++i) {
            sum += table->read(3, position, phase);
            phase += 0.0137f;
            if (phase >= 1.0f) phase -= 1.0f;
        }
        position = position < 0.99f ? position + 0.01f : 0.0f;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_WavetableRead);

} // namespace
