// The chorus alone on 512-frame blocks of noise at 48 kHz: classic (the
// default patch's mode) and ensemble.
#include "engine/dsp/effects/chorus.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

void BM_Chorus(benchmark::State& state) {
    auto chorus = std::make_unique<lumo::dsp::Chorus>();
    chorus->mix.request(0.3f);
    chorus->prepare(48000.0);
    chorus->mode = static_cast<std::uint32_t>(state.range(0));
    std::vector<float> noise(512), left(512), right(512);
    std::uint32_t seed = 1;
    for (float& x : noise) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) * 0x1p-23f - 1.0f;
    }
    for (int i = 0; i < 20; ++i) chorus->process(left.data(), right.data(), 512); // past the cross-fade
    for (auto _ : state) {
        // The copies cost about a tenth of a microsecond.
        left = noise;
        right = noise;
        chorus->process(left.data(), right.data(), 512);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_Chorus)->ArgName("ensemble")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
