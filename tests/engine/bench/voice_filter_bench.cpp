// Cost of one voice's filter and shaping stages per 64-sample block, the
// engine's sub-block size. A voice runs two filter pairs (four filters), one
// distortion on two channels, warmth, bloom and the breath per block; also
// its sub oscillator and an envelope's exponential decay over a block.
#include "engine/dsp/modulation/envelope.h"
#include "engine/dsp/voice/breath.h"
#include "engine/dsp/voice/distortion.h"
#include "engine/dsp/voice/multimode_filter.h"
#include "engine/dsp/voice/sub_oscillator.h"
#include "engine/dsp/common/random.h"
#include "engine/dsp/voice/voice_saturation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// The sub's sine added into both sides, as the start sound plays it.
void BM_SubOscillatorBlock(benchmark::State& state) {
    lumo::dsp::SubSettings s;
    s.level = 0.15f;
    lumo::dsp::SubPitch pitch;
    float phase = 0.0f;
    std::vector<float> l(kBlock, 0.0f), r(kBlock, 0.0f);
    for (auto _ : state) {
        lumo::dsp::renderSub(phase, pitch, l.data(), r.data(), kBlock, s, 220.0f, 48000.0,
                             lumo::dsp::subSinesAt(lumo::dsp::engineSimdLevel()));
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_SubOscillatorBlock);

// A block of a slow exponential decay (a mod envelope run once per block):
// the decay's step-to-step chain alone. Started again before it ends.
void BM_EnvelopeDecayBlock(benchmark::State& state) {
    lumo::dsp::Envelope env;
    env.setSampleRate(48000.0);
    env.setTimes(0.01f, 20.0f, 0.3f, 0.5f);
    env.level = 1.0f;
    env.enterDecay();
    int blocks = 0;
    for (auto _ : state) {
        env.run(kBlock);
        benchmark::DoNotOptimize(env.level);
        if (++blocks == 4096) {
            state.PauseTiming();
            env.level = 1.0f;
            env.enterDecay();
            blocks = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_EnvelopeDecayBlock);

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

// Filter 1 (an LP24 pair) of Arg(0) voices per 64-sample block, as the engine
// runs it: Arg(1) 0 one voice after the other, 1 side by side. Items are voice
// blocks, so the two forms compare per voice.
void BM_FilterPairsOfVoices(benchmark::State& state) {
    using lumo::dsp::MultimodeFilter;
    const int voices = static_cast<int>(state.range(0));
    const bool sideBySide = state.range(1) != 0;
    std::vector<MultimodeFilter> filters(static_cast<std::size_t>(2 * voices));
    for (std::size_t i = 0; i < filters.size(); ++i) {
        filters[i].setSampleRate(48000.0);
        filters[i].type = MultimodeFilter::Lp24;
        filters[i].cutoff = 400.0f + 50.0f * static_cast<float>(i);
    }
    const auto in = noiseBlock();
    std::vector<std::vector<float>> buffers(filters.size(), in);
    std::vector<MultimodeFilter::PairJob> jobs;
    for (int v = 0; v < voices; ++v) {
        const auto a = static_cast<std::size_t>(2 * v);
        jobs.push_back({&filters[a], buffers[a].data(), &filters[a + 1], buffers[a + 1].data()});
    }
    for (auto _ : state) {
        for (auto& b : buffers) std::copy(in.begin(), in.end(), b.begin());
        if (sideBySide) {
            MultimodeFilter::processSideBySide(jobs.data(), voices, kBlock);
        } else {
            for (const auto& j : jobs) MultimodeFilter::processPair(*j.a, j.bufferA, *j.b, j.bufferB, kBlock);
        }
        benchmark::DoNotOptimize(buffers[0].data());
    }
    state.SetItemsProcessed(state.iterations() * voices);
}
BENCHMARK(BM_FilterPairsOfVoices)->ArgsProduct({{1, 4, 8, 32}, {0, 1}});

// One voice's two filters per 64-sample block, as the engine runs them when
// a single voice plays: filter 1 a pair of type Arg(1) (0 LP12, 1 LP24),
// filter 2 the 20 Hz HP12 pair on the same buffers. Arg(0) 0 runs the pairs
// one after the other, 1 in one pass (processSeries). Items are blocks.
void BM_FilterSeriesOneVoice(benchmark::State& state) {
    using lumo::dsp::MultimodeFilter;
    const bool series = state.range(0) != 0;
    MultimodeFilter filters[4];
    for (int i = 0; i < 4; ++i) {
        filters[i].setSampleRate(48000.0);
        filters[i].type = i < 2 ? static_cast<std::uint32_t>(state.range(1)) : MultimodeFilter::Hp12;
        filters[i].cutoff = i < 2 ? 1200.0f : 20.0f;
    }
    const auto in = noiseBlock();
    auto left = in;
    auto right = in;
    const MultimodeFilter::PairJob first{&filters[0], left.data(), &filters[1], right.data()};
    const MultimodeFilter::PairJob second{&filters[2], left.data(), &filters[3], right.data()};
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), left.begin());
        std::copy(in.begin(), in.end(), right.begin());
        if (series) {
            MultimodeFilter::processSeries(first, second, kBlock);
        } else {
            MultimodeFilter::processSideBySide(&first, 1, kBlock);
            MultimodeFilter::processSideBySide(&second, 1, kBlock);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilterSeriesOneVoice)->ArgNames({"series", "type"})->ArgsProduct({{0, 1}, {0, 1}});

// The bloom of Arg(0) voices per 64-sample block: Arg(1) 0 one voice after
// the other, 1 side by side. Items are voice blocks.
void BM_BloomOfVoices(benchmark::State& state) {
    using lumo::dsp::BloomSaturator;
    const int voices = static_cast<int>(state.range(0));
    const bool sideBySide = state.range(1) != 0;
    const float dc = lumo::dsp::bloomDcCoefficient(48000.0);
    std::vector<BloomSaturator> blooms(static_cast<std::size_t>(voices));
    const auto in = noiseBlock();
    std::vector<std::vector<float>> buffers(static_cast<std::size_t>(2 * voices), in);
    std::vector<BloomSaturator::Job> jobs;
    for (int v = 0; v < voices; ++v) {
        const auto a = static_cast<std::size_t>(2 * v);
        jobs.push_back({&blooms[static_cast<std::size_t>(v)], buffers[a].data(), buffers[a + 1].data(), 0.7f, dc});
    }
    for (auto _ : state) {
        for (auto& b : buffers) std::copy(in.begin(), in.end(), b.begin());
        if (sideBySide) {
            BloomSaturator::processSideBySide(jobs.data(), voices, kBlock);
        } else {
            for (const auto& j : jobs) j.saturator->process(j.left, j.right, kBlock, j.bloom, j.dcCoeff);
        }
        benchmark::DoNotOptimize(buffers[0].data());
    }
    state.SetItemsProcessed(state.iterations() * voices);
}
BENCHMARK(BM_BloomOfVoices)->ArgsProduct({{1, 4, 8, 32}, {0, 1}});
