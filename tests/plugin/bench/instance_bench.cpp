// What instances cost a host, through the CLAP entry: adding one more
// instance to a project whose other instances stay alive, the resident memory
// it adds, the first blocks of an instance that has never played, and an idle
// block of an instance whose notes and tails have all ended.
//
// Timing on a shared machine: run each benchmark alone, pinned, alternated
// with the tree it is compared with, and quote the median of the pairs:
//   taskset -c 3 orvanta_plugin_bench --benchmark_filter='BM_AddInstance'
//   taskset -c 3 orvanta_plugin_bench --benchmark_filter='BM_AddInstanceBesidePresets'
//   taskset -c 3 orvanta_plugin_bench --benchmark_filter='BM_NewInstanceFirstBlocks'
//   taskset -c 3 orvanta_plugin_bench --benchmark_filter='BM_IdleInstanceBlock'
//   taskset -c 3 orvanta_plugin_bench --benchmark_filter='BM_IdleBlockAmongInstances'
// The peer's idle block is its render of no notes in 512-frame blocks; among
// instances, its instances run in turn the same way.
#include "tests/plugin/clap_sound_player.h"

#include "documents/package.h"
#include "presets/library/preset_library.h"
#include "presets/patch_state.h"
#include "presets/preset_record.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/resource.h>
#endif

using namespace clap_sound;

