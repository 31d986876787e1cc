// The reverb alone on 64-frame blocks of noise at 48 kHz (the effect chain's
// piece size): the default settings, long mode, and with shimmer; the passes
// without shimmer as SSE2 code (avx2:0) and as AVX2 code (avx2:1, where the
// processor has it).
#include "engine/dsp/effects/reverb.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

enum Variant { kDefault, kLong, kShimmer };

void BM_Reverb(benchmark::State& state) {
    constexpr int kBlock = 64;
    if (state.range(1) != 0 && !lumo::dsp::avx2Available()) {
        state.SkipWithError("the processor has no AVX2");
        return;
    }
    auto reverb = std::make_unique<lumo::dsp::Reverb>();
    reverb->wideChunks = state.range(1) != 0;
    reverb->inactive = false;
    reverb->mix.request(0.3f);
    reverb->prepare(48000.0);
    if (state.range(0) == kLong) reverb->setLongMode(true);
    if (state.range(0) == kShimmer) reverb->shimmerAmount = 0.5f;
    std::vector<float> noise(kBlock * 64), left(kBlock), right(kBlock);
    std::uint32_t seed = 1;
    for (float& x : noise) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) * 0x1p-23f - 1.0f;
    }
    std::size_t at = 0;
    auto block = [&] {
        std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(at), kBlock, left.begin());
        std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(at), kBlock, right.begin());
        at = (at + kBlock) % noise.size();
        reverb->process(left.data(), right.data(), kBlock);
    };
    for (int i = 0; i < 400; ++i) block(); // the lines filled
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Reverb)
    ->ArgNames({"variant", "avx2"})
    ->ArgsProduct({{kDefault, kLong, kShimmer}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
