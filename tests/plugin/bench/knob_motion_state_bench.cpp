// A host state as large as a document may be: knob motions on 24 rows with
// 8,000 points each (some 9 MB, under the 16 MiB document limit), loaded
// through the CLAP entry's state extension into an instance that then plays
// 32 notes, against the start sound's state played the same way. A 512-frame
// block lasts 10.67 ms at 48 kHz; worst_block_ms is the slowest block of the
// run by the clock, worst_block_cpu_ms by the processing thread's own time
// (what a busy machine's other work does not add to), mean_block_ms the
// average. The motions cost no more than a plain sound when the loaded state
// holds at most what the editor draws.
#include "documents/json_reader.h"
#include "documents/json_value.h"
#include "documents/json_writer.h"
#include "engine/param_address.h"
#include "engine/param_table.h"
#include "plugin/clap/clap_abi.h"
#include "tests/plugin/clap_sound_player.h"
#include "tests/plugin/clap_state_bytes.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kBlock = 512;
constexpr int kTimedBlocks = 940;  // 10 s
constexpr int kTracks = 24;
constexpr int kPointsPerTrack = 8000;

const clap_plugin_t* makeActive() {
    clap_entry.init("");
    const clap_plugin_t* p = clap_sound::makeActive(kBlock);
    if (p == nullptr || !p->start_processing(p)) return nullptr;
    return p;
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The start sound's state with 24 knob motions of 8,000 points each, a
// sweep up and down with a curve on every segment.
orvanta::test::StateBytes heavyState(const orvanta::test::StateBytes& plain) {
    lumo::doc::Diagnostics diagnostics;
    auto document = lumo::json::parse(reinterpret_cast<const char*>(plain.data()), plain.size(), "state", diagnostics);
    if (!document) return {};
    lumo::json::Value* state = document->find("state");
    if (state == nullptr) return {};
    lumo::json::Value motions = lumo::json::Value::makeObject();
    for (int track = 0; track < kTracks; ++track) {
        lumo::json::Value points = lumo::json::Value::makeObject();
        points.reserve(kPointsPerTrack);
        for (int i = 0; i < kPointsPerTrack; ++i) {
            lumo::json::Value point = lumo::json::Value::makeObject();
            point.set("time", lumo::json::Value::makeFloat(static_cast<float>(i) / (kPointsPerTrack - 1)));
            point.set("value", lumo::json::Value::makeFloat(static_cast<float>(i % 200) / 100.0f - 1.0f));
            point.set("curve", lumo::json::Value::makeFloat(0.3f));
            std::string key = "p";
            key += std::to_string(i + 1);
            points.appendMember(key, std::move(point));
        }
        lumo::json::Value motion = lumo::json::Value::makeObject();
        motion.set("lengthSeconds", lumo::json::Value::makeFloat(8.0f));
        motion.set("amount", lumo::json::Value::makeFloat(0.5f));
        motion.set("points", std::move(points));
        const int row = lumo::instrument::knobMotionRows[static_cast<std::size_t>(track)];
        motions.appendMember(lumo::instrument::paramDefs[static_cast<std::size_t>(row)].id, std::move(motion));
    }
    state->set("knobMotions", std::move(motions));
    const std::string text = lumo::json::dumpCompact(*document);
    return orvanta::test::StateBytes(text.begin(), text.end());
}

void playState(benchmark::State& bench, bool heavy) {
    const clap_plugin_t* p = makeActive();
    if (p == nullptr) {
        bench.SkipWithError("no instance");
        return;
    }
    orvanta::test::StateBytes plain;
    if (!orvanta::test::saveClapState(p, plain)) {
        bench.SkipWithError("the state does not save");
        p->destroy(p);
        return;
    }
    const orvanta::test::StateBytes bytes = heavy ? heavyState(plain) : plain;
    if (bytes.empty() || !orvanta::test::loadClapState(p, bytes)) {
        bench.SkipWithError("the state does not load");
        p->destroy(p);
        return;
    }
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t output{};
    output.data32 = channels;
    output.channel_count = 2;
    std::vector<clap_event_note_t> notes(32);
    for (std::size_t k = 0; k < notes.size(); ++k) {
        clap_event_note_t& n = notes[k];
        n.header = {sizeof n, static_cast<std::uint32_t>(k), CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
        n.note_id = -1;
        n.key = static_cast<std::int16_t>(36 + (2 * k) % 60);
        n.velocity = 100.0 / 127.0;
    }
    struct Events {
        const std::vector<clap_event_note_t>* notes;
        bool first = true;
    } events{&notes};
    const clap_input_events_t in{&events,
                                 [](const clap_input_events_t* l) -> std::uint32_t {
                                     const auto* e = static_cast<const Events*>(l->ctx);
                                     return e->first ? static_cast<std::uint32_t>(e->notes->size()) : 0u;
                                 },
                                 [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
                                     return &(*static_cast<const Events*>(l->ctx)->notes)[i].header;
                                 }};
    const clap_output_events_t out{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    clap_process_t process{};
    process.steady_time = -1;
    process.frames_count = kBlock;
    process.audio_outputs = &output;
    process.audio_outputs_count = 1;
    process.in_events = &in;
    process.out_events = &out;
    double worst = 0.0, worstCpu = 0.0, total = 0.0;
    for (auto _ : bench) {
        const double cpuStart = threadSeconds();
        const auto start = std::chrono::steady_clock::now();
        p->process(p, &process);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worstCpu = std::max(worstCpu, threadSeconds() - cpuStart);
        events.first = false;
        benchmark::DoNotOptimize(left.data());
        bench.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        total += seconds;
    }
    bench.counters["worst_block_ms"] = worst * 1e3;
    bench.counters["worst_block_cpu_ms"] = worstCpu * 1e3;
    bench.counters["mean_block_ms"] = total * 1e3 / static_cast<double>(std::max<benchmark::IterationCount>(bench.iterations(), 1));
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
}

void BM_StartSoundState32Notes(benchmark::State& state) { playState(state, false); }
BENCHMARK(BM_StartSoundState32Notes)->Iterations(kTimedBlocks)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KnobMotionState32Notes(benchmark::State& state) { playState(state, true); }
BENCHMARK(BM_KnobMotionState32Notes)->Iterations(kTimedBlocks)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
