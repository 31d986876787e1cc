// The plug-in played as a host plays it, through `clap_entry`: an audio thread
// calls process every 256 frames at 48 kHz (5.333 ms), at real-time priority
// where the system allows it, playing chords and automating four rows, pinned
// to one processor beside a busy competing process. The main thread either
// rests (loads:0) or keeps loading every factory preset through
// "clap.preset-load/2", saving and loading the host state and asking for
// parameter texts (loads:1), as a host does while a user browses.
//
// Counters: the worst block and the blocks over the period (each one an
// audible dropout), the blocks over 1 ms, and the blocks in which the audio
// thread waited: process calls during which the thread gave up its processor
// of its own accord (a voluntary context switch, as a lock or any other wait
// makes; preemption by the competitor is involuntary and not counted), and
// the page faults taken inside process calls: a minor one maps a page the
// process already has, a major one waits for it to be read from its file.
//
// The audio thread and the competitor share the highest processor the
// process may run on; the main thread runs on any of them. Run pinned, with
// nothing else on those processors:
//
//   taskset -c 6-7 build/native-release/tests/orvanta_plugin_bench --benchmark_filter=HostPeriod
//
// ORVANTA_HOST_SECONDS sets each run's length (20 s by default).
//
// HostStall: a host that stops processing while the main thread loads
// presets (1 or 1,000 of them), then plays on; the worst of the first blocks
// after the stall (the host answering the plug-in's main-thread requests
// between them), over 20 stalls. Run pinned to one processor:
//
//   taskset -c 6 build/native-release/tests/orvanta_plugin_bench --benchmark_filter=HostStall
#include "plugin/clap/clap_abi.h"
#include "presets/library/preset_library.h"
#include "tests/plugin/clap_sound_player.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 256;
constexpr std::int64_t kPeriodNs = static_cast<std::int64_t>(kBlock * 1e9 / kRate);

int highestProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &set)) return cpu;
    return -1;
}

void pinTo(int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// One process call's events: note ons and offs and four rows' values.
struct Events {
    std::vector<unsigned char> bytes;
    std::vector<std::size_t> offsets;
    clap_input_events_t in{};

    Events() {
        bytes.reserve(4096);
        in.ctx = this;
        in.size = [](const clap_input_events_t* l) noexcept {
            return static_cast<std::uint32_t>(static_cast<const Events*>(l->ctx)->offsets.size());
        };
        in.get = [](const clap_input_events_t* l, std::uint32_t i) noexcept -> const clap_event_header_t* {
            const auto* e = static_cast<const Events*>(l->ctx);
            return i < e->offsets.size() ? reinterpret_cast<const clap_event_header_t*>(e->bytes.data() + e->offsets[i])
                                         : nullptr;
        };
    }
    template <class E>
    void add(const E& event) {
        offsets.push_back(bytes.size());
        const auto* p = reinterpret_cast<const unsigned char*>(&event);
        bytes.insert(bytes.end(), p, p + sizeof event);
    }
    void note(std::uint32_t time, std::int16_t key, bool on) {
        clap_event_note_t e{};
        e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, static_cast<std::uint16_t>(on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0};
        e.note_id = -1;
        e.key = key;
        e.velocity = 0.8;
        add(e);
    }
    void value(std::uint32_t time, clap_id id, double v) {
        clap_event_param_value_t e{};
        e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = v;
        add(e);
    }
    void clear() {
        bytes.clear();
        offsets.clear();
    }
};

struct Figures {
    double seconds = 0.0;
    double worstMs = 0.0;
    std::int64_t blocks = 0;
    std::int64_t overPeriod = 0;
    std::int64_t overMillisecond = 0;
    std::int64_t waits = 0;
    std::int64_t minorFaults = 0;
    std::int64_t majorFaults = 0;
    std::int64_t loads = 0;
    bool realtime = false;
};

// What the calling thread has done so far that a process call must not do.
struct ThreadCounts {
    std::int64_t voluntarySwitches = 0;
    std::int64_t minorFaults = 0;
    std::int64_t majorFaults = 0;
};

ThreadCounts threadCounts() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nvcsw, usage.ru_minflt, usage.ru_majflt};
}

struct MemoryStream {
    std::vector<char> bytes;
    std::size_t read = 0;
};

