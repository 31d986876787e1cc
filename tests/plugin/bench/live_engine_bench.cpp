// The audio thread's share of a plug-in block: parameter polling, event
// intake and the scheduled render, 512 frames at 48 kHz.
#include "plugin/host_event_intake.h"
#include "plugin/live_engine.h"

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
        const float* ch[2] = {left.data(), right.data()};
        engine->beginBlock();
        intake.readTransportAndEvents(p, 512);
        engine->scheduler().process(left.data(), right.data(), 2, 512);
        engine->finishBlock(ch, 2, 512, 0.0);
    }
};

} // namespace

// A block without edits or events: 384 comparisons and an idle render.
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
