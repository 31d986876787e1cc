// The audio thread's share of a plug-in block: parameter polling, event
// intake and the scheduled render, 512 frames at 48 kHz; and how long a whole
// patch with a huge routing list keeps the audio thread waiting.
#include "engine/patch_apply.h"
#include "plugin/clap/host_event_intake.h"
#include "plugin/core/live_engine.h"
#include "tests/support/live_engine_access.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace lumo::instrument;

namespace {

struct Bench {
    ParamStore store;
    std::unique_ptr<LiveEngine> engine = std::make_unique<LiveEngine>(store);
    HostEventIntake intake{*engine};
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);

    Bench() { engine->prepare(48000.0, 512); }
    void block(const clap_process_t& p) {
        engine->processBlock(left.data(), right.data(), 512, [&] { intake.readTransportAndEvents(p, 512); });
    }
};

} // namespace

// A block without edits or events: a comparison per row and an idle render.
static void BM_IdleBlock(benchmark::State& state) {
    Bench b;
    clap_process_t p{};
    p.frames_count = 512;
    for (auto _ : state) b.block(p);
}
BENCHMARK(BM_IdleBlock);

// Eight held notes from the editor's keys, one parameter edit a block.
static void BM_EightNotesBlock(benchmark::State& state) {
    Bench b;
    for (std::uint32_t k = 0; k < 8; ++k) b.engine->playNote(48 + 5 * k, 0.8f, true);
    clap_process_t p{};
    p.frames_count = 512;
    float cutoff = 500.0f;
    for (auto _ : state) {
        cutoff = cutoff > 5000.0f ? 500.0f : cutoff + 10.0f;
        b.store.set(ParamRow::filt_cutoff, cutoff);
        b.block(p);
    }
    ParamChange drained;
    while (b.store.pop(drained)) {
    }
}
BENCHMARK(BM_EightNotesBlock);

namespace {

// A complete patch whose routings alternate between global and per-voice
// sources onto a handful of rows.
Patch patchWithRoutings(std::size_t count) {
    Patch patch;
    static const char* const sources[] = {"lfo1", "modenv1", "macro1", "velocity", "mod_wheel", "random_voice1"};
    static const char* const targets[] = {"filt_cutoff", "filt_reso", "osc1_level", "osc2_wt_pos", "master_vol"};
    for (std::size_t i = 0; i < count; ++i) {
        const bool perVoice = i % 2 == 1;
        patch.modRoutings.push_back({sources[i % 6], targets[i % 5], 0.01f, perVoice ? "per_voice" : "global", false,
                                     i % 3 == 0 ? 5.0f : 0.0f});
    }
    return patch;
}

} // namespace

// The part of applying a patch with 10,000 routings that the audio thread
// does at a block's start: preparing it (on the main thread) is not timed.
static void BM_InstallPatchTenThousandRoutings(benchmark::State& state) {
    Bench b;
    const Patch patch = patchWithRoutings(10000);
    for (auto _ : state) {
        state.PauseTiming();
        PreparedPatch prepared = preparePatch(patch);
        state.ResumeTiming();
        installPreparedPatch(LiveEngineTestAccess::synth(*b.engine), prepared);
        state.PauseTiming();
        prepared = PreparedPatch{};  // what was replaced, freed off the audio thread
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InstallPatchTenThousandRoutings)->Unit(benchmark::kMicrosecond);

// The whole edit on the main thread, preparation included, for the same patch.
static void BM_ApplyPatchTenThousandRoutings(benchmark::State& state) {
    Bench b;
    const Patch patch = patchWithRoutings(10000);
    for (auto _ : state) b.engine->edits().applyPatch(patch, {});
}
BENCHMARK(BM_ApplyPatchTenThousandRoutings)->Unit(benchmark::kMillisecond);

// A block with eight notes after a patch of 100,000 routings: the engine
// plays the first ModMatrix::kMaxRoutings of them.
static void BM_EightNotesBlockAfterHundredThousandRoutings(benchmark::State& state) {
    Bench b;
    b.engine->edits().applyPatch(patchWithRoutings(100000), {});
    for (std::uint32_t k = 0; k < 8; ++k) b.engine->playNote(48 + 5 * k, 0.8f, true);
    clap_process_t p{};
    p.frames_count = 512;
    for (auto _ : state) b.block(p);
}
BENCHMARK(BM_EightNotesBlockAfterHundredThousandRoutings)->Unit(benchmark::kMicrosecond);