// A process that spins on one processor until this goes out of scope. It is
// started before the plug-in exists: a child forked later would share every
// page of the instance copy-on-write, and the audio thread's first write to
// each of them after the fork would fault, and wait whenever the main thread
// holds the address space's lock, which a host's process never makes it do.
struct Competitor {
    pid_t pid;
    explicit Competitor(int cpu) : pid(fork()) {
        if (pid != 0) return;
        pinTo(cpu);
        volatile std::uint64_t spin = 0;
        for (;;) spin = spin + 1;
    }
    ~Competitor() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    Competitor(const Competitor&) = delete;
    Competitor& operator=(const Competitor&) = delete;
};

Figures playAsAHost(bool withLoads, double runSeconds) {
    Figures f;
    const int cpu = highestProcessor();
    const Competitor competitor(cpu);
    clap_entry.init("");
    const auto* factory = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    const clap_plugin_t* p = factory->create_plugin(factory, &clap_sound::host(), d->id);
    if (p == nullptr || !p->init(p) || !p->activate(p, kRate, 1, kBlock)) return f;
    p->start_processing(p);
    const auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    clap_id automated[4] = {};
    for (std::uint32_t i = 0; i < 4; ++i) {
        clap_param_info_t info{};
        params->get_info(p, 10 + 40 * i, &info);
        automated[i] = info.id;
    }
    std::vector<std::string> keys;
    for (const auto& entry : lumo::instrument::factoryPresets().presets) keys.push_back(lumo::instrument::presetKey(entry));

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        pinTo(cpu);
        sched_param rt{};
        rt.sched_priority = 80;
        f.realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) == 0;
        std::vector<float> left(kBlock), right(kBlock);
        float* channels[2] = {left.data(), right.data()};
        clap_audio_buffer_t out{};
        out.data32 = channels;
        out.channel_count = 2;
        Events events;
        clap_output_events_t outEvents{};
        outEvents.try_push = [](const clap_output_events_t*, const clap_event_header_t*) noexcept { return true; };
        clap_process_t proc{};
        proc.frames_count = kBlock;
        proc.audio_outputs = &out;
        proc.audio_outputs_count = 1;
        proc.in_events = &events.in;
        proc.out_events = &outEvents;
        proc.steady_time = -1;
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        std::int64_t worstNs = 0;
        for (std::int64_t block = 0; !stop.load(std::memory_order_relaxed); ++block) {
            next.tv_nsec += kPeriodNs;
            while (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            events.clear();
            // A chord every half second, held for a quarter of a second.
            const std::int64_t phase = block % 94;
            const std::int16_t root = static_cast<std::int16_t>(48 + (block / 94) % 12);
            if (phase == 0 || phase == 47)
                for (std::int16_t k : {0, 4, 7, 11}) events.note(0, static_cast<std::int16_t>(root + k), phase == 0);
            for (std::uint32_t i = 0; i < 4; ++i)
                events.value(64 * i, automated[i], 0.5 + 0.4 * std::sin(0.01 * static_cast<double>(block) + i));
            const ThreadCounts before = threadCounts();
            const auto start = std::chrono::steady_clock::now();
            p->process(p, &proc);
            const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
            const ThreadCounts after = threadCounts();
            if (after.voluntarySwitches != before.voluntarySwitches) ++f.waits;
            f.minorFaults += after.minorFaults - before.minorFaults;
            f.majorFaults += after.majorFaults - before.majorFaults;
            worstNs = std::max<std::int64_t>(worstNs, took);
            if (took > kPeriodNs) ++f.overPeriod;
            if (took > 1000000) ++f.overMillisecond;
            ++f.blocks;
            // A host that fell behind starts its clock again rather than catching up.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if ((now.tv_sec - next.tv_sec) * 1000000000LL + (now.tv_nsec - next.tv_nsec) > kPeriodNs) next = now;
        }
        f.worstMs = static_cast<double>(worstNs) / 1e6;
    });

    const auto begin = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(); };
    const auto* load = static_cast<const clap_plugin_preset_load_t*>(p->get_extension(p, CLAP_EXT_PRESET_LOAD));
    MemoryStream saved;
    clap_ostream_t ostream{&saved, [](const clap_ostream_t* s, const void* b, std::uint64_t n) noexcept -> std::int64_t {
                               auto* m = static_cast<MemoryStream*>(s->ctx);
                               m->bytes.insert(m->bytes.end(), static_cast<const char*>(b), static_cast<const char*>(b) + n);
                               return static_cast<std::int64_t>(n);
                           }};
    clap_istream_t istream{&saved, [](const clap_istream_t* s, void* b, std::uint64_t n) noexcept -> std::int64_t {
                               auto* m = static_cast<MemoryStream*>(s->ctx);
                               const std::size_t take = std::min<std::size_t>(n, m->bytes.size() - m->read);
                               std::memcpy(b, m->bytes.data() + m->read, take);
                               m->read += take;
                               return static_cast<std::int64_t>(take);
                           }};
    std::size_t next = 0;
    while (elapsed() < runSeconds) {
        if (clap_sound::callbackRequested().exchange(false)) p->on_main_thread(p);
        if (!withLoads) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        load->from_location(p, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, keys[next].c_str());
        next = (next + 1) % keys.size();
        saved.bytes.clear();
        saved.read = 0;
        state->save(p, &ostream);
        state->load(p, &istream);
        char text[256];
        for (std::uint32_t i = 0; i < 4; ++i) params->value_to_text(p, automated[i], 0.5, text, sizeof text);
        f.loads += 1;
    }
    stop.store(true);
    audio.join();
    f.seconds = elapsed();
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
    return f;
}

