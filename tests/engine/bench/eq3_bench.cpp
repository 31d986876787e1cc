// The equaliser alone on 64-frame blocks of noise at 48 kHz (the effect
// chain's piece size), every band at +12 dB as in the start sound: the
// sections in two SSE2 registers (avx2:0) and in one AVX2 register (avx2:1,
// where the processor has it).
#include "engine/dsp/effects/eq3.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

void BM_Eq3(benchmark::State& state) {
    if (state.range(0) != 0 && !lumo::dsp::avx2Available()) {
        state.SkipWithError("the processor has no AVX2");
        return;
    }
    constexpr int kBlock = 64;
    lumo::dsp::Eq3 eq;
    eq.wideSections = state.range(0) != 0;
    eq.prepare(48000.0);
    eq.setGains(12.0f, 12.0f, 12.0f);
    eq.inactive = false;
    std::vector<float> noise(kBlock * 64), left(kBlock), right(kBlock);
    std::uint32_t seed = 1;
    for (float& x : noise) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) * 0x1p-23f - 1.0f;
    }
    std::size_t at = 0;
    for (auto _ : state) {
        std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(at), kBlock, left.begin());
        std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(at), kBlock, right.begin());
        at = (at + kBlock) % noise.size();
        eq.process(left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Eq3)->ArgName("avx2")->Arg(0)->Arg(1);

} // namespace
