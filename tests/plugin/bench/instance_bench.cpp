// What one more instance in a project costs: creating, initialising and
// activating it through the CLAP entry next to an instance that already runs,
// the resident memory the activation adds, and an idle block of an instance
// whose notes and tails have all ended.
#include "plugin/clap/clap_abi.h"
#include "tests/plugin/bench/bench_host.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" const clap_plugin_entry_t clap_entry;

namespace {

using orvanta::bench::kHost;

const clap_plugin_factory_t* factory() {
    return static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
}

const clap_plugin_t* makeActive() {
    const clap_plugin_factory_t* f = factory();
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    const clap_plugin_t* p = f->create_plugin(f, &kHost, d->id);
    if (p == nullptr || !p->init(p) || !p->activate(p, 48000.0, 1, 512)) return nullptr;
    return p;
}

void destroy(const clap_plugin_t* p) {
    if (p == nullptr) return;
    p->deactivate(p);
    p->destroy(p);
}

// Resident set size in bytes (Linux /proc; 0 elsewhere).
double residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0.0;
    long pages = 0;
    long resident = 0;
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? static_cast<double>(resident) * 4096.0 : 0.0;
}

// A second instance from create to activate; the first one stays alive so
// anything shared between instances is already built. The counter is the
// resident memory one activated instance adds (measured over eight), taken
// once per process: later runs reuse pages the allocator kept from the
// instances of earlier runs and would show less than a host's fresh process.
// Run this benchmark alone (--benchmark_filter) for the figure.
void BM_SecondInstanceCreateInitActivate(benchmark::State& state) {
    clap_entry.init("");
    const clap_plugin_t* first = makeActive();
    static const double added = [] {
        const double before = residentBytes();
        std::vector<const clap_plugin_t*> extra;
        for (int i = 0; i < 8; ++i) extra.push_back(makeActive());
        const double perInstance = (residentBytes() - before) / 8.0;
        for (const clap_plugin_t* p : extra) destroy(p);
        return perInstance;
    }();
    for (auto _ : state) {
        const clap_plugin_t* p = makeActive();
        benchmark::DoNotOptimize(p);
        state.PauseTiming();
        destroy(p);
        state.ResumeTiming();
    }
    state.counters["added_MB"] = added / 1.0e6;
    destroy(first);
}
BENCHMARK(BM_SecondInstanceCreateInitActivate)->Unit(benchmark::kMillisecond)->Iterations(20);

// Points the per-user folders (presets, earlier versions' presets, settings)
// at a scratch folder for a scope, and removes it afterwards.
class ScratchUserFolders {
public:
    explicit ScratchUserFolders(const char* name) {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root_ = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(stamp));
        std::filesystem::create_directories(presets());
        std::filesystem::create_directories(earlierPresets());
        for (const char* key : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(key);
            saved_.push_back({key, old != nullptr, old ? old : ""});
        }
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    ~ScratchUserFolders() {
        for (const Saved& s : saved_) {
            if (s.had) setenv(s.key, s.value.c_str(), 1);
            else unsetenv(s.key);
        }
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::filesystem::path presets() const { return root_ / "data" / "Lumo" / "Presets" / "orvanta" / "pads"; }
    std::filesystem::path earlierPresets() const { return root_ / "config" / "Quorvale" / "Orvanta" / "Presets"; }

private:
    struct Saved {
        const char* key;
        bool had;
        std::string value;
    };
    std::filesystem::path root_;
    std::vector<Saved> saved_;
};

// A file of `size` bytes that starts like a zip and holds nothing else:
// sparse, so it costs the disk nothing.
bool writeSparseZipStart(const std::filesystem::path& file, std::uint64_t size) {
    {
        std::ofstream out(file, std::ios::binary);
        out.write("PK\x03\x04", 4);
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::resize_file(file, size, ec);
    return !ec;
}

// Creating and initialising an instance beside empty preset folders (0), or
// beside a 1.5 GB ".lumo" in the user presets and a 1.5 GB ".lmsz" in the
// earlier versions' folder (1): the listing reads of such files their first
// bytes or their last 64 KiB, so both cost the same.
void BM_NewInstanceBesidePresetFiles(benchmark::State& state) {
    ScratchUserFolders folders("orvanta-bench-folders");
    if (state.range(0) == 1 && (!writeSparseZipStart(folders.presets() / "huge.lumo", 1500000000) ||
                                !writeSparseZipStart(folders.earlierPresets() / "huge.lmsz", 1500000000))) {
        state.SkipWithError("no sparse files here");
        return;
    }
    clap_entry.init("");
    const clap_plugin_factory_t* f = factory();
    const char* id = f->get_plugin_descriptor(f, 0)->id;
    // The files left out are reported on the standard error stream, once per instance.
    std::fflush(stderr);
    const int savedErr = ::dup(2);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) ::dup2(devNull, 2);
    for (auto _ : state) {
        const clap_plugin_t* p = f->create_plugin(f, &kHost, id);
        if (p == nullptr || !p->init(p)) state.SkipWithError("no instance");
        benchmark::DoNotOptimize(p);
        state.PauseTiming();
        if (p != nullptr) p->destroy(p);
        state.ResumeTiming();
    }
    std::fflush(stderr);
    if (savedErr >= 0) ::dup2(savedErr, 2);
    for (const int fd : {savedErr, devNull})
        if (fd >= 0) ::close(fd);
}
BENCHMARK(BM_NewInstanceBesidePresetFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// The process call of an instance without input events or notes.
struct QuietProcess {
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t out{};
    clap_input_events_t in{};
    clap_output_events_t outEvents{};
    clap_process_t proc{};

    QuietProcess() {
        out.data32 = channels;
        out.channel_count = 2;
        in.ctx = nullptr;
        in.size = [](const clap_input_events_t*) noexcept -> std::uint32_t { return 0; };
        in.get = [](const clap_input_events_t*, std::uint32_t) noexcept -> const clap_event_header_t* { return nullptr; };
        outEvents.try_push = [](const clap_output_events_t*, const clap_event_header_t*) noexcept { return true; };
        proc.frames_count = 512;
        proc.audio_outputs = &out;
        proc.audio_outputs_count = 1;
        proc.in_events = &in;
        proc.out_events = &outEvents;
        proc.steady_time = -1;
    }
};

// One 512-frame block of an instance with nothing sounding, its effect tails
// long over: what an instance costs while its track is quiet.
void BM_IdleInstanceBlock(benchmark::State& state) {
    clap_entry.init("");
    const clap_plugin_t* p = makeActive();
    p->start_processing(p);
    QuietProcess q;
    for (int i = 0; i < 20 * 94; ++i) p->process(p, &q.proc);  // 20 s: every tail has ended
    for (auto _ : state) {
        p->process(p, &q.proc);
        benchmark::DoNotOptimize(q.left.data());
    }
    p->stop_processing(p);
    destroy(p);
}
BENCHMARK(BM_IdleInstanceBlock)->Unit(benchmark::kMicrosecond);

// The first 400 blocks (4.3 s) of an instance that has never played: it
// should cost what an idle instance costs from its first block on.
void BM_NeverPlayedInstanceFirstBlocks(benchmark::State& state) {
    clap_entry.init("");
    const clap_plugin_t* p = makeActive();
    p->start_processing(p);
    QuietProcess q;
    for (auto _ : state) {
        p->process(p, &q.proc);
        benchmark::DoNotOptimize(q.left.data());
    }
    p->stop_processing(p);
    destroy(p);
}
BENCHMARK(BM_NeverPlayedInstanceFirstBlocks)->Unit(benchmark::kMicrosecond)->Iterations(400);

} // namespace
