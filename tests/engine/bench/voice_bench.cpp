// Cost of one voice: three oscillators of 8 unison voices each (the unison
// kernel is the product's hottest loop), in 64-sample blocks as the engine
// renders them. Reported as time per voice-sample (one output sample of one
// voice, all three oscillators and the amp stage included).
#include "engine/dsp/voice/factory_wavetables.h"
#include "engine/dsp/voice/unison_oscillator.h"
#include "engine/dsp/voice/voice.h"
#include "simd_level_arg.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

using lumo::instrument::ParamRow;
constexpr int kBlock = 64;

// Argument: 0 wavetable on all three, 1 SuperSaw on all three; second
// argument: 1 when the wavetable position sweeps (cross-faded frames).
void BM_VoiceThreeOscillatorsEightUnison(benchmark::State& state) {
    const auto table1 = lumo::dsp::makeAnalogStackTable();
    const auto table2 = lumo::dsp::makeSawTable();
    auto voice = std::make_unique<lumo::dsp::Voice>();
    voice->prepare(48000.0, 512, 0);
    std::array<lumo::dsp::ParamSlot, lumo::instrument::kParamCount> params{};
    lumo::dsp::fillDefaultSlots(params.data());
    auto set = [&](int row, float v) { params[static_cast<std::size_t>(row)] = {v, v}; };
    const float mode = static_cast<float>(state.range(0));
    for (int row : {ParamRow::osc1_unison, ParamRow::osc2_unison, ParamRow::osc3_unison}) set(row, 8.0f);
    for (int row : {ParamRow::osc1_level, ParamRow::osc2_level, ParamRow::osc3_level}) set(row, 0.5f);
    for (int row : {ParamRow::osc1_mode, ParamRow::osc2_mode, ParamRow::osc3_mode}) set(row, mode);
    set(ParamRow::osc1_wt_pos, 0.4f);
    set(ParamRow::osc3_wt_pos, 0.7f);
    std::uint32_t seed = 99;
    voice->noteOn(48, 1.0f, 1, &seed, 0.0f, 0.0f);
    std::vector<float> left(kBlock), right(kBlock);
    const bool sweep = state.range(1) != 0;
    float position = 0.0f;
    for (auto _ : state) {
        if (sweep) {
            position = position >= 1.0f ? 0.0f : position + 0.001f;
            set(ParamRow::osc1_wt_pos, position);
            set(ParamRow::osc3_wt_pos, 1.0f - position);
        }
        voice->render(left.data(), right.data(), kBlock, params.data(), table1.get(), table2.get());
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * kBlock;
    state.counters["per_voice_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VoiceThreeOscillatorsEightUnison)->Args({0, 0})->Args({0, 1})->Args({1, 0});

// One oscillator on its own, per output sample: unison voices, the reads of a
// SIMD level (0 SSE2, 1 AVX2, 2 AVX-512, where the processor has it), and the position
// still (0, two frames cross-faded) or moving every block (1); at 220 Hz, or
// (low 1) at 65 Hz, where a voice's reads of a few samples lie close together.
void BM_UnisonOscillator(benchmark::State& state) {
    lumo::dsp::SimdLevel level;
    if (!bench::simdLevelArg(state, state.range(1), level)) return;
    const auto table = lumo::dsp::makeAnalogStackTable();
    lumo::dsp::UnisonOscillator osc;
    osc.setSimdLevel(level);
    lumo::dsp::UnisonSettings s;
    s.table = table.get();
    s.frequency = state.range(3) != 0 ? 65.0f : 220.0f;
    s.rate = 48000.0;
    s.unison = static_cast<std::int32_t>(state.range(0));
    s.detune = 20.0f;
    s.driftAmount = 5.0f;
    s.driftRate = 0.1f;
    s.width = 0.7f;
    s.position = 0.3f;
    const bool moving = state.range(2) != 0;
    std::vector<float> left(kBlock), right(kBlock);
    int block = 0;
    for (auto _ : state) {
        if (moving) s.position = 0.3f + 0.002f * static_cast<float>(++block % 64);
        osc.render(left.data(), right.data(), kBlock, s);
        benchmark::DoNotOptimize(left.data());
    }
    const double samples = static_cast<double>(state.iterations()) * kBlock;
    state.counters["per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UnisonOscillator)
    ->ArgNames({"unison", "level", "moving", "low"})
    ->ArgsProduct({{1, 4, 6, 8, 16}, {0, 1, 2}, {0, 1}, {0}})
    ->Args({6, 2, 0, 1})
    ->Args({6, 2, 1, 1});

} // namespace
