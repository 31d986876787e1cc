// The engine with its default sound and 32 held voices, rendered in 64-frame
// spans at 48 kHz. The real-time factor is the audio time rendered divided by
// the processing time: 10 means one core renders ten times faster than it
// plays. The effect chain and the voice filters count only as far as they are
// in place in this build.
#include "engine/dsp/synth/synth_engine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

void BM_EngineDefaultSound32Voices(benchmark::State& state) {
    auto engine = std::make_unique<lumo::dsp::SynthEngine>();
    engine->prepare(48000.0, 512);
    for (std::uint32_t i = 0; i < 32; ++i) engine->hostNoteOn(1, 36 + i, 0.8f);
    std::vector<float> left(64), right(64);
    float* outs[2] = {left.data(), right.data()};
    for (int i = 0; i < 200; ++i) engine->render(outs, 2, 64);  // past the attacks
    for (auto _ : state) {
        engine->render(outs, 2, 64);
        benchmark::DoNotOptimize(left.data());
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * 64.0 / 48000.0;
    state.counters["realtime_factor"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["voices"] = engine->activeVoiceCount();
}
BENCHMARK(BM_EngineDefaultSound32Voices)->Unit(benchmark::kMicrosecond);

// The default sound in host blocks of 512 frames (the engine splits them into
// its 64-frame spans) with voices held notes, each a semitone apart.
void BM_EngineDefaultSoundBlock512(benchmark::State& state) {
    const auto voices = static_cast<std::uint32_t>(state.range(0));
    auto engine = std::make_unique<lumo::dsp::SynthEngine>();
    engine->prepare(48000.0, 512);
    for (std::uint32_t i = 0; i < voices; ++i) engine->hostNoteOn(1, 36 + i, 0.8f);
    std::vector<float> left(512), right(512);
    float* outs[2] = {left.data(), right.data()};
    for (int i = 0; i < 25; ++i) engine->render(outs, 2, 512);  // past the attacks
    for (auto _ : state) {
        engine->render(outs, 2, 512);
        benchmark::DoNotOptimize(left.data());
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * 512.0 / 48000.0;
    state.counters["realtime_factor"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["voices"] = engine->activeVoiceCount();
}
BENCHMARK(BM_EngineDefaultSoundBlock512)->Arg(32)->Arg(1)->Unit(benchmark::kMicrosecond);

// The engine with nothing sounding and every tail long over, 512-frame blocks.
void BM_EngineIdleBlock512(benchmark::State& state) {
    auto engine = std::make_unique<lumo::dsp::SynthEngine>();
    engine->prepare(48000.0, 512);
    std::vector<float> left(512), right(512);
    float* outs[2] = {left.data(), right.data()};
    for (int i = 0; i < 20 * 94; ++i) engine->render(outs, 2, 512);  // 20 s of silence
    for (auto _ : state) {
        engine->render(outs, 2, 512);
        benchmark::DoNotOptimize(left.data());
    }
}
BENCHMARK(BM_EngineIdleBlock512)->Unit(benchmark::kMicrosecond);

} // namespace
