// Single effect units alone on 64-frame blocks of noise at 48 kHz (the effect
// chain's piece size). The reverb: the default settings, long mode, and with
// shimmer; its passes without shimmer as SSE2 code (avx2:0) and as AVX2 code
// (avx2:1, where the processor has it). The equaliser with every band at
// +12 dB as in the start sound: its sections in two SSE2 registers (avx2:0)
// and in one AVX2 register (avx2:1). The tape as in the start sound (drive
// 0.35, neutral tone, full mix) still (wobble:0) and with wow and flutter at
// half (wobble:1), its stages compiled for SSE2 (avx2:0) and AVX2 (avx2:1).
// The equaliser and the still tape of the start sound one after the other
// (together:0) and together (together:1, the equaliser's steps inside the
// tape's loop), both compiled for AVX2.
#include "engine/dsp/effects/eq3.h"
#include "engine/dsp/effects/reverb.h"
#include "engine/dsp/effects/tape.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kBlock = 64;

// Noise blocks in turn from a loop of 64 blocks, the same on both channels.
struct NoiseBlocks {
    std::vector<float> noise = std::vector<float>(kBlock * 64);
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    std::size_t at = 0;

    NoiseBlocks() {
        std::uint32_t seed = 1;
        for (float& x : noise) {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<float>(seed >> 8) * 0x1p-23f - 1.0f;
        }
    }
    void next() {
        std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(at), kBlock, left.begin());
        std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(at), kBlock, right.begin());
        at = (at + kBlock) % noise.size();
    }
};

bool widthUnavailable(benchmark::State& state, std::int64_t avx2) {
    if (avx2 == 0 || lumo::dsp::avx2Available()) return false;
    state.SkipWithError("the processor has no AVX2");
    return true;
}

enum Variant { kDefault, kLong, kShimmer };

void BM_Reverb(benchmark::State& state) {
    if (widthUnavailable(state, state.range(1))) return;
    auto reverb = std::make_unique<lumo::dsp::Reverb>();
    reverb->wideChunks = state.range(1) != 0;
    reverb->inactive = false;
    reverb->mix.request(0.3f);
    reverb->prepare(48000.0);
    if (state.range(0) == kLong) reverb->setLongMode(true);
    if (state.range(0) == kShimmer) reverb->shimmerAmount = 0.5f;
    NoiseBlocks blocks;
    auto block = [&] {
        blocks.next();
        reverb->process(blocks.left.data(), blocks.right.data(), kBlock);
    };
    for (int i = 0; i < 400; ++i) block(); // the lines filled
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(blocks.left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Reverb)
    ->ArgNames({"variant", "avx2"})
    ->ArgsProduct({{kDefault, kLong, kShimmer}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_Eq3(benchmark::State& state) {
    if (widthUnavailable(state, state.range(0))) return;
    lumo::dsp::Eq3 eq;
    eq.wideSections = state.range(0) != 0;
    eq.prepare(48000.0);
    eq.setGains(12.0f, 12.0f, 12.0f);
    eq.inactive = false;
    NoiseBlocks blocks;
    for (auto _ : state) {
        blocks.next();
        eq.process(blocks.left.data(), blocks.right.data(), kBlock);
        benchmark::DoNotOptimize(blocks.left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Eq3)->ArgName("avx2")->Arg(0)->Arg(1);

void BM_Tape(benchmark::State& state) {
    if (widthUnavailable(state, state.range(1))) return;
    auto tape = std::make_unique<lumo::dsp::Tape>();
    tape->wideStages = state.range(1) != 0;
    tape->wobble.wideTerms = tape->wideStages;
    tape->inactive = false;
    tape->prepare(48000.0);
    tape->setSeed(0x2545f491u);
    tape->setDrive(0.35f);
    tape->setTone(0.5f);
    const float wobble = state.range(0) != 0 ? 0.5f : 0.0f;
    tape->wobble.setDepths(wobble, wobble);
    NoiseBlocks blocks;
    auto block = [&] {
        blocks.next();
        tape->process(blocks.left.data(), blocks.right.data(), kBlock);
    };
    for (int i = 0; i < 100; ++i) block(); // the lines filled
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(blocks.left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Tape)->ArgNames({"wobble", "avx2"})->ArgsProduct({{0, 1}, {0, 1}});

void BM_EqThenTape(benchmark::State& state) {
    if (widthUnavailable(state, 1)) return;
    lumo::dsp::Eq3 eq;
    eq.prepare(48000.0);
    eq.setGains(12.0f, 12.0f, 12.0f);
    eq.inactive = false;
    auto tape = std::make_unique<lumo::dsp::Tape>();
    tape->inactive = false;
    tape->prepare(48000.0);
    tape->setSeed(0x2545f491u);
    tape->setDrive(0.35f);
    tape->setTone(0.5f);
    const bool together = state.range(0) != 0;
    NoiseBlocks blocks;
    auto block = [&] {
        blocks.next();
        if (together) {
            lumo::dsp::processEqThenTape(eq, *tape, blocks.left.data(), blocks.right.data(), kBlock);
        } else {
            eq.process(blocks.left.data(), blocks.right.data(), kBlock);
            tape->process(blocks.left.data(), blocks.right.data(), kBlock);
        }
    };
    for (int i = 0; i < 100; ++i) block(); // the lines filled
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(blocks.left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_EqThenTape)->ArgName("together")->Arg(0)->Arg(1);

} // namespace
