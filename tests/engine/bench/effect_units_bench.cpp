// Single effect units alone on 64-frame blocks of noise at 48 kHz (the effect
// chain's piece size). The reverb: the default settings, long mode, and with
// shimmer; its passes without shimmer as SSE2 code (level:0) and as AVX2 code
// (level:1, where the processor has it). The equaliser with every band at
// +12 dB as in the start sound: its sections in two SSE2 registers (level:0)
// and in one AVX2 register (level:1). The tape as in the start sound (drive
// 0.35, neutral tone, full mix) still (wobble:0) and with wow and flutter at
// half (wobble:1), its stages compiled for SSE2 (level:0), AVX2 (level:1) and
// with the still tape's loop for AVX-512 (level:2). The equaliser and the
// still tape of the start sound one after the other (together:0) and together
// (together:1, the equaliser's steps inside the tape's loop), both at the
// engine's level (AVX2 or above).
#include "engine/dsp/effects/eq3.h"
#include "engine/dsp/effects/reverb.h"
#include "engine/dsp/effects/tape.h"
#include "simd_level_arg.h"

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

enum Variant { kDefault, kLong, kShimmer };

void BM_Reverb(benchmark::State& state) {
    lumo::dsp::SimdLevel level;
    if (!bench::simdLevelArg(state, state.range(1), level)) return;
    auto reverb = std::make_unique<lumo::dsp::Reverb>();
    reverb->setSimdLevel(level);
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
    ->ArgNames({"variant", "level"})
    ->ArgsProduct({{kDefault, kLong, kShimmer}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_Eq3(benchmark::State& state) {
    lumo::dsp::SimdLevel level;
    if (!bench::simdLevelArg(state, state.range(0), level)) return;
    lumo::dsp::Eq3 eq;
    eq.setSimdLevel(level);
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
BENCHMARK(BM_Eq3)->ArgName("level")->Arg(0)->Arg(1);

void BM_Tape(benchmark::State& state) {
    lumo::dsp::SimdLevel level;
    if (!bench::simdLevelArg(state, state.range(1), level)) return;
    auto tape = std::make_unique<lumo::dsp::Tape>();
    tape->setSimdLevel(level);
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
BENCHMARK(BM_Tape)->ArgNames({"wobble", "level"})->ArgsProduct({{0, 1}, {0, 1, 2}});

void BM_EqThenTape(benchmark::State& state) {
    if (lumo::dsp::engineSimdLevel() < lumo::dsp::SimdLevel::Avx2) {
        state.SkipWithError("the engine runs below AVX2");
        return;
    }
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
