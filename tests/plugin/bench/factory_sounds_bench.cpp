// The sounds users play: the start sound and every factory preset, rendered
// by the engine with the note stream our comparisons with other synthesizers
// use: N notes on keys 36 + 2k mod 60 at MIDI velocity 100, started together
// in one untimed block, then 256-frame blocks at 48 kHz for the 10 s after
// the note-ons. Each run renders exactly those 10 s, so its time covers
// attacks, decays and whatever the preset's envelopes and effects do over them. A section preset is heard
// on top of "Init", as its audition is.
//
// BM_PluginStartSound plays the start sound through the CLAP entry as a host
// does (the instance's own "Electropad Glue", notes as CLAP events, process
// calls with the plug-in's 64-sample sub-blocks, parameter intake and live
// snapshot): the figure to compare with the peer, which renders the same
// stream (its README). realtime_factor is the audio time rendered divided by
// the processing time. On a shared machine, pairs alternated on one
// processor, the median of their ratios:
//   for i in $(seq 15); do
//     taskset -c 3 orvanta_plugin_bench --benchmark_filter='BM_PluginStartSound/voices:1$'
//     taskset -c 3 lv2_render http://synthv1.sourceforge.net/lv2 1 10
//   done
#include "tests/plugin/clap_sound_player.h"
#include "tests/plugin/factory_sound_player.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace factory_sound;

namespace {

constexpr int kTimedBlocks = 1875;  // 10 s

void renderPreset(benchmark::State& state, const std::string& path, int voices) {
    const auto patch = readFactory(path);
    if (!patch) {
        state.SkipWithError("the preset does not read");
        return;
    }
    std::vector<float> left(kBlock), right(kBlock);
    auto engine = playing(*patch, voices, left, right);
    float* outs[2] = {left.data(), right.data()};
    int peakVoices = 0;
    for (auto _ : state) {
        engine->render(outs, 2, kBlock);
        benchmark::DoNotOptimize(left.data());
        peakVoices = std::max(peakVoices, static_cast<int>(engine->activeVoiceCount()));
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kBlock / kRate;
    state.counters["realtime_factor"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["voices"] = peakVoices;
}

// The start sound of every new instance, at 32 voices and at one.
void BM_StartSound(benchmark::State& state) {
    renderPreset(state, kStartSound, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_StartSound)->ArgName("voices")->Arg(32)->Arg(1)->Iterations(kTimedBlocks)->Unit(benchmark::kMillisecond);

// The start sound through the plug-in's process calls, at 32 voices and at one.
void BM_PluginStartSound(benchmark::State& state) {
    clap_entry.init("");
    const clap_plugin_t* p = clap_sound::makeActive(kBlock);
    if (p == nullptr) {
        state.SkipWithError("the plug-in did not start");
        return;
    }
    p->start_processing(p);
    clap_sound::HostBlock block(kBlock);
    clap_sound::startNotes(p, block, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        block.process(p);
        benchmark::DoNotOptimize(block.left.data());
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kBlock / kRate;
    state.counters["realtime_factor"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    p->stop_processing(p);
    clap_sound::destroy(p);
}
// Wall-clock time, as the peer measures itself.
BENCHMARK(BM_PluginStartSound)
    ->ArgName("voices")
    ->Arg(32)
    ->Arg(1)
    ->Iterations(kTimedBlocks)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Every factory preset at 32 voices, named by its path.
const bool kRegistered = [] {
    for (const auto& f : lumo::instrument::factoryPresetFiles()) {
        std::string name = f.path;
        name.resize(name.size() - 5);  // ".json"
        benchmark::RegisterBenchmark(("BM_FactorySound32Voices/" + name).c_str(),
                                     [path = std::string(f.path)](benchmark::State& s) { renderPreset(s, path, 32); })
            ->Iterations(kTimedBlocks)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