void BM_HostPeriod(benchmark::State& state) {
    const char* env = std::getenv("ORVANTA_HOST_SECONDS");
    const double seconds = env != nullptr ? std::max(1.0, std::atof(env)) : 20.0;
    Figures f;
    for (auto _ : state) {
        f = playAsAHost(state.range(0) != 0, seconds);
        state.SetIterationTime(f.seconds);
    }
    if (f.blocks == 0) {
        state.SkipWithError("the plug-in did not play");
        return;
    }
    state.counters["worst_block_ms"] = f.worstMs;
    state.counters["blocks"] = static_cast<double>(f.blocks);
    state.counters["over_period"] = static_cast<double>(f.overPeriod);
    state.counters["over_1ms"] = static_cast<double>(f.overMillisecond);
    state.counters["waits"] = static_cast<double>(f.waits);
    state.counters["minor_faults"] = static_cast<double>(f.minorFaults);
    state.counters["major_faults"] = static_cast<double>(f.majorFaults);
    state.counters["main_thread_rounds"] = static_cast<double>(f.loads);
    state.counters["realtime_priority"] = f.realtime ? 1.0 : 0.0;
}
BENCHMARK(BM_HostPeriod)->ArgName("loads")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The worst block after each of 20 stalls with `stalledLoads` preset loads,
// in milliseconds.
double worstBlockAfterStalls(int stalledLoads) {
    clap_entry.init("");
    const auto* factory = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    const clap_plugin_t* p = factory->create_plugin(factory, &clap_sound::host(), d->id);
    if (p == nullptr || !p->init(p) || !p->activate(p, kRate, 1, kBlock)) return -1.0;
    p->start_processing(p);
    const auto* load = static_cast<const clap_plugin_preset_load_t*>(p->get_extension(p, CLAP_EXT_PRESET_LOAD));
    std::vector<std::string> keys;
    for (const auto& entry : lumo::instrument::factoryPresets().presets) keys.push_back(lumo::instrument::presetKey(entry));
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t out{};
    out.data32 = channels;
    out.channel_count = 2;
    Events events;
    clap_output_events_t outEvents{};
    outEvents.try_push = [](const clap_output_events_t*, const clap_event_header_t*) noexcept { return true; };
    clap_process_t proc{};
    proc.frames_count = kBlock;
    proc.audio_outputs = &out;
    proc.audio_outputs_count = 1;
    proc.in_events = &events.in;
    proc.out_events = &outEvents;
    proc.steady_time = -1;
    const auto block = [&] {
        const auto start = std::chrono::steady_clock::now();
        p->process(p, &proc);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    double worst = 0.0;
    std::size_t next = 0;
    for (int stall = 0; stall < 20; ++stall) {
        // Played and settled before the stall.
        for (int i = 0; i < 40; ++i) {
            if (clap_sound::callbackRequested().exchange(false)) p->on_main_thread(p);
            block();
        }
        for (int i = 0; i < stalledLoads; ++i) {
            load->from_location(p, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, keys[next].c_str());
            next = (next + 1) % keys.size();
        }
        for (int i = 0; i < 8; ++i) {
            worst = std::max(worst, block());
            if (clap_sound::callbackRequested().exchange(false)) p->on_main_thread(p);
        }
    }
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
    return worst;
}

void BM_HostStall(benchmark::State& state) {
    double worst = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        worst = worstBlockAfterStalls(static_cast<int>(state.range(0)));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (worst < 0.0) {
        state.SkipWithError("the plug-in did not play");
        return;
    }
    state.counters["worst_block_after_stall_ms"] = worst;
}
BENCHMARK(BM_HostStall)->ArgName("stalled_loads")->Arg(1)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
