// Cost of one voice's filter and shaping stages per 64-sample block, the
// engine's sub-block size. A voice runs two filter pairs (four filters), one
// distortion on two channels, warmth, bloom and the breath per block.
#include "engine/dsp/voice/breath.h"
#include "engine/dsp/voice/distortion.h"
#include "engine/dsp/voice/multimode_filter.h"
#include "engine/dsp/common/random.h"
#include "engine/dsp/voice/voice_saturation.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kBlock = 64;

std::vector<float> noiseBlock() {
    lumo::dsp::XorShift32 rng{11};
    std::vector<float> x(kBlock);
    for (float& v : x) v = 0.5f * rng.bipolar();
    return x;
}

// Argument: filter type 0..8; second argument: resonance in percent.
void BM_MultimodeFilter(benchmark::State& state) {
    lumo::dsp::MultimodeFilter f;
    f.setSampleRate(48000.0);
    f.type = static_cast<std::uint32_t>(state.range(0));
    f.cutoff = 1200.0f;
    f.resonance = static_cast<float>(state.range(1)) / 100.0f;
    f.combDamp = 0.3f;
    const auto in = noiseBlock();
    auto x = in;
    for (auto _ : state) {
        x = in;
        f.process(x.data(), kBlock);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MultimodeFilter)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {50, 100}});

void BM_Distortion(benchmark::State& state) {
    lumo::dsp::Distortion d;
    d.setFromRows(static_cast<float>(state.range(0)), 0.6f, 0.8f, 0.0f);
    const auto in = noiseBlock();
    auto x = in;
    for (auto _ : state) {
        x = in;
        d.process(x.data(), kBlock, 0);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Distortion)->DenseRange(0, 4);

// The saturation stage of a voice; Arg 1 runs the curves through std::tanh.
void BM_WarmthAndBloom(benchmark::State& state) {
    const bool exact = state.range(0) != 0;
    lumo::dsp::OscWarmth warmth;
    lumo::dsp::BloomSaturator bloom;
    const float dc = lumo::dsp::bloomDcCoefficient(48000.0);
    const auto in = noiseBlock();
    auto l = in;
    auto r = in;
    for (auto _ : state) {
        l = in;
        r = in;
        warmth.process(l.data(), r.data(), kBlock, 0.15f, 48000.0, exact);
        bloom.process(l.data(), r.data(), kBlock, 0.7f, dc, exact);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_WarmthAndBloom)->Arg(0)->Arg(1);

void BM_BreathBlock(benchmark::State& state) {
    lumo::dsp::BreathHumanizer b;
    b.prepare(48000.0);
    b.startNote(false, 42);
    const float settings[8] = {0.2f, 0.5f, 0.3f, 10.0f, 5.0f, 5.0f, 10.0f, 50.0f};
    for (auto _ : state) {
        b.render(kBlock, settings, 0.7f);
        benchmark::DoNotOptimize(b.pitchCents);
    }
}
BENCHMARK(BM_BreathBlock);

} // namespace