namespace {

constexpr std::uint32_t kHostBlock = 512;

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

// Page faults the process has taken so far (Linux; 0 elsewhere).
double pageFaults() {
#if defined(__linux__)
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
#endif
    return 0.0;
}

void destroyAll(std::vector<const clap_plugin_t*>& instances) {
    for (const clap_plugin_t* p : instances) destroy(p);
    instances.clear();
}

// One more instance from create to activate while `alive` others stay alive,
// as in a host opening a project: every instance made is kept, so each new one
// takes memory the process has not used before. added_MB is the resident
// memory one added instance costs, faults the page faults its making takes.
void BM_AddInstance(benchmark::State& state) {
    clap_entry.init("");
    std::vector<const clap_plugin_t*> alive;
    alive.reserve(static_cast<std::size_t>(state.range(0)) + 100);
    for (std::int64_t i = 0; i < state.range(0); ++i) alive.push_back(makeActive(kHostBlock));
    const double before = residentBytes();
    const double faultsBefore = pageFaults();
    for (auto _ : state) {
        const clap_plugin_t* p = makeActive(kHostBlock);
        benchmark::DoNotOptimize(p);
        alive.push_back(p);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["added_MB"] = (residentBytes() - before) / runs / 1.0e6;
    state.counters["faults"] = (pageFaults() - faultsBefore) / runs;
    destroyAll(alive);
}
BENCHMARK(BM_AddInstance)->ArgName("alive")->Arg(50)->Iterations(20)->Unit(benchmark::kMillisecond);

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

// A library as a user who keeps making presets has one: `user` presets in
// one bank of the user library and `old` presets of earlier versions, each a
// whole sound of its own name.
void fillPresetFolders(const ScratchUserFolders& folders, int user, int old) {
    for (int i = 0; i < user; ++i) {
        lumo::instrument::PatchBundle bundle;
        bundle.patch = lumo::instrument::initPatch();
        bundle.patch.name = "User Preset " + std::to_string(i);
        bundle.patch.category = "Pad";
        bundle.patch.parameters.push_back({"filt_cutoff", 200.0f + static_cast<float>(i)});
        lumo::instrument::PresetRecord record;
        lumo::doc::Diagnostics d;
        const std::string id = "user-preset-" + std::to_string(i);
        const auto bytes =
            lumo::doc::writePackage(lumo::instrument::writePresetDocument(record, bundle, id, d), d);
        std::ofstream out(folders.presets() / (id + ".json"), std::ios::binary);
        if (bytes) out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
    for (int i = 0; i < old; ++i) {
        std::ofstream out(folders.earlierPresets() / ("old-" + std::to_string(i) + ".lmpreset"), std::ios::binary);
        out << "{\"name\":\"Old Preset " << i << "\",\"version\":6,\"tags\":{\"category\":\"Bass\"},"
            << "\"parameters\":{\"filt_cutoff\":" << 300 + i << "}}";
    }
}

// One more instance beside `alive` others, with a user library of 2,000
// presets and 500 presets of earlier versions: what each instance of a host
// project costs a user with a large library. The preset files are read
// when the first instance is made; each added instance lists the folders.
void BM_AddInstanceBesidePresets(benchmark::State& state) {
    ScratchUserFolders folders("orvanta-bench-library");
    fillPresetFolders(folders, 2000, 500);
    clap_entry.init("");
    std::vector<const clap_plugin_t*> alive;
    alive.reserve(static_cast<std::size_t>(state.range(0)) + 100);
    for (std::int64_t i = 0; i < state.range(0); ++i) alive.push_back(makeActive(kHostBlock));
    for (auto _ : state) {
        const clap_plugin_t* p = makeActive(kHostBlock);
        benchmark::DoNotOptimize(p);
        alive.push_back(p);
    }
    destroyAll(alive);
}
BENCHMARK(BM_AddInstanceBesidePresets)->ArgName("alive")->Arg(30)->Iterations(20)->Unit(benchmark::kMillisecond);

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
    const auto* f = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    const char* id = f->get_plugin_descriptor(f, 0)->id;
    // The files left out are reported on the standard error stream, once per instance.
    std::fflush(stderr);
    const int savedErr = ::dup(2);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) ::dup2(devNull, 2);
    for (auto _ : state) {
        const clap_plugin_t* p = f->create_plugin(f, &host(), id);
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
    HostBlock block{kHostBlock};
    void process(const clap_plugin_t* p) { p->process(p, &block.proc); }
};

// The first 100 blocks (1.07 s) of an instance that has never played, made
// while the instances of earlier runs stay alive: the time is the worst of
// them, which should be an idle block's; first_us is the first block's and
// mean_us the mean of all, over the runs; first_faults counts the page
// faults the first block takes.
void BM_NewInstanceFirstBlocks(benchmark::State& state) {
    constexpr int kBlocks = 100;
    clap_entry.init("");
    std::vector<const clap_plugin_t*> made;
    made.reserve(64);
    QuietProcess q;
    double first = 0.0;
    double mean = 0.0;
    double firstFaults = 0.0;
    for (auto _ : state) {
        const clap_plugin_t* p = makeActive(kHostBlock);
        p->start_processing(p);
        double worst = 0.0;
        for (int b = 0; b < kBlocks; ++b) {
            const double faultsBefore = b == 0 ? pageFaults() : 0.0;
            const auto start = std::chrono::steady_clock::now();
            q.process(p);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (b == 0) firstFaults += pageFaults() - faultsBefore;
            benchmark::DoNotOptimize(q.block.left.data());
            worst = std::max(worst, took.count());
            if (b == 0) first += took.count();
            mean += took.count() / kBlocks;
        }
        state.SetIterationTime(worst);
        made.push_back(p);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["first_us"] = first / runs * 1.0e6;
    state.counters["mean_us"] = mean / runs * 1.0e6;
    state.counters["first_faults"] = firstFaults / runs;
    destroyAll(made);
}
BENCHMARK(BM_NewInstanceFirstBlocks)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

// One 512-frame block of an instance with nothing sounding, its effect tails
// long over: what an instance costs while its track is quiet.
void BM_IdleInstanceBlock(benchmark::State& state) {
    clap_entry.init("");
    const clap_plugin_t* p = makeActive(kHostBlock);
    p->start_processing(p);
    QuietProcess q;
    for (int i = 0; i < 20 * 94; ++i) q.process(p);  // 20 s: every tail has ended
    for (auto _ : state) {
        q.process(p);
        benchmark::DoNotOptimize(q.block.left.data());
    }
    p->stop_processing(p);
    destroy(p);
}
BENCHMARK(BM_IdleInstanceBlock)->Unit(benchmark::kMicrosecond);

// An idle block as a project of quiet tracks has it: 50 instances alive,
// rested as above, each processing one block in turn, so that an instance
// finds in the caches only what the other 49 left there. The time is per
// instance and block.
void BM_IdleBlockAmongInstances(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    clap_entry.init("");
    std::vector<const clap_plugin_t*> alive;
    std::vector<std::unique_ptr<QuietProcess>> quiet;
    for (std::size_t i = 0; i < count; ++i) {
        alive.push_back(makeActive(kHostBlock));
        alive.back()->start_processing(alive.back());
        quiet.push_back(std::make_unique<QuietProcess>());
    }
    for (int b = 0; b < 20 * 94; ++b)
        for (std::size_t i = 0; i < count; ++i) quiet[i]->process(alive[i]);
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            quiet[i]->process(alive[i]);
            benchmark::DoNotOptimize(quiet[i]->block.left.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
    state.counters["block_us"] = benchmark::Counter(static_cast<double>(state.iterations() * static_cast<std::int64_t>(count)),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (const clap_plugin_t* p : alive) p->stop_processing(p);
    destroyAll(alive);
}
BENCHMARK(BM_IdleBlockAmongInstances)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace
