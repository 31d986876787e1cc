// The sounds users play: the start sound and every factory preset, rendered
// by the engine with the note stream our comparisons with other synthesizers
// use: N notes on keys 36 + 2k mod 60 at MIDI velocity 100, started together
// in one untimed block, then 256-frame blocks at 48 kHz for the 10 s after
// the note-ons. Each run renders exactly those 10 s, so its time covers
// attacks, decays and whatever the preset's envelopes and effects do over them. A section preset is heard
// on top of "Init", as its audition is.
//
// realtime_factor is the audio time rendered divided by the processing time.
#include "engine/dsp/synth/synth_engine.h"
#include "presets/assets/patch_sources.h"
#include "presets/library/preset_library.h"
#include "presets/patch_state.h"
#include "presets/preset_record.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace lumo::instrument;

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 256;
constexpr int kTimedBlocks = 1875;  // 10 s

std::optional<Patch> readFactory(const FactoryPresetFile& file) {
    PresetRecord record;
    lumo::doc::Diagnostics diagnostics;
    auto bundle = readFactoryPatchBytes(record, reinterpret_cast<const std::uint8_t*>(file.text), file.length,
                                        diagnostics);
    if (!bundle) return std::nullopt;
    return std::move(bundle->patch);
}

const FactoryPresetFile* findFile(std::string_view path) {
    for (const auto& f : factoryPresetFiles())
        if (path == f.path) return &f;
    return nullptr;
}

// The engine with the preset installed (a section preset on "Init"), notes
// started and the note-on block rendered.
std::unique_ptr<lumo::dsp::SynthEngine> playing(const Patch& patch, int voices, std::vector<float>& left,
                                                std::vector<float>& right) {
    auto engine = std::make_unique<lumo::dsp::SynthEngine>(nullptr);
    engine->prepare(kRate, kBlock);
    const ImportMap none;
    if (patch.scope != PatchScope::Complete) {
        const Patch init = initPatch();
        installPatch(*engine, init, resolveSources(init, none), false);
    }
    installPatch(*engine, patch, resolveSources(patch, none), false);
    for (int v = 0; v < voices; ++v)
        engine->hostNoteOn(0, static_cast<std::uint32_t>(36 + (2 * v) % 60), 100.0f / 127.0f);
    float* outs[2] = {left.data(), right.data()};
    engine->render(outs, 2, kBlock);
    return engine;
}

void renderPreset(benchmark::State& state, const std::string& path, int voices) {
    const FactoryPresetFile* file = findFile(path);
    const auto patch = file != nullptr ? readFactory(*file) : std::nullopt;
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
    renderPreset(state, "pad/electropad-glue.json", static_cast<int>(state.range(0)));
}
BENCHMARK(BM_StartSound)->ArgName("voices")->Arg(32)->Arg(1)->Iterations(kTimedBlocks)->Unit(benchmark::kMillisecond);

// Every factory preset at 32 voices, named by its path.
const bool kRegistered = [] {
    for (const auto& f : factoryPresetFiles()) {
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
